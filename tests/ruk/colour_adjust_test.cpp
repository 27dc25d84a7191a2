// Colour adjustment: the logarithm and gamma maps, brightness and contrast
// curves, the saturation mix, the refusals, the re-sampling of a colour
// table and its grey axis worked by hand, the identity adjustment on a
// random table, and the refusal of grids that would divide by a zero-width
// cell.
#include "halftone/ruk/job/colour_adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "halftone/ruk/job/ruk_error.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// Entry i holds i, the curve that changes nothing. The adjusters edit a curve in place, so each
// case has to start from a fresh copy.
std::vector<int32_t> Identity() {
  std::vector<int32_t> t(256);
  for (int32_t i = 0; i < 256; ++i) t[i] = i;
  return t;
}

// Three such curves in the 3 x 256 shape that the mix and both re-samplers take, in the order red,
// green, blue. A test overwrites single entries afterwards to show which curve is read, and at
// which coordinate.
struct IdentityCurves {
  int32_t c[3][256];
  IdentityCurves() {
    for (auto& curve : c) {
      for (int32_t i = 0; i < 256; ++i) curve[i] = i;
    }
  }
};

// A gamma of -1 means that none is asked for, and the range check lets it pass although 40 is
// refused. The zeros leave the remaining controls neutral.
RUK_COLOR_ADJ NoAdjust() { return RUK_COLOR_ADJ{-1, 0, 0, 0, 0, 0, 0}; }

// Repeated factors count each time, so 4 gives 2 x 3466 = 6932. The prime 521 adds nothing, which
// leaves 2 * 521 with the 3466 of its factor 2. The inputs 0 and 1 give 0, and so does 29 * 29,
// although 29 alone gives 16836.
TEST(RukColourAdjust, Log5000SumsPrimeFactors) {
  const struct {
    int32_t n, expected;
  } cases[] = {{2, 3466}, {509, 31162},     {1, 0},      {0, 0},
               {4, 6932}, {6, 3466 + 5493}, {29, 16836}, {1018, 3466 + 31162},
               {521, 0},  {2 * 521, 3466},  {29 * 29, 0}};
  for (const auto& c : cases) EXPECT_EQ(Log5000(c.n), c.expected) << c.n;
}

// GammaMap's exponent of a first-generation percentage.
int32_t G(int32_t percent) { return GammaScaleOfRatio(percent, kGammaPercent); }

// The map is 255 * (v / 255)^(g / 100), rounded to nearest: 64 at 200 gives 16.06, so 16, and 64
// at 50 gives 127.7, so 128. The ends 0 and 255 stay fixed for the exponents tried, and 100 must
// return each input exactly.
TEST(RukColourAdjust, GammaMapValues) {
  for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(GammaMap(v, G(100)), v) << v;
  const struct {
    int32_t v, g, expected;
  } cases[] = {{64, 200, 16},  {128, 200, 64}, {192, 200, 145}, {254, 200, 253},
               {1, 50, 16},    {64, 50, 128},  {128, 50, 181},  {0, 300, 0},
               {255, 16, 255}, {0, 16, 0},     {255, 600, 255}};
  for (const auto& c : cases) EXPECT_EQ(GammaMap(c.v, G(c.g)), c.expected) << c.v << " g " << c.g;
}

TEST(RukColourAdjust, BrightnessAndContrastCurves) {
  struct Case {
    const char* what;
    void (*adjust)(int32_t*, int32_t);
    int32_t value;
    std::vector<std::pair<int32_t, int32_t>> entries;
  };
  // Contrast turns the curve about entry 128. At -50 distances from it are halved: entry 0 goes to
  // 128 - 64 = 64, and entry 255 to 128 + 63 = 191.
  const Case cases[] = {
      // d 125, k 179, c 460.
      {"brightness 20", AdjustBrightness, 20, {{100, 125}, {200, 244}, {0, 0}}},
      // d 125, k 76, c 472.
      {"brightness -20", AdjustBrightness, -20, {{50, 9}, {200, 186}}},
      {"contrast -50", AdjustContrast, -50, {{0, 64}, {255, 191}, {128, 128}}},
      // d 200, lo 96, hi 160, c1 = c2 = 474; entry 255 reaches 256 and is clamped.
      {"contrast 50", AdjustContrast, 50, {{48, 7}, {128, 128}, {200, 244}, {255, 255}}},
      {"brightness 0", AdjustBrightness, 0, {{77, 77}}},
      {"contrast 0", AdjustContrast, 0, {{77, 77}}},
      // Outside the checked range, where the formulas can divide by zero, the
      // curve is left alone.
      {"brightness 100", AdjustBrightness, 100, {{77, 77}}},
      {"contrast -100", AdjustContrast, -100, {{77, 77}}},
      {"contrast 100", AdjustContrast, 100, {{77, 77}}},
  };
  // The listed entries are samples only. The range check after them covers the whole curve,
  // because its values serve as 8-bit coordinates in later steps.
  for (const Case& c : cases) {
    std::vector<int32_t> t = Identity();
    c.adjust(t.data(), c.value);
    for (const auto& [i, v] : c.entries) EXPECT_EQ(t[i], v) << c.what << " entry " << i;
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](int32_t v) { return v >= 0 && v <= 255; }));
  }
}

