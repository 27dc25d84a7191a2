// Cell geometry of the inverse table search on hand-made tetrahedra, and the
// black regeneration and primary correction of a CMYK link on a real link
// (ps_cmyk to default_cmyk) with its destination model, both sampled by
// Little CMS 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/tables/cell_geometry.h"
#include "halftone/colour/tables/cmyk_regeneration.h"
#include "halftone/colour/tables/table_adjust.h"
#include "halftone/colour/tables/table_entries.h"
#include "tests/colour/cmyk_link_oracle.h"

namespace vorn::colour {
namespace {

using testing::CmykLinkFixture;
using testing::OwnedLut;

CMM_TRIPLE T(int32_t x, int32_t y, int32_t z) { return {{x, y, z}}; }

// ---- Cell geometry ------------------------------------------------------------

TEST(CellGeometry, PointAtAVertexCarriesTheWholeVolume) {
  // Apex P0 over the right triangle P1 P2 P3 of legs 4096 in z = 0: twelve
  // times the volume on lengths scaled by 1/256 is 2 x 4096^3 / 65536.
  const CMM_TRIPLE p0 = T(0, 0, 4096), p1 = T(0, 0, 0), p2 = T(4096, 0, 0), p3 = T(0, 4096, 0);
  CMM_CONTAINMENT r{};
  EXPECT_EQ(PointInTetrahedron(p0, p0, p1, p2, p3, &r), 1);
  EXPECT_EQ(r.weights[0], 2097152u);
  EXPECT_EQ(r.weights[1], 0u);
  EXPECT_EQ(r.weights[2], 0u);
  EXPECT_EQ(r.weights[3], 0u);
  EXPECT_EQ(r.sum, 2097152u);
  EXPECT_EQ(r.volume, 2097153u);
  // The centroid is inside; a point across face P1 P2 P3 is not.
  EXPECT_EQ(PointInTetrahedron(T(1024, 1024, 1024), p0, p1, p2, p3, &r), 1);
  EXPECT_EQ(PointInTetrahedron(T(1024, 1024, -200), p0, p1, p2, p3, &r), 0);
}

TEST(CellGeometry, FlatAndDegenerateTetrahedraHoldNothing) {
  // Four points of the plane z = 0, no three on a line: h = 0, V = 1.
  const CMM_TRIPLE q0 = T(0, 0, 0), q1 = T(4096, 0, 0), q2 = T(0, 4096, 0), q3 = T(4096, 4096, 0);
  CMM_CONTAINMENT r{};
  EXPECT_EQ(PointInTetrahedron(T(1000, 1000, 1000), q0, q1, q2, q3, &r), 0);
  EXPECT_EQ(r.volume, 1u);
  EXPECT_GT(r.sum, 1u);
  EXPECT_EQ(PointInTetrahedron(T(1000, 1000, 0), q0, q1, q2, q3, &r), 0);
  EXPECT_EQ(r.sum, 2u);  // 0 becomes V + 1
  EXPECT_EQ(r.volume, 1u);
  // Two equal vertices: refused by the distinctness test itself, whatever
  // the sums (a zero volume leaves V = 1, which no non-zero sum fits).
  EXPECT_EQ(PointInTetrahedron(q1, q0, q0, q1, T(0, 0, 4096), &r), 0);
  EXPECT_EQ(CornersDistinct4(q0, q1, q2, q0), 0);
  EXPECT_EQ(CornersDistinct4(q0, q1, q2, q3), 1);
  CMM_TRIPLE cell[8];
  CellCornerInputs(17, 0, 0, 0, cell);
  EXPECT_EQ(CornersDistinct8(cell), 1);
  cell[6] = cell[3];
  EXPECT_EQ(CornersDistinct8(cell), 0);
}

TEST(CellGeometry, FarPointBeyond32BitsIsOutside) {
  // A thin tetrahedron (V = 33553409) and a point far off it: the
  // sub-volumes add up to 8590196720, which modulo 2^32 (262128) would fit V.
  CMM_CONTAINMENT r{};
  const CMM_TRIPLE p0 = T(0, 0, 0), p1 = T(65535, 0, 0), p2 = T(0, 65535, 0), p3 = T(0, 0, 256);
  EXPECT_EQ(PointInTetrahedron(T(65535, 65535, 32386), p0, p1, p2, p3, &r), 0);
  EXPECT_EQ(r.volume, 33553409u);
  EXPECT_EQ(r.sum, 8590196720u);
  EXPECT_LE(static_cast<uint32_t>(r.sum), r.volume);
  // Further out a single sub-volume passes 2^32.
  EXPECT_EQ(PointInTetrahedron(T(65535, 65535, 65535), p0, p1, p2, p3, &r), 0);
  EXPECT_GT(r.weights[3], uint64_t{1} << 32);
}

TEST(CellGeometry, CornerInputsAndGathering) {
  struct Case {
    int32_t g;
    std::vector<int32_t> coordinates;  // of n = 0, 1, ...
  };
  const Case cases[] = {
      {5, {0, 16384, 32768, 49151, 65535}},
      {9, {0, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65536}},
      {17, {0, 4096, 8192, 12288, 16384, 20480, 24576, 28672, 32768, 36864, 40960, 45056, 49152, 53248, 57344, 61440,
            65536}},
  };
  for (const Case& c : cases) {
    for (int32_t n = 0; n + 1 < c.g; ++n) {
      CMM_TRIPLE corners[8];
      CellCornerInputs(c.g, n, 0, n, corners);
      EXPECT_EQ(corners[0].v[0], c.coordinates[n]) << c.g;
      EXPECT_EQ(corners[5].v[0], c.coordinates[n + 1]) << c.g;  // bit 0: input 0 steps
      EXPECT_EQ(corners[5].v[1], 0) << c.g;
      EXPECT_EQ(corners[5].v[2], c.coordinates[n + 1]) << c.g;  // bit 2: input 2 steps
      EXPECT_EQ(corners[2].v[1], c.coordinates[1]) << c.g;      // bit 1: input 1 steps
    }
  }
  // Nodes labelled (i, j, k): corner a + 2b + 4c of cell (1, 0, 2) is node
  // (1 + a, b, 2 + c) in both block forms.
  CMM_TRIPLE five[125];
  const CMM_TRIPLE* rows[25];
  CMM_TRIPLE three[27];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      rows[i * 5 + j] = five + (i * 5 + j) * 5;
      for (int k = 0; k < 5; ++k) five[(i * 5 + j) * 5 + k] = T(i, j, k);
    }
  for (int n = 0; n < 27; ++n) three[n] = T(n / 9, n / 3 % 3, n % 3);
  CMM_TRIPLE a[8], b[8];
  GatherCellCorners5(1, 0, 2, rows, a);
  GatherCellCorners3(1, 0, 1, three, b);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(a[c].v[0], 1 + (c & 1));
    EXPECT_EQ(a[c].v[1], (c >> 1) & 1);
    EXPECT_EQ(a[c].v[2], 2 + ((c >> 2) & 1));
    EXPECT_EQ(b[c].v[0], 1 + (c & 1));
    EXPECT_EQ(b[c].v[2], 1 + ((c >> 2) & 1));
  }
}

