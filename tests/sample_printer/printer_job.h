// Test tooling: whole jobs on the sample printer through the core's exports
// (the sample host's job driver), and the dot planes of what the host
// receives: the halftone callbacks of spool type 3, or the printer stream of
// spool type 0 rebuilt by the printer-stream decoder.
#ifndef VORN_TESTS_SAMPLE_PRINTER_PRINTER_JOB_H
#define VORN_TESTS_SAMPLE_PRINTER_PRINTER_JOB_H

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tools/sample_host/host_job.h"
#include "tools/sample_printer/sample_printer.h"
#include "tools/stream_decoder/callback_records.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn_test {

using vorn::sample_host::HostImage;
using vorn::sample_host::HostOptions;
using vorn::sample_host::HostResult;
using vorn::tools::DotPlane;

// The core's and the ink module's diagnostics folders in dir, private to
// the user as the libraries require before they write logs there.
inline void MakeLogFolders(const std::filesystem::path& dir) {
  for (const char* logs : {"vornlog", "korrin_log"}) {
    std::filesystem::create_directory(dir / logs);
    chmod((dir / logs).c_str(), 0700);
  }
}

// Planes by core ink code from the callback records of spool type 3 (layer
// 0's, the only layer the core hands to the callback). Records that do not
// decode fail the test.
inline std::map<int32_t, DotPlane> CallbackPlanes(const std::vector<uint8_t>& out) {
  const vorn::tools::DecodedCallbacks d = vorn::tools::DecodeCallbackRecords(out.data(), out.size());
  if (!d.ok) ADD_FAILURE() << d.error << " at " << d.error_offset;
  for (const auto& [key, plane] : d.planes) {
    if (key.first != 0) ADD_FAILURE() << "a callback record of layer " << key.first;
  }
  return d.Layer(0);
}

// The colour byte of a core ink code of the sample printer.
inline uint8_t ColourByteOf(int32_t core_code) {
  for (size_t i = 0; i < vorn::sample_printer::kCoreInkCodes.size(); ++i) {
    if (vorn::sample_printer::kCoreInkCodes[i] == core_code) return vorn::sample_printer::kInkColourBytes[i];
  }
  return 0xFF;
}

// Every dot of the callback planes equals the decoded plane of its colour
// byte, and the decoded planes hold no dot outside them.
inline void ExpectSamePlanes(const std::map<int32_t, DotPlane>& callback, const vorn::tools::DecodedStream& decoded) {
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
  for (const auto& [code, plane] : callback) {
    SCOPED_TRACE(testing::Message() << "ink " << code);
    const DotPlane* got = decoded.Plane(ColourByteOf(code));
    int64_t dots = 0;
    for (uint8_t v : plane.levels) dots += v != 0 ? 1 : 0;
    if (got == nullptr) {
      EXPECT_EQ(dots, 0) << "no raster for an ink with dots";
      continue;
    }
    EXPECT_EQ(got->bits, plane.bits);
    // The stream's raster may be padded past the page; the padding holds
    // no dot.
    int64_t differ = 0;
    const int32_t height = std::max(plane.height, got->height);
    const int32_t width = std::max(plane.width, got->width);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const bool inside = x < plane.width && y < plane.height;
        const uint8_t want = inside ? plane.levels[static_cast<size_t>(y) * plane.width + x] : 0;
        differ += got->At(x, y) != want ? 1 : 0;
      }
    }
    EXPECT_EQ(differ, 0);
  }
}

// A picture of one colour.
inline HostImage FlatImage(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  HostImage image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  for (int64_t i = 0; i < int64_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return image;
}

// The sample test chart as the host's RGB image.
inline HostImage ChartImage(int32_t width, int32_t height) {
  const vorn::sample_printer::Chart c = vorn::sample_printer::MakeChart(width, height);
  HostImage image;
  image.width = c.width;
  image.height = c.height;
  image.channels = 3;
  image.pixels = c.rgb;
  return image;
}

}  // namespace vorn_test

#endif
