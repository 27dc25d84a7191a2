// Random halftoned pages for round trips through the weave module and the
// printer-stream decoder: per ink, lines of line_bytes bytes of dots of
// `bits` bits (blank lines, lines with zero margins of random width, dense
// and sparse dots), and the check that a decoded plane holds exactly those
// dots at a left offset.
#ifndef VORN_TESTS_TXIF_RANDOM_PLANES_H
#define VORN_TESTS_TXIF_RANDOM_PLANES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::testing {

struct RandomPage {
  int32_t inks = 0;
  int32_t lines = 0;
  int32_t line_bytes = 0;
  int32_t bits = 2;
  // lines[ink][line] holds line_bytes bytes.
  std::vector<std::vector<std::vector<uint8_t>>> data;

  RandomPage(std::mt19937& rng, int32_t inks_, int32_t lines_, int32_t line_bytes_, int32_t bits_)
      : inks(inks_), lines(lines_), line_bytes(line_bytes_), bits(bits_) {
    data.assign(static_cast<size_t>(inks), std::vector<std::vector<uint8_t>>(
                                               static_cast<size_t>(lines),
                                               std::vector<uint8_t>(static_cast<size_t>(line_bytes), 0)));
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& ink : data) {
      for (auto& line : ink) {
        const int k = kind(rng);
        if (k < 3) continue;  // blank
        std::uniform_int_distribution<int32_t> at(0, line_bytes - 1);
        int32_t lo = at(rng), hi = at(rng);
        if (lo > hi) std::swap(lo, hi);
        if (k == 9) lo = 0, hi = line_bytes - 1;
        for (int32_t b = lo; b <= hi; ++b) {
          const int v = byte(rng);
          // Sparse, dense or runs of one value.
          line[static_cast<size_t>(b)] = static_cast<uint8_t>(k < 6 ? (v < 200 ? 0 : v) : k < 8 ? v : 0xAA);
        }
      }
    }
  }

  // Dot level of pixel p of a line.
  uint8_t Level(int32_t ink, int32_t line, int64_t p) const {
    const int per_byte = 8 / bits;
    if (p < 0 || p >= int64_t{line_bytes} * per_byte) return 0;
    const uint8_t b = data[static_cast<size_t>(ink)][static_cast<size_t>(line)][static_cast<size_t>(p / per_byte)];
    return static_cast<uint8_t>(b >> (8 - bits * (p % per_byte + 1)) & ((1 << bits) - 1));
  }
  bool Blank(int32_t ink) const {
    for (const auto& line : data[static_cast<size_t>(ink)]) {
      for (uint8_t b : line) {
        if (b != 0) return false;
      }
    }
    return true;
  }
  // Line `line` of every ink at `first_line` + line of a band.
  std::vector<uint8_t> Band(int32_t first_line, int32_t count) const {
    std::vector<uint8_t> band;
    for (const auto& ink : data) {
      for (int32_t l = first_line; l < first_line + count; ++l) {
        band.insert(band.end(), ink[static_cast<size_t>(l)].begin(), ink[static_cast<size_t>(l)].end());
      }
    }
    return band;
  }
};

// The decoded plane of colour holds the dots of the page's ink, line l at
// raster line first_row + l, pixel p at left + p; nothing else.
inline void ExpectPlane(const tools::DecodedStream& decoded, uint8_t colour, const RandomPage& page, int32_t ink,
                        int64_t first_row, int64_t left) {
  const tools::DotPlane* plane = decoded.Plane(colour);
  if (page.Blank(ink)) {
    if (plane != nullptr) {
      for (uint8_t level : plane->levels) ASSERT_EQ(level, 0) << "colour " << int{colour};
    }
    return;
  }
  ASSERT_NE(plane, nullptr) << "colour " << int{colour};
  EXPECT_EQ(plane->bits, page.bits);
  const int64_t pixels = int64_t{page.line_bytes} * (8 / page.bits);
  const int64_t width = std::max<int64_t>(plane->width, left + pixels);
  const int64_t height = std::max<int64_t>(plane->height, first_row + page.lines);
  int mismatches = 0;
  for (int64_t y = 0; y < height && mismatches < 5; ++y) {
    for (int64_t x = 0; x < width && mismatches < 5; ++x) {
      const int64_t line = y - first_row;
      const uint8_t want = line >= 0 && line < page.lines ? page.Level(ink, static_cast<int32_t>(line), x - left) : 0;
      if (plane->At(x, y) != want) {
        ++mismatches;
        ADD_FAILURE() << "colour " << int{colour} << " pixel (" << x << ", " << y << "): " << int{plane->At(x, y)}
                      << " decoded, " << int{want} << " sent";
      }
    }
  }
}

}  // namespace vorn::testing

#endif