// ---- Regeneration on the real link ----------------------------------------------

const CmykLinkFixture& Fixture() {
  static const CmykLinkFixture f = testing::LoadCmykLinkFixture();
  return f;
}

#define REQUIRE_FIXTURE()                                                        \
  if (!Fixture().ok) GTEST_SKIP() << "ps_cmyk.icc or default_cmyk.icc is not installed"

int64_t Node9(int c, int m, int y, int k) { return ((int64_t{c} * 9 + m) * 9 + y) * 9 + k; }

// The link after the black ramps and the regeneration, once for all tests.
struct Regenerated {
  OwnedLut before;  // after the ramps
  OwnedLut after;
  int32_t rc;
};
const Regenerated& RegeneratedLink() {
  static const Regenerated r = [] {
    Regenerated x{Fixture().Link(), Fixture().Link(), 0};
    OwnedLut model = Fixture().Model();
    BuildBlackRamps(&model.lut, &x.before.lut);
    BuildBlackRamps(&model.lut, &x.after.lut);
    x.rc = CmmRegenerateBlack(&model.lut, &x.after.lut, Fixture().maxInk);
    return x;
  }();
  return r;
}

TEST(CmykRegeneration, PaperPlaneLosesItsBlackAndFarNodesKeepTheirs) {
  REQUIRE_FIXTURE();
  const Regenerated& r = RegeneratedLink();
  ASSERT_EQ(r.rc, kCmmOk);
  int far = 0;
  for (int c = 0; c < 9; ++c)
    for (int m = 0; m < 9; ++m)
      for (int y = 0; y < 9; ++y) {
        if (c + m + y != 0) {
          EXPECT_EQ(r.after.node(Node9(c, m, y, 0))[3], 0) << c << m << y;
        }
        if (std::sqrt(double(c * c + m * m + y * y)) <= 7.9) continue;
        for (int k = 1; k < 9; ++k, ++far)
          for (int o = 0; o < 4; ++o)
            EXPECT_EQ(r.after.node(Node9(c, m, y, k))[o], r.before.node(Node9(c, m, y, k))[o]) << c << m << y << k;
      }
  EXPECT_GT(far, 0);
}

