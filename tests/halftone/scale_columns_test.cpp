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

// A random column scale over linear tables, with a source line of exactly
// bpl bytes (new[] of the exact size: a vector's spare capacity would hide
// reads past the line): every column step and pixel size up to 20 bytes,
// every part of a pixel, pixels further apart than their size or
// overlapping, clips and table starts on either side of the line, bands
// narrower than the line and lines too short for their pixels.
struct RandomScale {
  ColumnScale s;
  int64_t linear = 0;
  std::unique_ptr<Tables> tables;
  std::unique_ptr<uint8_t[]> src;
  size_t dst_bytes = 1;  // column columns - 1 ends bytes into its step

  explicit RandomScale(std::mt19937& rng, int64_t force_step = 0) {
    auto pick = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    const int64_t pixel = pick(1, 20);
    const int64_t step = force_step != 0 ? force_step : pick(1, 3) == 1 ? pixel : pick(1, 20);
    linear = force_step != 0 ? force_step : pick(1, 3) == 1 ? pick(1, 24) : pixel;
    const int64_t bytes = pick(1, std::min<int64_t>(pixel, step));
    const int64_t columns = pick(0, 90);
    const int64_t entries = pick(0, 100);
    tables = std::make_unique<Tables>(entries, linear);
    const int64_t line = entries * linear + pick(0, 2 * pixel);
    s.columns = columns;
    s.first = pick(-10, columns + 10);
    s.lo = std::clamp<int64_t>(s.first, 0, columns);
    s.hi = std::clamp<int64_t>(pick(-10, columns + 10), s.lo, columns);
    s.start = pick(-10, entries + 5);
    s.offsets = tables->offsets.data();
    s.pixels = tables->pixels.data();
    s.entries = entries;
    s.width = pick(-1, entries + 3);
    s.bpl = pick(-2, line);
    src.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(s.bpl, 1))]);
    for (int64_t i = 0; i < s.bpl; ++i) src[i] = static_cast<uint8_t>(rng());
    s.pixel_bytes = pixel;
    s.step = static_cast<int32_t>(step);
    s.bytes = static_cast<int32_t>(bytes);
    s.fill = static_cast<uint8_t>(rng());
    dst_bytes = static_cast<size_t>(columns > 0 ? (columns - 1) * step + bytes : 1);
  }
};

// The run copy of linear tables against the entry-by-entry table path, on
// random lines; the bytes of dst between the columns keep what they held.
// The destination is exactly as long as the table path writes, so that a
// sanitizer sees a run that goes past either line.
TEST(ScaleColumns, LinearRunsMatchTheTablePath) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    RandomScale r(rng);
    std::vector<uint8_t> before(r.dst_bytes);
    for (uint8_t& v : before) v = static_cast<uint8_t>(rng());
    const std::unique_ptr<uint8_t[]> plain(new uint8_t[r.dst_bytes]);
    const std::unique_ptr<uint8_t[]> fast(new uint8_t[r.dst_bytes]);
    std::copy(before.begin(), before.end(), plain.get());
    std::copy(before.begin(), before.end(), fast.get());
    r.s.linear = 0;
    ScaleColumns(plain.get(), r.src.get(), r.s);
    r.s.linear = r.linear;
    ScaleColumns(fast.get(), r.src.get(), r.s);
    ASSERT_TRUE(std::equal(fast.get(), fast.get() + r.dst_bytes, plain.get()))
        << "round " << round << " pixel " << r.s.pixel_bytes << " linear " << r.linear << " step " << r.s.step
        << " bytes " << r.s.bytes << " columns " << r.s.columns << " entries " << r.s.entries;
  }
}

