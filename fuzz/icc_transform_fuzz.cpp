// ICC profiles on outside bytes through transform creation and pixel
// conversion (see icc_transform_exercise.h for how the bytes choose the
// chain): every profile opens or is refused, every transform built
// converts or refuses its formats, and nothing is read or written out of
// bounds on the way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/icc_transform_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  static const vorn::fuzzing::Partners partners;
  const std::vector<uint8_t> bytes(data, data + size);
  vorn::fuzzing::Exercise(bytes, partners);
  return 0;
}