TEST(CmykRegeneration, NodeOneStepFromWhiteTakesTheRampBlack) {
  REQUIRE_FIXTURE();
  const Regenerated& r = RegeneratedLink();
  OwnedLut model = Fixture().Model();
  CMM_CLUT_INDEX index;
  ASSERT_EQ(CmmModelIndex(&model.lut, &index), kCmmOk);
  std::vector<int32_t> lab(kLabModelValues);
  CmmFillLabModel(&index, lab.data());
  const double w = 1.0 / (1.0 + std::exp(3.0));
  int hits = 0;
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 1; k < 9; ++k) {
      const int i[3] = {axis == 0, axis == 1, axis == 2};
      const int32_t* o = r.before.node(Node9(i[0], i[1], i[2], k));
      const double kNew = w * o[3] + (1 - w) * r.before.node(Node9(0, 0, 0, k))[3];
      const int32_t k0 = static_cast<int32_t>(kNew / 4096);
      const uint32_t in[4] = {uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), uint32_t(o[3])};
      int32_t target[3];
      ClutInterp4to3Fixed(&index, in, target);
      int32_t cmy[3];
      if (CmmInvertLabAtBlack(lab.data(), (kNew - k0 * 4096.0) / 4096, k0, Fixture().maxInk, int32_t(kNew),
                              &model.lut, target, cmy) != 1)
        continue;
      ++hits;
      const int32_t* n = r.after.node(Node9(i[0], i[1], i[2], k));
      EXPECT_EQ(n[3], static_cast<int32_t>(kNew)) << axis << k;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(n[c], cmy[c]) << axis << k;
    }
  EXPECT_GT(hits, 0);
}

