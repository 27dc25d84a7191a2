// Pixel pictures for the strip compressor's tests, and a decode of a block
// through the stream decoder's own line decoder.
#ifndef VORN_TESTS_PIPELINE_STRIP_TEST_SUPPORT_H
#define VORN_TESTS_PIPELINE_STRIP_TEST_SUPPORT_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/pipeline/raster_plane.h"
#include "tools/stream_decoder/page_commands.h"

namespace vorn::test {

enum class Picture { kFlat, kGradient, kPhoto, kRandom };

// `bytes` bytes of a picture of lines `lineBytes` long.
inline std::vector<uint8_t> MakePicture(Picture kind, size_t lineBytes, size_t lines, uint32_t seed = 7) {
  std::vector<uint8_t> out(lineBytes * lines);
  std::mt19937 rng(seed);
  for (size_t y = 0; y < lines; ++y) {
    uint8_t level = static_cast<uint8_t>(rng());
    for (size_t x = 0; x < lineBytes; ++x) {
      uint8_t& b = out[y * lineBytes + x];
      switch (kind) {
        case Picture::kFlat: b = 0x40; break;
        case Picture::kGradient: b = static_cast<uint8_t>((x * 3 + y) / 2); break;
        case Picture::kPhoto:
          // Runs of slowly drifting tone with some noise.
          if (rng() % 7 == 0) level = static_cast<uint8_t>(level + static_cast<int>(rng() % 9) - 4);
          b = static_cast<uint8_t>(level + (rng() % 5 == 0 ? rng() % 3 : 0));
          break;
        case Picture::kRandom: b = static_cast<uint8_t>(rng()); break;
      }
    }
  }
  return out;
}

// True when `block` decodes to the strip's pixels (and zero lines beyond
// its components).
inline bool BlockMatches(const uint8_t* block, size_t size, const core::CRasterPlane& strip, std::string* why) {
  tools::StripBlock decoded;
  if (!tools::DecodeStripBlock(block, size, strip.width, &decoded, why)) return false;
  if (decoded.lines != static_cast<uint32_t>(strip.lines)) {
    *why = "line count";
    return false;
  }
  const int32_t pixelBytes = strip.PixelBytes();
  for (int32_t y = 0; y < strip.lines; ++y) {
    for (int32_t k = 0; k < decoded.componentBytes; ++k) {
      for (int32_t x = 0; x < strip.width; ++x) {
        const uint8_t want = k < strip.planes ? strip.data[y * strip.stride + x * pixelBytes + k] : 0;
        if (decoded.At(x, static_cast<uint32_t>(y), k) != want) {
          *why = "pixel " + std::to_string(x) + " line " + std::to_string(y) + " component " + std::to_string(k);
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace vorn::test

#endif