TEST(RukColourAdjust, ChannelOffsetsWithGamma) {
  IdentityCurves k;
  // The last two arguments act as a ratio: 50 against 100 is an exponent of one half. The offsets
  // are added after the gamma map and the sum is clamped, so red 255 plus 10 stays 255.
  ApplyChannelOffsets(k.c, 10, 0, -10, 50, 100);
  EXPECT_EQ(k.c[0][64], 138);  // GammaMap(64, 50) = 128, plus 10
  EXPECT_EQ(k.c[1][64], 128);
  EXPECT_EQ(k.c[2][64], 118);
  EXPECT_EQ(k.c[2][0], 0);  // clamped
  EXPECT_EQ(k.c[0][255], 255);
  IdentityCurves same;
  // Equal gammas cancel whatever their size, so 220 against 220 must leave the curve exactly as it
  // was.
  ApplyChannelOffsets(same.c, 0, 0, 0, 220, 220);
  EXPECT_EQ(std::vector<int32_t>(same.c[1], same.c[1] + 256), Identity());
}

// The smallest component stays and the other two move away from it by f percent of their distance.
// With red smallest at 100 and f 120, 150 becomes 100 + 50 * 1.2 = 160 and 200 becomes 220. Blue
// as the smallest takes the weaker f 116 for the same saturation. A negative saturation pulls them
// in: at -50, 200 becomes 150.
TEST(RukColourAdjust, MixColourBySmallestComponent) {
  IdentityCurves k;
  const struct {
    int32_t sat, r, g, b, er, eg, eb;
  } cases[] = {
      {20, 100, 150, 200, 100, 160, 220},  // red smallest: f 120
      {20, 200, 150, 100, 216, 158, 100},  // blue smallest: f 116
      {20, 150, 100, 200, 160, 100, 220},  // green smallest
      {20, 90, 90, 90, 90, 90, 90},        // grey
      {50, 10, 200, 250, 10, 255, 255},    // capped
      {0, 10, 200, 250, 10, 200, 250},    {-50, 100, 150, 200, 100, 125, 150},
  };
  for (const auto& c : cases) {
    int32_t out[3];
    MixColour(c.sat, c.r, c.g, c.b, k.c, out);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{c.er, c.eg, c.eb}))
        << c.sat << " (" << c.r << ", " << c.g << ", " << c.b << ")";
  }
  k.c[1][150] = 7;  // the lookup follows the mix
  int32_t out[3];
  MixColour(0, 1, 150, 2, k.c, out);
  EXPECT_EQ(out[1], 7);
}