TEST(CmykRegeneration, SeventeenPointLinkWorksOnEverySecondNode) {
  REQUIRE_FIXTURE();
  // The 9-point link after its ramps, resampled: its even nodes are the
  // 9-point nodes, so with s = 2 they regenerate as the 9-point link did and
  // the odd nodes stay.
  OwnedLut model = Fixture().Model();
  OwnedLut link = Fixture().Link();
  ASSERT_EQ(BuildBlackRamps(&model.lut, &link.lut), kCmmOk);
  ASSERT_EQ(ResampleLut17(&link.lut), kCmmOk);
  auto* v = static_cast<int32_t*>(link.lut.clutData);
  const std::vector<int32_t> was(v, v + 17 * 17 * 17 * 17 * 4);
  ASSERT_EQ(CmmRegenerateBlack(&model.lut, &link.lut, Fixture().maxInk), kCmmOk);
  const Regenerated& r = RegeneratedLink();
  for (int64_t n = 0; n < 17 * 17 * 17 * 17; ++n) {
    const int i[4] = {int(n / 4913), int(n / 289 % 17), int(n / 17 % 17), int(n % 17)};
    const bool even = i[0] % 2 == 0 && i[1] % 2 == 0 && i[2] % 2 == 0 && i[3] % 2 == 0;
    const int32_t* want = even ? r.after.node(Node9(i[0] / 2, i[1] / 2, i[2] / 2, i[3] / 2)) : &was[n * 4];
    for (int o = 0; o < 4; ++o) ASSERT_EQ(v[n * 4 + o], want[o]) << n;
  }
  for (int ramp = 0; ramp < kCmmBlackRamps; ++ramp)
    for (int k = 0; k < kCmmBlackRampSteps; ++k)
      for (int o = 0; o < 4; ++o) EXPECT_EQ(link.lut.blackRamps[ramp][k][o], r.after.lut.blackRamps[ramp][k][o]);
  FreeLut(&link.lut);
}

TEST(CmykRegeneration, AdjustedLinkIsResampledUnderTheInkLimit) {
  REQUIRE_FIXTURE();
  OwnedLut link = Fixture().Link();
  OwnedLut model = Fixture().Model();
  const int32_t* maxInk = Fixture().maxInk;
  ASSERT_EQ(AdjustCmykLinkLut(kLinkKeepBlack, &model.lut, &link.lut, maxInk, 4), kCmmOk);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(link.lut.gridSizes[i], 17);
  const auto* v = static_cast<const int32_t*>(link.lut.clutData);
  // Every second node is the regenerated 9-point node after the ink limit.
  const Regenerated& r = RegeneratedLink();
  for (int c = 0; c < 9; ++c)
    for (int m = 0; m < 9; ++m)
      for (int y = 0; y < 9; ++y)
        for (int k = 0; k < 9; ++k) {
          const int32_t* want = r.after.node(Node9(c, m, y, k));
          const int64_t sum = int64_t{want[0]} + want[1] + want[2] + want[3];
          const int32_t* got = v + ((((2 * c) * 17 + 2 * m) * 17 + 2 * y) * 17 + 2 * k) * 4;
          for (int o = 0; o < 4; ++o) {
            const int32_t limited = sum > maxInk[4] ? int32_t(want[o] * (double(maxInk[4]) / double(sum))) : want[o];
            ASSERT_EQ(got[o], limited) << c << m << y << k;
          }
        }
  for (int64_t n = 0; n < 17 * 17 * 17 * 17; ++n) {
    const int64_t sum = int64_t{v[n * 4]} + v[n * 4 + 1] + v[n * 4 + 2] + v[n * 4 + 3];
    ASSERT_LE(sum, maxInk[4] + 2) << n;
  }
  FreeLut(&link.lut);
}

TEST(CmykRegeneration, RefusesLinksOfOtherSizes) {
  OwnedLut model;
  model.sizes = {17, 17, 17, 17};
  model.values.assign(kLabModelValues, 30000);
  model.Bind(kSpaceLab, 3);
  const int32_t maxInk[5] = {0, 0, 0, 0, 4 * 65535};
  for (int32_t g : {8, 17}) {
    OwnedLut link;
    link.sizes = {g, g, g, g};
    link.values.assign(size_t(g) * g * g * g * 4, 1000);
    link.Bind(kSpaceCmyk, 4);
    const std::vector<int32_t> was = link.values;
    // The regeneration needs 9 sub-grid points per input; the whole rework
    // 9 points exactly.
    if (g < 9) {
      EXPECT_EQ(CmmRegenerateBlack(&model.lut, &link.lut, maxInk), kCmmErrArgument);
    }
    EXPECT_EQ(link.values, was);
    EXPECT_EQ(CmmAdjustCmykTable(&model.lut, &link.lut, maxInk), kCmmErrArgument) << g;
    EXPECT_EQ(link.values, was);
  }
}

