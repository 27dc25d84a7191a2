#include "halftone/front/scale_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vorn::ht {
namespace {

// Linear column tables of `entries` entries: pixel t at byte t * step.
struct Tables {
  std::vector<int32_t> offsets;
  std::vector<int32_t> pixels;
  Tables(int64_t entries, int64_t step) {
    for (int64_t t = 0; t < entries; ++t) {
      pixels.push_back(static_cast<int32_t>(t));
      offsets.push_back(static_cast<int32_t>(t * step));
    }
  }
};

TEST(ScaleColumns, ClipFillAndBandEdgeByHand) {
  // Six columns, the clip holds columns 1 to 4, column 1 takes entry 2; the
  // band is 4 pixels wide, so entries 4 and 5 (columns 3 and 4) are outside
  // it and get the fill like the columns outside the clip.
  const Tables tables(8, 1);
  const std::vector<uint8_t> src = {10, 11, 12, 13, 14, 15, 16, 17};
  for (const int64_t linear : {0, 1}) {
    ColumnScale s;
    s.columns = 6;
    s.first = 1;
    s.lo = 1;
    s.hi = 5;
    s.start = 2;
    s.offsets = tables.offsets.data();
    s.pixels = tables.pixels.data();
    s.entries = 8;
    s.width = 4;
    s.bpl = 8;
    s.linear = linear;
    s.fill = 0xFF;
    std::vector<uint8_t> dst(6, 0x55);
    ScaleColumns(dst.data(), src.data(), s);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0xFF, 12, 13, 0xFF, 0xFF, 0xFF})) << "linear " << linear;
  }
}

// The run copy of linear tables against the entry-by-entry table path, on
// random lines: every column step and pixel size up to 20 bytes, every part
// of a pixel, clips and table starts on either side of the line, bands
// narrower than the line and lines too short for their pixels; the bytes of
// dst between the columns keep what they held.
TEST(ScaleColumns, LinearRunsMatchTheTablePath) {
  std::mt19937 rng(7);
  auto pick = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int round = 0; round < 4000; ++round) {
    const int64_t pixel = pick(1, 20);
    const int64_t step = pick(1, 3) == 1 ? pixel : pick(1, 20);
    const int64_t bytes = pick(1, std::min<int64_t>(pixel, step));
    const int64_t columns = pick(0, 90);
    const int64_t entries = pick(0, 100);
    const Tables tables(entries, pixel);
    const int64_t line = entries * pixel + pick(0, 2 * pixel);
    std::vector<uint8_t> src(static_cast<size_t>(line + 1));
    for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
    ColumnScale s;
    s.columns = columns;
    s.first = pick(-10, columns + 10);
    s.lo = std::clamp<int64_t>(s.first, 0, columns);
    s.hi = std::clamp<int64_t>(pick(-10, columns + 10), s.lo, columns);
    s.start = pick(-10, entries + 5);
    s.offsets = tables.offsets.data();
    s.pixels = tables.pixels.data();
    s.entries = entries;
    s.width = pick(-1, entries + 3);
    s.bpl = pick(-2, line);
    s.pixel_bytes = pixel;
    s.step = static_cast<int32_t>(step);
    s.bytes = static_cast<int32_t>(bytes);
    s.fill = static_cast<uint8_t>(rng());
    std::vector<uint8_t> before(static_cast<size_t>(columns * step + 20));
    for (uint8_t& v : before) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> plain = before;
    std::vector<uint8_t> fast = before;
    s.linear = 0;
    ScaleColumns(plain.data(), src.data(), s);
    s.linear = pixel;
    ScaleColumns(fast.data(), src.data(), s);
    ASSERT_EQ(fast, plain) << "round " << round << " pixel " << pixel << " step " << step << " bytes " << bytes
                           << " columns " << columns << " entries " << entries;
  }
}

}  // namespace
}  // namespace vorn::ht