// Several lines in one call against each line alone through the table path:
// lines apart (one masked pass), the same source for two lines (as two codes
// read one byte of a pixel), and lines that interleave inside one buffer
// (taken one line after the other). The sources lie in one buffer, each a
// few bytes after the one before.
TEST(ScaleColumns, LinesOfOneCallMatchEachLineAlone) {
  std::mt19937 rng(8);
  for (int round = 0; round < 3000; ++round) {
    const bool interleaved = round % 4 == 3;
    // Every masked step for half of the rounds.
    RandomScale r(rng, round % 2 == 0 ? 1 + round / 2 % 16 : 0);
    const auto lines = static_cast<int32_t>(1 + rng() % 5);
    const int32_t step = r.s.step;
    if (interleaved) r.s.bytes = 1;
    int64_t shift[kMaxScaledLines] = {};
    for (int32_t k = 2; k < lines; ++k) shift[k] = shift[k - 1] + static_cast<int64_t>(rng() % 3);
    const int64_t source_bytes = std::max<int64_t>(r.s.bpl, 1) + shift[std::max(lines - 1, 0)];
    const std::unique_ptr<uint8_t[]> source(new uint8_t[static_cast<size_t>(source_bytes)]);
    for (int64_t i = 0; i < source_bytes; ++i) source[i] = static_cast<uint8_t>(rng());
    const size_t dst_bytes = r.dst_bytes + (interleaved ? static_cast<size_t>(lines) : 0);
    std::vector<std::unique_ptr<uint8_t[]>> plain, fast;
    for (int32_t k = 0; k < (interleaved ? 1 : lines); ++k) {
      plain.emplace_back(new uint8_t[dst_bytes]);
      fast.emplace_back(new uint8_t[dst_bytes]);
      for (size_t i = 0; i < dst_bytes; ++i) plain.back()[i] = fast.back()[i] = static_cast<uint8_t>(rng());
    }
    uint8_t* dst[kMaxScaledLines];
    const uint8_t* src[kMaxScaledLines];
    ColumnScale each = r.s;
    each.linear = 0;
    for (int32_t k = 0; k < lines; ++k) {
      src[k] = source.get() + shift[k];
      const int32_t at = interleaved ? std::min(k, step - 1) : 0;
      dst[k] = (interleaved ? fast[0] : fast[k]).get() + at;
      ScaleColumns((interleaved ? plain[0] : plain[k]).get() + at, src[k], each);
    }
    ScaleColumns(dst, src, lines, r.s);
    for (size_t k = 0; k < plain.size(); ++k) {
      ASSERT_TRUE(std::equal(fast[k].get(), fast[k].get() + dst_bytes, plain[k].get()))
          << "round " << round << " line " << k << " of " << lines << " pixel " << r.s.pixel_bytes << " linear "
          << r.linear << " step " << step << " bytes " << r.s.bytes << " columns " << r.s.columns;
    }
  }
}

// A line whose source lies in what another line writes (a front that scales
// in place) reads what that line's call left there, as when each line goes
// alone in turn, also where it reads ahead of where the other line's pass
// has reached: 40 four-byte pixels, one byte of each taken.
TEST(ScaleColumns, SourceInsideAnotherLinesDestination) {
  const Tables tables(40, 4);
  ColumnScale s;
  s.columns = s.hi = s.entries = s.width = 40;
  s.offsets = tables.offsets.data();
  s.pixels = tables.pixels.data();
  s.bpl = 160;
  s.pixel_bytes = s.linear = s.step = 4;
  std::mt19937 rng(9);
  for (const size_t ahead : {0, 1, 4, 17, 32, 64}) {
    std::vector<uint8_t> source(160), start(160 + ahead), other_start(160);
    for (auto* v : {&source, &start, &other_start}) {
      for (uint8_t& b : *v) b = static_cast<uint8_t>(rng());
    }
    std::vector<uint8_t> plain = start, fast = start, plain_other = other_start, fast_other = other_start;
    // Line 0 writes the shared buffer, line 1 reads it.
    ScaleColumns(plain.data(), source.data(), s);
    ScaleColumns(plain_other.data(), plain.data() + ahead, s);
    uint8_t* dst[2] = {fast.data(), fast_other.data()};
    const uint8_t* src[2] = {source.data(), fast.data() + ahead};
    ScaleColumns(dst, src, 2, s);
    EXPECT_EQ(fast, plain) << "ahead " << ahead;
    EXPECT_EQ(fast_other, plain_other) << "ahead " << ahead;
  }
}

}  // namespace
}  // namespace vorn::ht