// ---- Inversion at a black level -------------------------------------------------

TEST(CmykRegeneration, InversionInsideAKnownTetrahedron) {
  REQUIRE_FIXTURE();
  OwnedLut model = Fixture().Model();
  CMM_CLUT_INDEX index;
  ASSERT_EQ(CmmModelIndex(&model.lut, &index), kCmmOk);
  std::vector<int32_t> lab(kLabModelValues);
  CmmFillLabModel(&index, lab.data());
  const int32_t noLimit[5] = {0, 0, 0, 0, 1 << 30};
  struct Case {
    int c, m, y;  // the cell's first node
    int k0;
    double f;
    int tet[4];
    double w[4];
  };
  const Case cases[] = {
      {6, 6, 6, 3, 0.5, {0, 1, 3, 7}, {0.4, 0.2, 0.2, 0.2}},
      {2, 9, 4, 0, 0.0, {0, 4, 6, 7}, {0.1, 0.3, 0.3, 0.3}},
      {10, 3, 5, 4, 0.25, {0, 2, 3, 7}, {0.25, 0.25, 0.25, 0.25}},
      {1, 1, 1, 1, 0.75, {0, 2, 6, 7}, {0.3, 0.3, 0.2, 0.2}},
  };
  for (const Case& cs : cases) {
    const int64_t f15 = static_cast<int64_t>(cs.f * 32768);
    double target[3] = {0, 0, 0}, inks[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const int corner = cs.tet[i];
      const int n[3] = {cs.c + (corner & 1), cs.m + (corner >> 1 & 1), cs.y + (corner >> 2 & 1)};
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t at = (((int64_t{n[0]} * 17 + n[1]) * 17 + n[2]) * 17 + cs.k0) * 3 + ch;
        const int64_t low = model.values[at], high = model.values[at + 3];
        target[ch] += cs.w[i] * double((high * f15 + 0x4000 + low * (0x8000 - f15)) >> 15);
        inks[ch] += cs.w[i] * n[ch] * 4096;
      }
    }
    const int32_t t[3] = {int32_t(target[0] + 0.5), int32_t(target[1] + 0.5), int32_t(target[2] + 0.5)};
    const int32_t kt = static_cast<int32_t>((cs.k0 + cs.f) * 4096);
    int32_t cmy[3];
    EXPECT_EQ(CmmInvertLabAtBlack(lab.data(), cs.f, cs.k0, noLimit, kt, &model.lut, t, cmy), 1) << cs.c;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(cmy[ch], inks[ch], 2.0) << cs.c << " " << ch;
  }

  // The paper's lightness with more red than any ink can give: no
  // tetrahedron holds it, and the closest approximation stays in the light
  // cells next to the paper.
  const int32_t red[3] = {lab[0], lab[1] + 3000, lab[2]};
  int32_t cmy[3];
  EXPECT_EQ(CmmInvertLabAtBlack(lab.data(), 0, 0, noLimit, 0, &model.lut, red, cmy), 0);
  for (int ch = 0; ch < 3; ++ch) EXPECT_LE(cmy[ch], 8192) << ch;
}

// ---- Primary ramps ----------------------------------------------------------------

// A 9-point link whose cyan ramp ends at end; other nodes hold fixed values.
OwnedLut MadeLink(int32_t end) {
  OwnedLut t;
  t.sizes = {9, 9, 9, 9};
  t.values.assign(9 * 9 * 9 * 9 * 4, 0);
  for (int64_t n = 0; n < 9 * 9 * 9 * 9; ++n) {
    t.values[n * 4] = 40001;
    t.values[n * 4 + 1] = 20001;
    t.values[n * 4 + 2] = 1001;
    t.values[n * 4 + 3] = 4003;
  }
  for (int i = 0; i < 9; ++i) {
    int32_t* v = &t.values[Node9(i, 0, 0, 0) * 4];
    v[0] = i == 8 ? end : 30001;
    v[1] = 500;
  }
  t.Bind(kSpaceCmyk, 4);
  return t;
}

