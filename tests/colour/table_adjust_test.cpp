// Corrections of sampled tables on small tables worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/table_adjust.h"
#include "halftone/colour/tables/table_entries.h"

namespace vorn::colour {
namespace {

// A CMM_LUT over caller-owned values.
struct Table {
  std::vector<int32_t> sizes;
  std::vector<int32_t> values;
  CMM_LUT t{};
  Table(uint32_t in, uint32_t out, std::vector<int32_t> s, int32_t outputs, std::vector<int32_t> v)
      : sizes(std::move(s)), values(std::move(v)) {
    t.inSpace = in;
    t.outSpace = out;
    t.dataType = kCmmData32;
    t.inputChannels = static_cast<int32_t>(sizes.size());
    t.gridSizes = sizes.data();
    t.valueBits = 16;
    t.outputChannels = outputs;
    t.clutData = values.data();
  }
  const int32_t* node(int64_t n) const { return values.data() + n * t.outputChannels; }
};

TEST(TableAdjust, XyzToLabOfWhiteAndBlack) {
  std::vector<int32_t> v(16 * 3, 0);
  v[0] = 31593;
  v[1] = 32767;
  v[2] = 27029;
  Table lab(kSpaceCmyk, kSpaceXyz, {2, 2, 2, 2}, 3, v);
  ASSERT_EQ(ConvertLutXyzToLab(&lab.t, 4), kCmmOk);
  EXPECT_EQ(lab.t.outSpace, kSpaceLab);
  EXPECT_EQ(std::vector<int32_t>(lab.node(0), lab.node(1)), (std::vector<int32_t>{65535, 32767, 32768}));
  EXPECT_EQ(std::vector<int32_t>(lab.node(1), lab.node(2)), (std::vector<int32_t>{0, 32767, 32767}));
  // A table that is Lab already is left alone.
  Table done(kSpaceCmyk, kSpaceLab, {2, 2, 2, 2}, 3, v);
  ASSERT_EQ(ConvertLutXyzToLab(&done.t, 4), kCmmOk);
  EXPECT_EQ(done.values, v);
}

TEST(TableAdjust, ResampleLut17KeepsTheCorners) {
  std::vector<int32_t> v;
  for (int c = 0; c < 9; ++c)
    for (int m = 0; m < 9; ++m)
      for (int y = 0; y < 9; ++y)
        for (int k = 0; k < 9; ++k)
          for (int o = 0; o < 4; ++o) v.push_back(c * 1000 + m * 300 + y * 50 + k * 7 + o);
  Table t(kSpaceCmyk, kSpaceCmyk, {9, 9, 9, 9}, 4, v);
  ASSERT_EQ(ResampleLut17(&t.t), kCmmOk);
  ASSERT_NE(t.t.dataHandle, nullptr);
  EXPECT_EQ(t.t.gridSizes[3], 17);
  const auto* r = static_cast<const int32_t*>(t.t.clutData);
  const int64_t far = (((16 * 17 + 16) * 17 + 16) * 17 + 16) * 4;
  for (int o = 0; o < 4; ++o) {
    EXPECT_EQ(r[o], o);
    EXPECT_EQ(r[far + o], 8 * 1357 + o);                  // node (8, 8, 8, 8) of the 9-point table
    EXPECT_EQ(r[2 * 17 * 17 * 17 * 4 + o], 1000 + o);     // node (2, 0, 0, 0) is node (1, 0, 0, 0)
  }
  FreeLut(&t.t);
  // Another size is refused with the table as it was.
  Table other(kSpaceCmyk, kSpaceCmyk, {5, 5, 5, 5}, 4, std::vector<int32_t>(625 * 4, 1));
  EXPECT_EQ(ResampleLut17(&other.t), kCmmErrArgument);
  EXPECT_EQ(other.t.clutData, other.values.data());
}

// A link of two columns (C = M = 0, Y = 0 and 1) of three K points: column
// (0, 0, 1) is reworked, the paper column is not.
std::vector<int32_t> Link(std::vector<int32_t> c, std::vector<int32_t> my, std::vector<int32_t> k) {
  std::vector<int32_t> v;
  for (int i = 0; i < 3; ++i) v.insert(v.end(), {0, 0, 0, 1000 * i});
  for (int i = 0; i < 3; ++i) v.insert(v.end(), {c[i], my[i], my[i], k[i]});
  return v;
}

TEST(TableAdjust, LimitCmykTableInk) {
  struct Case {
    const char* what;
    std::vector<int32_t> c, my, k;
    int32_t limit;
    std::vector<int32_t> k1, k2;  // nodes (0, 0, 1, 1) and (0, 0, 1, 2) after the call
  };
  const int32_t none = 1 << 30;
  const Case cases[] = {
      // K / k never exceeds 768: k0 = 2, slope 500, so K at k = 1 becomes 500
      // (dK = 400). The average ratio is -1 (C falls by 8 per 4 of K, over
      // two columns): C gains trunc(400 - 0.5).
      {"ratio rule, linear black", {10000, 10000, 8000}, {10000, 10000, 8000}, {0, 100, 1000}, none,
       {10399, 10399, 10399, 500}, {8000, 8000, 8000, 1000}},
      // C rises by 8 per 4 of K: ratio +1, and 400 > C = 100, so every ink
      // loses min(C, M, Y) = 100.
      {"min rule", {100, 100, 2100}, {10000, 10000, 8000}, {0, 100, 1000}, none, {0, 9900, 9900, 500},
       {2100, 8000, 8000, 1000}},
      // A total at the limit is kept; the node above it is scaled.
      {"total at the limit", {10000, 10000, 8000}, {10000, 10000, 8000}, {0, 100, 1000}, 25000,
       {8201, 8201, 8201, 394}, {8000, 8000, 8000, 1000}},
      {"total one above", {10000, 10000, 8000}, {10000, 10000, 8000}, {0, 100, 1000}, 24999,
       {8201, 8201, 8201, 394}, {7999, 7999, 7999, 999}},
  };
  for (const Case& c : cases) {
    Table link(kSpaceCmyk, kSpaceCmyk, {1, 1, 2, 3}, 4, Link(c.c, c.my, c.k));
    Table lab(kSpaceCmyk, kSpaceLab, {2, 2, 2, 2}, 3, std::vector<int32_t>(48, 0));
    const int32_t maxInk[5] = {0, 0, 0, 0, c.limit};
    ASSERT_EQ(AdjustCmykLinkLut(kLinkLimitInk, &lab.t, &link.t, maxInk, 4), kCmmOk) << c.what;
    EXPECT_EQ(std::vector<int32_t>(link.node(4), link.node(5)), c.k1) << c.what;
    EXPECT_EQ(std::vector<int32_t>(link.node(5), link.node(6)), c.k2) << c.what;
    EXPECT_EQ(link.node(2)[3], 2000) << c.what;  // the paper column keeps its black
  }
}

TEST(TableAdjust, LinkEntriesRefuse) {
  std::vector<int32_t> v(17 * 17 * 17 * 17 * 4, 7);
  Table link17(kSpaceCmyk, kSpaceCmyk, {17, 17, 17, 17}, 4, v);
  Table lab(kSpaceCmyk, kSpaceLab, {2, 2, 2, 2}, 3, std::vector<int32_t>(48, 0));
  Table rgb(kSpaceRgb, kSpaceLab, {2, 2, 2, 2}, 3, std::vector<int32_t>(48, 0));
  const int32_t maxInk[5] = {};
  // Modes 0 and 2 need 9 points per input; the table stays as it was.
  EXPECT_EQ(AdjustCmykLinkLut(kLinkKeepBlack, &lab.t, &link17.t, maxInk, 4), kCmmErrArgument);
  EXPECT_EQ(AdjustCmykLinkLut(kLinkBlackOnly, &lab.t, &link17.t, maxInk, 4), kCmmErrArgument);
  EXPECT_EQ(link17.values, v);
  EXPECT_EQ(AdjustCmykLinkLut(3, &lab.t, &link17.t, maxInk, 4), kCmmErrArgument);
  EXPECT_EQ(AdjustCmykLinkLut(kLinkLimitInk, &rgb.t, &link17.t, maxInk, 4), kCmmErrArgument);
  EXPECT_EQ(AdjustCmykLinkAxes(16, &rgb.t, &link17.t, 4), kCmmErrArgument);
  EXPECT_EQ(link17.values, v);
}

TEST(TableAdjust, FindMaxInkNodeSearchesBackwards) {
  // CMY to CMYK on 2 points: the darkest node is (1, 1, 0) with 3 x 20000.
  std::vector<int32_t> nodes(8 * 4, 0);
  const int32_t sizes[3] = {2, 2, 2};
  for (int n = 0; n < 8; ++n) nodes[n * 4] = 1000 * n;
  nodes[6 * 4 + 1] = nodes[6 * 4 + 2] = 20000;
  nodes[7 * 4 + 1] = 9000;  // total 16000 < 46000
  CMM_STEP grid{};
  grid.type = kStepGrid;
  grid.inSpace = 7;
  grid.outSpace = kSpaceCmyk;
  grid.grid = {kCmmData32, 3, const_cast<int32_t*>(sizes), 16, 4, nullptr, nodes.data()};
  CMM_STEP curve{};
  curve.type = kStepCurves;
  curve.inSpace = curve.outSpace = kSpaceCmyk;
  std::vector<CMM_STEP> steps{grid, curve};
  CMM_STEP_LIST list{2, steps.data()};
  int32_t result[5];
  ASSERT_EQ(GetMaxInkNode(&list, result), kCmmOk);
  EXPECT_EQ(std::vector<int32_t>(result, result + 5), (std::vector<int32_t>{6000, 20000, 20000, 0, 46000}));
  // No grid step, or one that is not three inputs to four 32-bit outputs.
  CMM_STEP_LIST curvesOnly{1, &steps[1]};
  EXPECT_EQ(FindMaxInkNode(&curvesOnly, result), kCmmErrArgument);
  steps[0].grid.dataType = kCmmData16;
  EXPECT_EQ(FindMaxInkNode(&list, result), kCmmErrArgument);
  EXPECT_EQ(result[4], 0);
}

TEST(TableAdjust, BalanceGreyAxisQuantisesANeutralDiagonal) {
  const CMM_RATIONAL one{1, 1};
  CMM_STEP s{};
  s.type = kStepScale;
  s.inSpace = s.outSpace = kSpaceRgb;
  s.scale[0] = s.scale[1] = s.scale[2] = one;
  CMM_STEP_LIST list{1, &s};
  const int32_t sizes[3] = {5, 5, 5};
  const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, sizes, nullptr};
  CMM_LUT lut{};
  ASSERT_EQ(CmmSampleTable(&spec, &list, kSampleBalanceGrey, &lut, 0), kCmmOk);
  const auto* v = static_cast<const int32_t*>(lut.clutData);
  // Node (1, 1, 1) holds 16384 (8-bit 64); (4, 4, 4) the full 255 as 0xFFFF;
  // (1, 0, 0) of the first cell (16384, 0, 0).
  const int64_t n111 = (25 + 5 + 1) * 3;
  const int64_t n444 = (4 * 25 + 4 * 5 + 4) * 3;
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(v[n111 + c], 16384);
    EXPECT_EQ(v[n444 + c], 0xFFFF);
  }
  EXPECT_EQ(v[25 * 3], 16384);
  EXPECT_EQ(v[25 * 3 + 1], 0);
  FreeLut(&lut);
}

}  // namespace
}  // namespace vorn::colour
