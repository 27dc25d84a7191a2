// The sample printer's own tables against values worked out by hand from
// the colour model, level split and screen written down in
// tools/sample_printer/sample_printer.h, and the chart's regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "tools/sample_printer/sample_printer.h"

namespace {

using namespace vorn::sample_printer;
using Amounts = std::array<uint8_t, kInkKinds>;

TEST(SamplePrinterColourModel, SeparationsWorkedOutByHand) {
  const struct {
    int inks;
    uint8_t r, g, b;
    Amounts out;  // C, M, Y, K, Lc, Lm
  } cases[] = {
      {4, 255, 255, 255, {0, 0, 0, 0, 0, 0}},      // paper
      {4, 0, 0, 0, {0, 0, 0, 255, 0, 0}},          // black ink only
      {4, 0, 255, 255, {255, 0, 0, 0, 0, 0}},      // primaries: their ink only
      {4, 255, 0, 255, {0, 255, 0, 0, 0, 0}},
      {4, 255, 255, 0, {0, 0, 255, 0, 0, 0}},
      // Blue: 510 over the limit of 400, C and M 255 x 400 / 510 = 200.
      {4, 0, 0, 255, {200, 200, 0, 0, 0, 0}},
      // Greys print black only: grey 128 gives k = 127, 255 (127/255)^1.2 =
      // 110.4; grey 40 gives k = 215, 255 (215/255)^1.2 = 207.8.
      {4, 128, 128, 128, {0, 0, 0, 110, 0, 0}},
      {4, 40, 40, 40, {0, 0, 0, 208, 0, 0}},
      // (0, 0, 128): g = 127 to black (110); C and M 128, 255 (128/255)^1.1
      // = 119.5; 348 in all, under the limit.
      {4, 0, 0, 128, {119, 119, 0, 110, 0, 0}},
      // Six inks, (0, 128, 128): cyan 119 gives light 238 and dark
      // (119 - 96) 255 / 159 = 36.9; black 110 as above.
      {6, 0, 128, 128, {37, 0, 0, 110, 238, 0}},
      {6, 128, 128, 128, {0, 0, 0, 110, 0, 0}},
      {6, 0, 255, 255, {255, 0, 0, 0, 255, 0}},
      {6, 0, 0, 0, {0, 0, 0, 255, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inks << " inks, " << int{c.r} << " " << int{c.g} << " " << int{c.b});
    EXPECT_EQ(Separate(c.inks, c.r, c.g, c.b), c.out);
  }
}

// The neutral greys of the colour model's table: full replacement gives
// k = 255 - v and no colour ink, and black's tone curve (gamma 1.2) gives
// round(255 ((255 - v) / 255)^1.2), e.g. grey 224: 255 (31/255)^1.2 = 20.3,
// grey 96: 255 (159/255)^1.2 = 144.7, grey 32: 255 (223/255)^1.2 = 217.1;
// on six inks the light inks stay 0 as well.
TEST(SamplePrinterColourModel, GreysPrintTheirBlackAlone) {
  const struct {
    uint8_t grey, black;
  } cases[] = {{255, 0},   {224, 20},  {192, 48},  {160, 78}, {128, 110},
               {96, 145},  {64, 180},  {32, 217},  {0, 255}};
  for (int inks : {4, 6}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << inks << " inks, grey " << int{c.grey});
      EXPECT_EQ(Separate(inks, c.grey, c.grey, c.grey), (Amounts{0, 0, 0, c.black, 0, 0}));
    }
  }
}

// Along the grey ramp, from white to black, no ink's amount falls, and no
// colour stays over the total-ink limit.
TEST(SamplePrinterColourModel, NoInkFallsAlongTheGreyRamp) {
  for (int inks : {4, 6}) {
    Amounts previous{};
    for (int v = 255; v >= 0; --v) {
      const Amounts a = Separate(inks, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
      for (int k = 0; k < kInkKinds; ++k) EXPECT_GE(a[k], previous[k]) << v << " ink " << k;
      previous = a;
    }
  }
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 5) {
        const Amounts a = Separate(4, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        ASSERT_LE(a[kCyan] + a[kMagenta] + a[kYellow] + a[kBlack], kTotalInkLimit) << r << " " << g << " " << b;
      }
    }
  }
}