TEST(PrimaryCorrection, CyanRampRaisedAndPurified) {
  struct Case {
    int32_t end;
    int32_t ramp;     // C of node (4, 0, 0, 0), from 30001
    int32_t blended;  // C of node (2, 1, 0, 0), from 40001 with t = 0.75
  };
  // 95 %: gain 65535 / 62258, so 30001 x 1.0526... = 31580.1 and e/4 of
  // 0.05264 gives 40527.4. 80 %: the gain stops at 1.1 (e = 0.1).
  const Case cases[] = {{62258, 31580, 40527}, {52428, 33001, 41001}};
  for (const Case& c : cases) {
    OwnedLut link = MadeLink(c.end);
    ASSERT_EQ(CmmPurifyPrimaryRamp(0, &link.lut), kCmmOk);
    const int32_t* end = link.node(Node9(8, 0, 0, 0));
    EXPECT_GE(end[0], c.end == 62258 ? 65534 : 57670) << c.end;  // 52428 x 1.1 = 57670.6
    EXPECT_LE(end[0], 65535);
    EXPECT_EQ(link.node(Node9(4, 0, 0, 0))[0], c.ramp) << c.end;
    EXPECT_EQ(link.node(Node9(0, 0, 0, 0))[0], 0);
    for (int i = 0; i < 9; ++i)
      for (int o = 1; o < 4; ++o) EXPECT_EQ(link.node(Node9(i, 0, 0, 0))[o], 0) << i;
    const int32_t* b = link.node(Node9(2, 1, 0, 0));
    EXPECT_EQ(b[0], c.blended) << c.end;
    EXPECT_EQ(b[1], 15000);  // 20001 x 0.75
    EXPECT_EQ(b[2], 750);
    EXPECT_EQ(b[3], 3002);
    // Node (2, 3, 0, 0) lies beyond R = 2 and is left alone.
    EXPECT_EQ(link.node(Node9(2, 3, 0, 0))[1], 20001);
  }
  OwnedLut link = MadeLink(40000);
  EXPECT_EQ(CmmPurifyPrimaryRamp(4, &link.lut), kCmmErrArgument);
}

TEST(PrimaryCorrection, FlagsPurifyEveryPrimaryAxisOfTheRealLink) {
  REQUIRE_FIXTURE();
  OwnedLut link = Fixture().Link();
  OwnedLut model = Fixture().Model();
  ASSERT_EQ(AdjustCmykLinkAxes(kPurifyCyan | kPurifyMagenta | kPurifyYellow, &model.lut, &link.lut, 4), kCmmOk);
  for (int axis = 0; axis < 3; ++axis)
    for (int i = 1; i < 9; ++i) {
      const int idx[4] = {axis == 0 ? i : 0, axis == 1 ? i : 0, axis == 2 ? i : 0, 0};
      const int32_t* v = link.node(Node9(idx[0], idx[1], idx[2], idx[3]));
      for (int o = 0; o < 4; ++o)
        if (o != axis) {
          EXPECT_EQ(v[o], 0) << axis << i << o;
        }
      EXPECT_GT(v[axis], 0) << axis << i;
    }
  // Without flags nothing changes.
  OwnedLut plain = Fixture().Link();
  EXPECT_EQ(AdjustCmykLinkAxes(0, &model.lut, &plain.lut, 4), kCmmOk);
  EXPECT_EQ(plain.values, Fixture().link);
}

// ---- Memory ---------------------------------------------------------------------