// The rows sit on both sides of the limits: 50 and -50 pass where 51 and -51 fail, and gamma 50
// and 300 pass where 40 and 301 fail. Mode 1 is mono: it refuses saturation and a channel offset
// but still takes gamma, brightness and contrast.
TEST(RukColourAdjust, RefusalsRecordTheirCodes) {
  const struct {
    RUK_COLOR_ADJ adjust;
    int32_t mode;
    uint32_t code;
  } cases[] = {
      {{-1, 51, 0, 0, 0, 0, 0}, 0, kRukErrAdjustRange},
      {{-1, 0, -51, 0, 0, 0, 0}, 0, kRukErrAdjustRange},
      {{-1, 0, 0, 0, 0, 0, 51}, 0, kRukErrAdjustRange},
      {{40, 0, 0, 0, 0, 0, 0}, 0, kRukErrAdjustGamma},
      {{301, 0, 0, 0, 0, 0, 0}, 0, kRukErrAdjustGamma},
      {{-1, 0, 0, 5, 0, 0, 0}, 1, kRukErrAdjustMono},
      {{-1, 0, 0, 0, 0, 1, 0}, 1, kRukErrAdjustMono},
      {{50, 50, -50, 50, -50, 50, -50}, 0, 0},
      {{300, 10, 10, 0, 0, 0, 0}, 1, 0},
      {{-1, 0, 0, 0, 0, 0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so that a code left by the previous row can't satisfy this one, and an
    // accepted row can show that it records none.
    SetErrorCode(0);
    EXPECT_EQ(CheckColourAdjust(&c.adjust, c.mode), c.code == 0 ? 0 : 1) << c.code;
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  SetErrorCode(0);
  EXPECT_EQ(CheckColourAdjust(nullptr, 0), 1);
}

// v(i, j, k) = 50 i + 20 j + 7 k on positions 0, 100, 255.
std::vector<uint8_t> LinearNodes() {
  std::vector<uint8_t> nodes;
  // The third index runs fastest, the layout that NodeOf reads back. The largest value is 100 + 40
  // + 14 = 154, so the cast to a byte loses nothing.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) nodes.push_back(static_cast<uint8_t>(50 * i + 20 * j + 7 * k));
    }
  }
  return nodes;
}

// For example (1, 2, 0) is entry (1 * 3 + 2) * 3 + 0 = 15, whose linear value is 90. It holds for
// a grid of three with one ink only.
uint8_t NodeOf(const std::vector<uint8_t>& nodes, int i, int j, int k) {
  return nodes[(i * 3 + j) * 3 + k];
}

TEST(RukColourAdjust, ResampleWorkedByHand) {
  const std::vector<uint8_t> old = LinearNodes();
  const int32_t positions[3] = {0, 100, 255};
  IdentityCurves k;
  // The fill 0xEE is 238, above the largest node value of 154, so an entry that was never written
  // can't pass for a result.
  std::vector<uint8_t> out(old.size(), 0xEE);
  ASSERT_EQ(ResampleColourTable(out.data(), old.data(), 20, k.c, positions, 3, 1), 0);
  // (100, 255, 0): blue smallest, to (116, 255, 0); fractions R 16, G 155,
  // B 0 of the red width 155; weights 139 on (1, 2, 0), 16 on (2, 2, 0).
  EXPECT_EQ(NodeOf(out, 1, 2, 0), (139 * 90 + 16 * 140) / 155);
  // (100, 0, 255): green smallest, to (120, 0, 255); weights 135 on
  // (1, 0, 2) and 20 on (2, 0, 2).
  EXPECT_EQ(NodeOf(out, 1, 0, 2), (135 * 64 + 20 * 114) / 155);
  // Corners with equal components are not moved by the mix. The second one also checks that
  // coordinate 255, the last position, yields the last node itself.
  EXPECT_EQ(NodeOf(out, 0, 0, 0), 0);
  EXPECT_EQ(NodeOf(out, 2, 2, 2), NodeOf(old, 2, 2, 2));

  // A green curve 50 below the identity: (255, 100, 100) mixes to
  // (255, 100, 100) and looks up (255, 50, 100). R 155 and B 155 tie, R
  // first; G 50 of a 100 cell is 77 of 155: weights 78 on (2, 0, 1) and 77
  // on (2, 1, 1).
  for (int32_t i = 0; i < 256; ++i) k.c[1][i] = std::max(i - 50, 0);
  ASSERT_EQ(ResampleColourTable(out.data(), old.data(), 20, k.c, positions, 3, 1), 0);
  EXPECT_EQ(NodeOf(out, 2, 1, 1), (78 * 107 + 77 * 127) / 155);
}

// Interpolation divides by the width of a cell, so a first cell of width 0 or a grid without cells
// has to be refused. A position also indexes a 256-entry curve, which 256 would overrun.
TEST(RukColourAdjust, ResampleRefusesCellsWithoutWidth) {
  const std::vector<uint8_t> old(27, 9);
  std::vector<uint8_t> out(27);
  IdentityCurves k;
  const struct {
    const char* what;
    int32_t positions[3];
    int32_t grid;
  } cases[] = {
      {"repeated first position", {0, 0, 255}, 3},
      {"grid of one", {0, 0, 0}, 1},
      {"position above 255", {0, 100, 256}, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResampleColourTable(out.data(), old.data(), 0, k.c, c.positions, c.grid, 1), 1)
        << c.what;
  }
  // Coordinates that the curves move outside the table.
  const int32_t short_axis[3] = {0, 100, 200};
  const int32_t raised_axis[3] = {10, 100, 255};
  EXPECT_EQ(ResampleColourTable(out.data(), old.data(), 0, k.c, short_axis, 3, 1), 0);
  EXPECT_EQ(ResampleColourTable(out.data(), old.data(), 0, k.c, raised_axis, 3, 1), 0);
  // The same axis passed above. Only the moved coordinate differs: 250 lies beyond the last
  // position 200, and 5 below lies before the first position 10.
  k.c[0][100] = 250;
  EXPECT_EQ(ResampleColourTable(out.data(), old.data(), 0, k.c, short_axis, 3, 1), 1);
  k.c[0][100] = 5;
  EXPECT_EQ(ResampleColourTable(out.data(), old.data(), 0, k.c, raised_axis, 3, 1), 1);
  // Put back to the identity, so that the next check depends on its positions alone.
  k.c[0][100] = 100;
  // A repeat inside the grid is never the cell of a coordinate.
  const int32_t inner[3] = {0, 255, 255};
  EXPECT_EQ(ResampleColourTable(out.data(), old.data(), 0, k.c, inner, 3, 1), 0);
}

TEST(RukColourAdjust, ResampleGreyAxisWorkedByHand) {
  const std::vector<uint32_t> old = {0, 10, 100, 110, 250, 200};
  const int32_t positions[3] = {0, 128, 255};
  IdentityCurves k;
  // Only the red curve is raised. It also sends 0 to 20, yet the first entry is expected
  // unchanged: the end entries are kept, not re-sampled.
  for (int32_t i = 0; i < 256; ++i) k.c[0][i] = std::min(i + 20, 255);
  std::vector<uint32_t> out(6, 0xDEAD);
  // Each entry holds two inks side by side. Coordinate 148 lies 20 into a cell 127 wide, which
  // leaves weight 107 on the middle entry: the first ink gives 15700 / 127 = 123, truncated.
  ASSERT_EQ(ResampleGreyAxis(out.data(), old.data(), k.c, positions, 3, 2), 0);
  // Middle entry at R(128) = 148, in the cell 128..255.
  EXPECT_EQ(out, (std::vector<uint32_t>{0, 10, (100 * 107 + 250 * 20) / 127,
                                        (110 * 107 + 200 * 20) / 127, 250, 200}));
  const int32_t repeated[3] = {0, 0, 255};
  EXPECT_EQ(ResampleGreyAxis(out.data(), old.data(), k.c, repeated, 3, 2), 1);
  EXPECT_EQ(ResampleGreyAxis(out.data(), old.data(), k.c, positions, 1, 2), 1);
}

class RukColourAdjustJob : public RukPoolTest {
 protected:
  // A pool copy of nodes in a three- or four-input grid record.
  LUT_GRID_RECORD Grid(const std::vector<uint8_t>& nodes, int32_t gridSize,
                       const std::vector<int32_t>& positions, int32_t inks, int32_t inputs) {
    LUT_GRID_RECORD g{};
    // The nodes must come from the pool, because ApplyColourAdjust gives the old block back to it
    // and puts a new one in its place.
    g.nodes = static_cast<uint8_t*>(PoolAlloc(pool_, nodes.size()));
    std::copy(nodes.begin(), nodes.end(), g.nodes);
    g.gridSize = gridSize;
    std::copy(positions.begin(), positions.end(), g.positions);
    g.inkCount = inks;
    g.inputCount = inputs;
    g.referenceGamma = 180;
    g.clearInk = -1;
    g.positionScale = 1024;
    return g;
  }
};

TEST_F(RukColourAdjustJob, NoAdjustmentReproducesARandomTable) {
  std::mt19937 rng(35);
  std::vector<uint8_t> nodes(7 * 7 * 7 * 5);
  for (uint8_t& b : nodes) b = static_cast<uint8_t>(rng());
  // The positions are uneven on purpose, with a cell only 1 wide between 40 and 41. Each node must
  // still land exactly on itself, with no rounding error in any of the five inks.
  LUT_GRID_RECORD g = Grid(nodes, 7, {0, 12, 40, 41, 130, 200, 255}, 5, 3);
  const uint8_t* before = g.nodes;
  // Counted with the grid's block already allocated, so an equal count afterwards means one block
  // was exchanged for another.
  const int64_t live = host_.live();
  const RUK_COLOR_ADJ none = NoAdjust();
  ASSERT_EQ(ApplyColourAdjust(&g, nullptr, &none, 0, pool_), 0);
  EXPECT_NE(g.nodes, before) << "replaced by a new block";
  EXPECT_EQ(std::vector<uint8_t>(g.nodes, g.nodes + nodes.size()), nodes);
  EXPECT_EQ(host_.live(), live) << "old data and work area given back";
}

TEST_F(RukColourAdjustJob, GreyAxisFollowsTheGridsAdjustment) {
  LUT_GRID_RECORD g = Grid(LinearNodes(), 3, {0, 100, 255}, 1, 3);
  std::vector<uint32_t> values = {0, 100, 250};
  GREY_AXIS_TABLE axis{};
  axis.values = static_cast<uint32_t*>(PoolAlloc(pool_, values.size() * 4));
  std::copy(values.begin(), values.end(), axis.values);
  axis.entryCount = 3;
  axis.positions[0] = 0;
  axis.positions[1] = 128;
  axis.positions[2] = 255;
  axis.inkCount = 1;
  axis.referenceGamma = 100;
  // Brightness 20 alone: the common curve's entries 126..130 are 157, 158,
  // 160, 161, 162; smoothing in place makes entry 128 (158 + 160 + 161) / 3 =
  // 159 after entry 127 became (156 + 158 + 160) / 3 = 158.
  RUK_COLOR_ADJ adjust = NoAdjust();
  adjust.brightness = 20;
  ASSERT_EQ(ApplyColourAdjust(&g, &axis, &adjust, 0, pool_), 0);
  EXPECT_EQ(axis.values[0], 0u);
  // The smoothed curve sends 128 to 159, which is 31 into the cell 128..255. That leaves weight 96
  // on the middle entry: 17350 / 127 = 136, truncated.
  EXPECT_EQ(axis.values[1], (100u * 96 + 250 * 31) / 127);
  EXPECT_EQ(axis.values[2], 250u);
}

TEST_F(RukColourAdjustJob, TablesLeftAloneOrRefused) {
  // Four inputs: nothing changes, not even under an adjustment.
  const std::vector<uint8_t> four(16, 77);
  LUT_GRID_RECORD g4 = Grid(four, 2, {0, 255}, 1, 4);
  const uint8_t* before = g4.nodes;
  RUK_COLOR_ADJ adjust = NoAdjust();
  adjust.brightness = 20;
  EXPECT_EQ(ApplyColourAdjust(&g4, nullptr, &adjust, 0, pool_), 0);
  EXPECT_EQ(g4.nodes, before);
  EXPECT_EQ(std::vector<uint8_t>(g4.nodes, g4.nodes + 16), four);

  // Taken before the loop. Each case frees its own grid at the end, so the count starts from the
  // same value every time.
  const int64_t live = host_.live();
  const std::vector<uint8_t> nodes(27, 5);
  const struct {
    const char* what;
    std::vector<int32_t> positions;
    int32_t grid;
    RUK_COLOR_ADJ adjust;
    int32_t mode;
  } cases[] = {
      {"zero-width first cell", {0, 0, 255}, 3, NoAdjust(), 0},
      {"grid of one", {0}, 1, NoAdjust(), 0},
      {"brightness 51", {0, 100, 255}, 3, {-1, 51, 0, 0, 0, 0, 0}, 0},
      {"mono with saturation", {0, 100, 255}, 3, {-1, 0, 0, 10, 0, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    LUT_GRID_RECORD g = Grid(nodes, c.grid, c.positions, 1, 3);
    const uint8_t* data = g.nodes;
    EXPECT_EQ(ApplyColourAdjust(&g, nullptr, &c.adjust, c.mode, pool_), 1) << c.what;
    EXPECT_EQ(g.nodes, data) << c.what;
    EXPECT_EQ(host_.live(), live + 1) << c.what << ": only the grid's own block is left";
    PoolFree(pool_, data);
  }

  // An exhausted pool refuses and keeps the table.
  LUT_GRID_RECORD g = Grid(nodes, 3, {0, 100, 255}, 1, 3);
  const uint8_t* data = g.nodes;
  // Makes the first and then the second allocation of the call fail. The same grid serves both
  // passes, which works only because a refusal leaves its nodes pointer alone.
  for (int64_t n = 1; n <= 2; ++n) {
    host_.FailAllocation(n);
    EXPECT_EQ(ApplyColourAdjust(&g, nullptr, &adjust, 0, pool_), 1) << "allocation " << n;
    EXPECT_EQ(g.nodes, data);
  }
  host_.FailAllocation(0);
}

}  // namespace
}  // namespace vorn::testing
