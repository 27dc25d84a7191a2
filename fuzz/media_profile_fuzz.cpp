// Treats the input as the media profile the host hands over: the header
// view's fields, the media-profile check, and the comparison with a
// calibration block whose profile record is cut from the same input (its
// first 128 bytes, and a name from the bytes after them).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/resfile/calib_resource.h"
#include "core/params/media_profile_check.h"

using namespace vorn::core;
using namespace vorn::resfile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CIccProfileView view(data, size);
  char text[256];
  uint32_t n = sizeof text;
  view.GetDeviceClass(text, &n);
  n = sizeof text;
  view.GetColorSpace(text, &n);
  uint32_t profile_size = 0;
  view.GetProfileSize(&profile_size);
  int32_t date[6];
  view.GetDateTime(&date[0], &date[1], &date[2], &date[3], &date[4], &date[5]);
  n = sizeof text;
  view.GetDescription(text, &n);
  n = 0;
  view.GetDescription(nullptr, &n);

  std::vector<uint8_t> block(1024, 0);
  std::memcpy(block.data(), "WZLB", 4);
  block[5] = 1;                       // H = 0x100
  block[285] = 4;  // E = 0x400
  std::memcpy(block.data() + kCalibProfileHeaderOffset, data, std::min<size_t>(size, kCalibProfileHeaderSize));
  if (size > kCalibProfileHeaderSize) {
    std::memcpy(block.data() + kCalibProfileNameOffset, data + kCalibProfileHeaderSize,
                std::min<size_t>(size - kCalibProfileHeaderSize, kCalibProfileNameMax));
  }
  CCalibResource reader;
  reader.SetCalibData(block.data(), static_cast<uint32_t>(block.size()));
  CheckMediaProfile(&reader, data, size, true, false);
  CompareCalibProfile(&reader, data, size);
  return 0;
}