// Dot areas S = 1632, M = 2856, L = 4080 of 4080 (40, 70, 100 %); amount a
// covers T = 16 a.
TEST(SamplePrinterLevels, SplitIntoThreeDotSizes) {
  const struct {
    int bits;
    uint8_t amount;
    std::array<uint16_t, 3> levels;
  } cases[] = {
      {2, 0, {0, 0, 0}},
      {2, 100, {4000, 0, 0}},      // T = 1600 <= S: 4080 x 1600 / 1632 small dots
      {2, 102, {4080, 0, 0}},      // T = S: a small dot on every cell
      // T = 2048: medium 4080 x 416 / 1224 = 1386.7, small the rest.
      {2, 128, {2693, 1387, 0}},
      {2, 160, {987, 3093, 0}},    // T = 2560: medium 4080 x 928 / 1224 = 3093.3
      {2, 178, {27, 4053, 0}},     // T = 2848: medium 4080 x 1216 / 1224 = 4053.3
      {2, 179, {0, 4053, 27}},     // T = 2864: large 4080 x 8 / 1224 = 26.7, medium the rest
      {2, 200, {0, 2933, 1147}},   // T = 3200: large 4080 x 344 / 1224 = 1146.7
      {2, 255, {0, 0, 4080}},
      {1, 200, {3200, 0, 0}},      // 1 bit: T large dots
      {1, 255, {4080, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, amount " << int{c.amount});
    EXPECT_EQ(SplitLevels(c.bits, c.amount), c.levels);
  }
  // Every amount: the dots cover the amount's share of the paper, up to half
  // a dot of the two sizes' difference, and never more than every cell.
  for (int bits : {1, 2}) {
    for (int a = 0; a < 256; ++a) {
      const auto l = SplitLevels(bits, static_cast<uint8_t>(a));
      EXPECT_LE(l[0] + l[1] + l[2], 4080) << bits << " bits, amount " << a;
      EXPECT_NEAR(InkArea(bits, static_cast<uint8_t>(a)), a / 255.0, 0.5 * 1224 / (4080.0 * 4080) + 1e-12) << a;
    }
  }
}

// The SMB table holds the split, column after column, 256 rows each.
TEST(SamplePrinterLevels, SmbTableColumns) {
  for (int bits : {1, 2}) {
    const vorn::fixtures::SmbTable t = SmbTableFor(Models()[1], bits);
    ASSERT_EQ(t.records.size(), 1u);
    const auto& rec = t.records[0];
    const size_t columns = bits == 2 ? 3 : 1;
    ASSERT_EQ(rec.columnValues.size(), columns);
    ASSERT_EQ(rec.data.size(), 256 * columns);
    EXPECT_EQ(rec.data[200], bits == 2 ? 0 : 3200);
    if (bits == 2) {
      EXPECT_EQ(rec.data[256 + 200], 2933);
      EXPECT_EQ(rec.data[512 + 200], 1147);
    }
    EXPECT_EQ(t.inks.size(), 6u);
  }
}

TEST(SamplePrinterScreen, RanksArePermutationWithoutClumps) {
  const std::vector<uint32_t> ranks = VoidAndClusterRanks(kScreenSize);
  const int n = kScreenSize, cells = n * n;
  ASSERT_EQ(ranks.size(), static_cast<size_t>(cells));
  std::vector<uint32_t> sorted = ranks;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < cells; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], static_cast<uint32_t>(i));
  // At 1/16 coverage a well spread pattern has no two dots side by side
  // (on the torus), and each 16 x 16 tile holds close to its mean of 16.
  const auto on = [&](int x, int y) { return ranks[static_cast<size_t>(((y + n) % n) * n + (x + n) % n)] < static_cast<uint32_t>(cells / 16); };
  int touching = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (on(x, y) && (on(x + 1, y) || on(x, y + 1))) ++touching;
    }
  }
  EXPECT_EQ(touching, 0);
  for (int ty = 0; ty < n; ty += 16) {
    for (int tx = 0; tx < n; tx += 16) {
      int dots = 0;
      for (int y = ty; y < ty + 16; ++y) {
        for (int x = tx; x < tx + 16; ++x) dots += on(x, y) ? 1 : 0;
      }
      EXPECT_GE(dots, 11) << tx << "," << ty;
      EXPECT_LE(dots, 21) << tx << "," << ty;
    }
  }
  // No period: the pattern differs from every shifted copy of itself.
  for (int shift = 1; shift < n; shift *= 2) {
    int same = 0;
    for (int i = 0; i < cells; ++i) same += on(i % n, i / n) == on(i % n + shift, i / n) ? 1 : 0;
    EXPECT_LT(same, cells - cells / 32) << shift;
  }
}

// Threshold (2n + 1) 4080 / 2N: an amount D of 4080 sets D / 4080 of the
// cells, exactly for whole multiples of 4080 / N.
TEST(SamplePrinterScreen, ThresholdsGiveTheCoverageOfTheAmount) {
  const std::vector<uint16_t> t = ScreenThresholds();
  ASSERT_EQ(t.size(), size_t{kScreenSize} * kScreenSize);
  EXPECT_EQ(*std::min_element(t.begin(), t.end()), 0);
  EXPECT_EQ(*std::max_element(t.begin(), t.end()), 4079);
  for (uint32_t d : {255u, 1020u, 2040u, 4080u}) {
    const auto set = std::count_if(t.begin(), t.end(), [d](uint16_t v) { return v < d; });
    EXPECT_EQ(static_cast<uint64_t>(set), uint64_t{d} * t.size() / 4080) << d;
  }
}

TEST(SamplePrinterChart, RegionsHoldWhatTheyName) {
  const Chart c = MakeChart(400, 600);
  ASSERT_EQ(c.rgb.size(), 400u * 600 * 3);
  const auto px = [&](int x, int y) {
    const uint8_t* p = &c.rgb[3 * (static_cast<size_t>(y) * 400 + x)];
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  };
  const ChartBand ramp = GreyRampRows(600);
  EXPECT_EQ(px(0, ramp.first), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(px(399, ramp.end - 1), (std::array<uint8_t, 3>{0, 0, 0}));
  const ChartBand patches = GreyPatchRows(600);
  EXPECT_GT(patches.first, ramp.end);
  std::set<uint8_t> levels;
  for (int i = 0; i < kGreyPatches; ++i) {
    const ChartBand cols = GreyPatchColumns(400, i);
    for (int y : {patches.first, patches.end - 1}) {
      for (int x : {cols.first, cols.end - 1}) {
        const uint8_t v = GreyPatchLevel(i);
        EXPECT_EQ(px(x, y), (std::array<uint8_t, 3>{v, v, v})) << i;
      }
    }
    levels.insert(GreyPatchLevel(i));
  }
  EXPECT_EQ(levels.size(), static_cast<size_t>(kGreyPatches));
  EXPECT_EQ(GreyPatchLevel(0), 255);
  EXPECT_EQ(GreyPatchLevel(kGreyPatches - 1), 0);
  // The fine lines at the bottom: black and white only.
  for (int x = 0; x < 400; ++x) {
    const auto p = px(x, 599);
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && (p[0] == 0 || p[0] == 255)) << x;
  }
}

}  // namespace
