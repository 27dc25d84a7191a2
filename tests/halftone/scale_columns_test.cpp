#include "halftone/front/scale_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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
// of a pixel, pixels further apart than their size or overlapping, clips and
// table starts on either side of the line, bands narrower than the line and
// lines too short for their pixels; the bytes of dst between the columns
// keep what they held. Both lines are exactly as long as the table path
// reads and writes, so that a sanitizer sees a run that goes past either.
TEST(ScaleColumns, LinearRunsMatchTheTablePath) {
  std::mt19937 rng(7);
  auto pick = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int round = 0; round < 4000; ++round) {
    const int64_t pixel = pick(1, 20);
    const int64_t step = pick(1, 3) == 1 ? pixel : pick(1, 20);
    const int64_t linear = pick(1, 3) == 1 ? pick(1, 24) : pixel;
    const int64_t bytes = pick(1, std::min<int64_t>(pixel, step));
    const int64_t columns = pick(0, 90);
    const int64_t entries = pick(0, 100);
    const Tables tables(entries, linear);
    const int64_t line = entries * linear + pick(0, 2 * pixel);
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
    // new[] of the exact size: a vector's spare capacity would hide reads
    // past the line.
    const std::unique_ptr<uint8_t[]> src(new uint8_t[static_cast<size_t>(std::max<int64_t>(s.bpl, 1))]);
    for (int64_t i = 0; i < s.bpl; ++i) src[i] = static_cast<uint8_t>(rng());
    s.pixel_bytes = pixel;
    s.step = static_cast<int32_t>(step);
    s.bytes = static_cast<int32_t>(bytes);
    s.fill = static_cast<uint8_t>(rng());
    // Column columns - 1 ends bytes into its step.
    const size_t dst_bytes = static_cast<size_t>(columns > 0 ? (columns - 1) * step + bytes : 1);
    std::vector<uint8_t> before(dst_bytes);
    for (uint8_t& v : before) v = static_cast<uint8_t>(rng());
    const std::unique_ptr<uint8_t[]> plain(new uint8_t[dst_bytes]);
    const std::unique_ptr<uint8_t[]> fast(new uint8_t[dst_bytes]);
    std::copy(before.begin(), before.end(), plain.get());
    std::copy(before.begin(), before.end(), fast.get());
    s.linear = 0;
    ScaleColumns(plain.get(), src.get(), s);
    s.linear = linear;
    ScaleColumns(fast.get(), src.get(), s);
    ASSERT_TRUE(std::equal(fast.get(), fast.get() + dst_bytes, plain.get()))
        << "round " << round << " pixel " << pixel << " linear " << linear << " step " << step << " bytes "
        << bytes << " columns " << columns << " entries " << entries;
  }
}

}  // namespace
}  // namespace vorn::ht