// An affine CMYK-to-Lab model on 17 points: no two nodes of a cell share a
// Lab value, so the inversions never fall back to the coarse search.
OwnedLut AffineModel() {
  OwnedLut t;
  t.sizes = {17, 17, 17, 17};
  for (int c = 0; c < 17; ++c)
    for (int m = 0; m < 17; ++m)
      for (int y = 0; y < 17; ++y)
        for (int k = 0; k < 17; ++k) {
          const double C = c * 4096.0, M = m * 4096.0, Y = y * 4096.0, K = k * 4096.0;
          t.values.push_back(int32_t(65535 - 0.2 * (C + M + Y) - 0.3 * K));
          t.values.push_back(int32_t(32768 + 0.2 * (C - M)));
          t.values.push_back(int32_t(32768 + 0.1 * (C + M) - 0.2 * Y));
        }
  t.Bind(kSpaceLab, 3);
  return t;
}

TEST(CmykRegeneration, AllocationFailuresLeaveTheFailingStepUndone) {
  OwnedLut model = AffineModel();
  OwnedLut base;
  base.sizes = {9, 9, 9, 9};
  for (int64_t n = 0; n < 9 * 9 * 9 * 9; ++n)
    for (int o = 0; o < 4; ++o) base.values.push_back(int32_t(((n >> (o * 3)) & 7) * 8000));
  base.Bind(kSpaceCmyk, 4);
  const int32_t maxInk[5] = {0, 0, 0, 0, 200000};

  // The regeneration: its Lab model (1st block) or its marks (2nd).
  for (uint32_t n : {1u, 2u}) {
    OwnedLut link = base;
    link.Bind(kSpaceCmyk, 4);
    codec::CmmFailAllocation(n);
    EXPECT_EQ(CmmRegenerateBlack(&model.lut, &link.lut, maxInk), kCmmErrTableMemory) << n;
    codec::CmmFailAllocation(0);
    EXPECT_EQ(link.values, base.values) << n;
  }
  // The whole rework: the ramps (1st block) fail with the link unchanged;
  // the regeneration's (2nd) only skips it; the resampling (4th, after the
  // regeneration's two) leaves the link on 9 points.
  struct Case {
    uint32_t n;
    int32_t rc;
    int32_t points;
  };
  const Case cases[] = {{1, kCmmErrTableMemory, 9}, {2, kCmmOk, 17}, {4, kCmmErrTableMemory, 9}};
  for (const Case& c : cases) {
    OwnedLut link = base;
    link.Bind(kSpaceCmyk, 4);
    codec::CmmFailAllocation(c.n);
    EXPECT_EQ(CmmAdjustCmykTable(&model.lut, &link.lut, maxInk), c.rc) << c.n;
    codec::CmmFailAllocation(0);
    EXPECT_EQ(link.lut.gridSizes[0], c.points) << c.n;
    EXPECT_EQ(link.lut.clutData == link.values.data(), c.points == 9) << c.n;
    if (c.n == 1) {
      EXPECT_EQ(link.values, base.values);
    } else if (c.n == 4) {
      EXPECT_NE(link.values, base.values);  // ramps, regeneration and limit were applied
    }
    FreeLut(&link.lut);
  }

  // The coarse search: no memory, no inks.
  std::vector<int32_t> lab(kLabModelValues);
  CMM_CLUT_INDEX index;
  ASSERT_EQ(CmmModelIndex(&model.lut, &index), kCmmOk);
  CmmFillLabModel(&index, lab.data());
  const int32_t box[6] = {0, 0, 0, 16, 16, 16};
  const int32_t target[3] = {40000, 33000, 32000};
  int32_t cmy[3] = {-1, -1, -1};
  codec::CmmFailAllocation(1);
  EXPECT_EQ(CmmInvertLabCoarse(lab.data(), 0.5, 2, 10240, box, &model.lut, target, cmy), kCmmErrTableMemory);
  codec::CmmFailAllocation(0);
  EXPECT_EQ(cmy[0], -1);
  EXPECT_EQ(CmmInvertLabCoarse(lab.data(), 0.5, 2, 10240, box, &model.lut, target, cmy), 1);
}

}  // namespace
}  // namespace vorn::colour
