// The printer-stream decoder on outside bytes, with a small plane limit so
// that huge feeds are refused quickly.
#include <cstdint>
#include <cstdlib>

#include "tools/stream_decoder/stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::tools::DecodeOptions options;
  options.max_plane_pixels = 1 << 22;
  options.skip_unknown = size > 0 && (data[0] & 1) != 0;
  const vorn::tools::DecodedStream d = vorn::tools::DecodeStream(data, size, options);
  for (const auto& [colour, plane] : d.planes) {
    if (plane.colour != colour || plane.levels.size() != size_t(plane.width) * size_t(plane.height)) std::abort();
    for (uint8_t level : plane.levels) {
      if (level > plane.MaxLevel()) std::abort();
    }
  }
  return 0;
}
