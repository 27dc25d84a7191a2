// Checks a calibration block and touches every byte of the payload it names,
// which must lie inside the block.
#include <cstddef>
#include <cstdint>

#include "common/resfile/calib_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  vorn::resfile::CCalibResource calib;
  calib.SetCalibData(data, static_cast<uint32_t>(size));
  calib.CheckCalibResource();
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  if (calib.GetCalibPayload(&payload, &length) == 0) {
    if (payload < data || payload + length > data + size) __builtin_trap();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + payload[i]);
  }
  char text[64];
  calib.TakeMessage(text, sizeof text);
  return 0;
}
