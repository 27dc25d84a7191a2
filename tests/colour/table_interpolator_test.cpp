// The four-input table interpolator: exact values on an uneven grid whose
// cell sides are powers of two (so every weight is exact), worked out with
// the path form of tetrahedral interpolation rather than determinants; the
// refused set-ups; affine tables on uneven grids in both node orders and
// both slice kinds; Little CMS 2's float table on uniform grids.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "halftone/colour/table_interpolator.h"

namespace vorn::colour {
namespace {

using Index4 = std::array<uint32_t, 4>;
using NodeFn = std::function<double(const Index4&, uint32_t)>;

struct InterpolatorTable {
  uint32_t sizes[4];
  std::vector<double> grid[4];
  uint32_t outputs;
  NodeFn value;

  double Node(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t k) const {
    return value(Index4{i0, i1, i2, i3}, k);
  }
};

// The caller's per-node arrays in the given node order.
struct Nodes {
  std::vector<std::vector<double>> rows;
  std::vector<const double*> ptrs;
};

Nodes MakeNodes(const InterpolatorTable& t, int32_t order) {
  const uint32_t* s = t.sizes;
  Nodes n;
  n.rows.resize(static_cast<size_t>(s[0]) * s[1] * s[2] * s[3]);
  for (uint32_t i0 = 0; i0 < s[0]; ++i0) {
    for (uint32_t i1 = 0; i1 < s[1]; ++i1) {
      for (uint32_t i2 = 0; i2 < s[2]; ++i2) {
        for (uint32_t i3 = 0; i3 < s[3]; ++i3) {
          const size_t node = order == kNodesFirstFastest ? ((s[2] * i3 + i2) * s[1] + i1) * s[0] + i0
                                                          : ((s[1] * i0 + i1) * s[2] + i2) * s[3] + i3;
          for (uint32_t k = 0; k < t.outputs; ++k) n.rows[node].push_back(t.Node(i0, i1, i2, i3, k));
        }
      }
    }
  }
  for (const auto& r : n.rows) n.ptrs.push_back(r.data());
  return n;
}

int32_t Build(CTableInterpolator& interp, const InterpolatorTable& t, int32_t mode, int32_t order) {
  const Nodes nodes = MakeNodes(t, order);
  const double* grid[4] = {t.grid[0].data(), t.grid[1].data(), t.grid[2].data(), t.grid[3].data()};
  return interp.Setup(4, t.outputs, t.sizes, grid, nodes.ptrs.data(), mode, order);
}

std::vector<double> Eval(CTableInterpolator& interp, uint32_t outputs, std::array<double, 4> x) {
  std::vector<double> out(outputs, -999.0);
  interp.Evaluate(x.data(), out.data());
  return out;
}

// Cells with sides 4 and 8, 2 and 8, 8 and 4; slices 4 and 2 apart. The
// node values are integers and not affine.
InterpolatorTable ExactTable() {
  InterpolatorTable t{{3, 3, 3, 3}, {{0, 4, 12}, {0, 2, 10}, {0, 8, 12}, {0, 4, 6}}, 2, nullptr};
  t.value = [](const Index4& i, uint32_t k) {
    return static_cast<double>(i[0] * i[1] + 3 * i[2] * i[2] + 5 * i[3] * i[0] + 7 * k + i[1] * i[2] * i[3] +
                               11 * (i[0] == 1 && i[2] == 1));
  };
  return t;
}

// Tetrahedral interpolation of slice p in path form: start at the cell's
// lower corner and step along the inputs in falling order of their cell
// fractions. Points outside the grid are not asked for.
double SliceValue(const InterpolatorTable& t, uint32_t p, const double* x, uint32_t k) {
  uint32_t lo[3];
  double f[3];
  for (int d = 0; d < 3; ++d) {
    uint32_t i = 1;
    while (i + 1 < t.sizes[d] && t.grid[d][i] < x[d]) ++i;
    lo[d] = i - 1;
    f[d] = (x[d] - t.grid[d][i - 1]) / (t.grid[d][i] - t.grid[d][i - 1]);
  }
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
  uint32_t at[3] = {lo[0], lo[1], lo[2]};
  double v = t.Node(at[0], at[1], at[2], p, k);
  double prev = v;
  for (int step = 0; step < 3; ++step) {
    ++at[order[step]];
    const double next = t.Node(at[0], at[1], at[2], p, k);
    v += f[order[step]] * (next - prev);
    prev = next;
  }
  return v;
}

TEST(TableInterpolatorTest, LerpSegmentAndDet3) {
  // Left to right, 1e16 + 1 rounds to 1e16 before 1e16 is taken away, so
  // the determinant of this matrix (exactly 1) comes out as 0.
  const double m[9] = {1e16, 1, 1e16, 0, 1, 1, 1, 0, 1};
  double det = -1.0;
  ASSERT_EQ(Det3(m, &det), 0);
  EXPECT_EQ(det, 0.0);
  const double n[9] = {2, 0, 0, 0, 3, 0, 1, 0, 4};
  ASSERT_EQ(Det3(n, &det), 0);
  EXPECT_EQ(det, 24.0);
  EXPECT_EQ(Det3(nullptr, &det), 1);
  EXPECT_EQ(Det3(m, nullptr), 1);

  struct Case {
    double x, a0, a1, b0, b1, expected;
  };
  const Case cases[] = {
      {5, 4, 4, 10, 20, 10},    // equal abscissas: b0
      {4, 4, 8, 10, 20, 10},    // x on a0: b0
      {6, 4, 8, 10, 20, 15},    // between
      {8, 4, 8, 10, 20, 20},    // on a1
      {0, 4, 8, 10, 20, 0},     // below: extrapolated, not clamped
      {12, 4, 8, 10, 20, 30},   // above
  };
  for (const Case& c : cases) {
    const double a[2] = {c.a0, c.a1};
    const double b[2] = {c.b0, c.b1};
    double out = -1.0;
    ASSERT_EQ(LerpSegment(c.x, a, b, &out), 0);
    EXPECT_EQ(out, c.expected) << c.x << " on " << c.a0 << ".." << c.a1;
  }
  double out = 7.0;
  const double a[2] = {0, 1};
  EXPECT_EQ(LerpSegment(0.5, nullptr, a, &out), 1);
  EXPECT_EQ(LerpSegment(0.5, a, nullptr, &out), 1);
  EXPECT_EQ(LerpSegment(0.5, a, a, nullptr), 1);
  EXPECT_EQ(out, 7.0);
}

TEST(TableInterpolatorTest, ExactValuesOnAnUnevenGrid) {
  const InterpolatorTable t = ExactTable();
  const auto slice = [&t](uint32_t p, std::array<double, 3> x, uint32_t k) { return SliceValue(t, p, x.data(), k); };
  struct Case {
    const char* name;
    std::array<double, 4> x;
    std::function<double(uint32_t)> expected;
  };
  const Case cases[] = {
      {"node (1,2,1,1)", {4, 10, 8, 4}, [&](uint32_t k) { return t.Node(1, 2, 1, 1, k); }},
      {"first node", {0, 0, 0, 0}, [&](uint32_t k) { return t.Node(0, 0, 0, 0, k); }},
      {"last node", {12, 10, 12, 6}, [&](uint32_t k) { return t.Node(2, 2, 2, 2, k); }},
      {"interior node", {4, 2, 8, 4}, [&](uint32_t k) { return t.Node(1, 1, 1, 1, k); }},
      // One point per tetrahedron of cell (1, 1, 1) of slice 1: fractions
      // 3/4, 1/2, 1/4 in each order.
      {"tetra f0>f2>f1", {10, 4, 10, 4}, [&](uint32_t k) { return slice(1, {10, 4, 10}, k); }},
      {"tetra f0>f1>f2", {10, 6, 9, 4}, [&](uint32_t k) { return slice(1, {10, 6, 9}, k); }},
      {"tetra f1>f0>f2", {8, 8, 9, 4}, [&](uint32_t k) { return slice(1, {8, 8, 9}, k); }},
      {"tetra f2>f0>f1", {8, 4, 11, 4}, [&](uint32_t k) { return slice(1, {8, 4, 11}, k); }},
      {"tetra f2>f1>f0", {6, 6, 11, 4}, [&](uint32_t k) { return slice(1, {6, 6, 11}, k); }},
      {"tetra f1>f2>f0", {6, 8, 10, 4}, [&](uint32_t k) { return slice(1, {6, 8, 10}, k); }},
      // f1 = f2: the face of tetrahedra 0 and 1; f0 = f1: of 1 and 2.
      {"face of 0 and 1", {10, 6, 10, 4}, [&](uint32_t k) { return slice(1, {10, 6, 10}, k); }},
      {"face of 1 and 2", {8, 6, 9, 4}, [&](uint32_t k) { return slice(1, {8, 6, 9}, k); }},
      {"x3 on g3[0]", {1, 1, 1, 0}, [&](uint32_t k) { return slice(0, {1, 1, 1}, k); }},
      {"x3 on g3[1]", {1, 1, 1, 4}, [&](uint32_t k) { return slice(1, {1, 1, 1}, k); }},
      {"x3 on g3[2]", {1, 1, 1, 6}, [&](uint32_t k) { return slice(2, {1, 1, 1}, k); }},
      {"x3 between slices 1 and 2", {1, 1, 1, 5},
       [&](uint32_t k) { return (slice(1, {1, 1, 1}, k) + slice(2, {1, 1, 1}, k)) / 2; }},
      {"below input 0", {-1, 1, 1, 2}, [](uint32_t) { return 0.0; }},
      {"below input 1", {1, -0.5, 1, 2}, [](uint32_t) { return 0.0; }},
      {"below input 2", {1, 1, -3, 5}, [](uint32_t) { return 0.0; }},
      {"above input 0", {13, 1, 1, 2}, [](uint32_t) { return 0.0; }},
      {"above input 1", {1, 11, 1, 2}, [](uint32_t) { return 0.0; }},
      {"above input 2", {1, 1, 16, 5}, [](uint32_t) { return 0.0; }},
      // Slices 0 and 1 are 4 apart: 2 below extends by half their difference.
      {"below input 3", {1, 1, 1, -2},
       [&](uint32_t k) { return slice(0, {1, 1, 1}, k) - (slice(1, {1, 1, 1}, k) - slice(0, {1, 1, 1}, k)) / 2; }},
      // Slices 1 and 2 are 2 apart: 2 above the last adds their difference.
      {"above input 3", {1, 1, 1, 8},
       [&](uint32_t k) { return 2 * slice(2, {1, 1, 1}, k) - slice(1, {1, 1, 1}, k); }},
  };
  for (int32_t order : {kNodesLastFastest, kNodesFirstFastest}) {
    CTableInterpolator interp;
    ASSERT_EQ(Build(interp, t, kInterpTetrahedral, order), 0);
    for (const Case& c : cases) {
      const auto out = Eval(interp, t.outputs, c.x);
      for (uint32_t k = 0; k < t.outputs; ++k) EXPECT_EQ(out[k], c.expected(k)) << c.name << " output " << k;
    }
  }
  // Worked through once by hand: node (1,1,1,1) holds 1+3+5+1+11 = 21 (+7
  // for output 1); at (10, 4, 10, 4) the path goes +input 0 by 3/4 to node
  // (2,1,1,1) = 2+3+10+1 = 16, +input 2 by 1/2 to (2,1,2,1) = 2+12+10+2 = 26,
  // +input 1 by 1/4 to (2,2,2,1) = 4+12+10+4 = 30: 21 - 15/4 + 5 + 1 = 23.25.
  CTableInterpolator interp;
  ASSERT_EQ(Build(interp, t, kInterpTetrahedral, kNodesLastFastest), 0);
  EXPECT_EQ(Eval(interp, 2, {10, 4, 10, 4}), (std::vector<double>{23.25, 30.25}));
}

TEST(TableInterpolatorTest, EqualFirstGridValuesOfTheFourthInput) {
  InterpolatorTable t = ExactTable();
  t.grid[3] = {0, 0, 6};
  const auto slice0 = [&t](uint32_t k) {
    const double x[3] = {6, 3, 9};
    return SliceValue(t, 0, x, k);
  };
  CTableInterpolator interp;
  ASSERT_EQ(Build(interp, t, kInterpTetrahedral, kNodesLastFastest), 0);
  for (double x3 : {0.0, -3.0}) {
    const auto out = Eval(interp, t.outputs, {6, 3, 9, x3});
    for (uint32_t k = 0; k < t.outputs; ++k) EXPECT_EQ(out[k], slice0(k)) << x3;
  }
}

TEST(TableInterpolatorTest, RefusedSetUpLeavesTheObjectAsItWas) {
  const InterpolatorTable t = ExactTable();
  CTableInterpolator interp;
  ASSERT_EQ(Build(interp, t, kInterpTetrahedral, kNodesLastFastest), 0);
  const std::array<double, 4> x = {10, 4, 11, 4};
  const auto before = Eval(interp, t.outputs, x);
  const Nodes nodes = MakeNodes(t, kNodesLastFastest);
  const double* grid[4] = {t.grid[0].data(), t.grid[1].data(), t.grid[2].data(), t.grid[3].data()};
  const double* missingGrid[4] = {grid[0], grid[1], nullptr, grid[3]};
  std::vector<const double*> missingNode = nodes.ptrs;
  missingNode[40] = nullptr;
  struct Case {
    const char* name;
    int32_t inputs;
    bool hasSizes;
    std::array<uint32_t, 4> sizes;
    const double* const* grid;
    const double* const* nodes;
  };
  const Case cases[] = {
      {"three inputs", 3, true, {3, 3, 3, 3}, grid, nodes.ptrs.data()},
      {"five inputs", 5, true, {3, 3, 3, 3}, grid, nodes.ptrs.data()},
      {"grid size 1 of input 0", 4, true, {1, 3, 3, 3}, grid, nodes.ptrs.data()},
      {"grid size 1 of input 3", 4, true, {3, 3, 3, 1}, grid, nodes.ptrs.data()},
      {"grid size 0", 4, true, {3, 0, 3, 3}, grid, nodes.ptrs.data()},
      {"no grid sizes", 4, false, {0, 0, 0, 0}, grid, nodes.ptrs.data()},
      {"no grid values", 4, true, {3, 3, 3, 3}, nullptr, nodes.ptrs.data()},
      {"missing grid values of input 2", 4, true, {3, 3, 3, 3}, missingGrid, nodes.ptrs.data()},
      {"no node values", 4, true, {3, 3, 3, 3}, grid, nullptr},
      {"a missing node", 4, true, {3, 3, 3, 3}, grid, missingNode.data()},
      // Node counts that overflow 64 bits or do not fit a 32-bit node index:
      // refused before anything of the caller's is read.
      {"node count overflows", 4, true, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 3}, grid, nodes.ptrs.data()},
      {"node count above 2^31", 4, true, {256, 256, 256, 128}, grid, nodes.ptrs.data()},
  };
  for (const Case& c : cases) {
    const uint32_t* sizes = c.hasSizes ? c.sizes.data() : nullptr;
    EXPECT_EQ(interp.Setup(c.inputs, t.outputs, sizes, c.grid, c.nodes, kInterpTetrahedral, kNodesFirstFastest), 1)
        << c.name;
    EXPECT_EQ(Eval(interp, t.outputs, x), before) << c.name;
    EXPECT_EQ(interp.NodeIndex(0, 0, 0, 1), 1) << c.name;  // node order 0 still
  }
}

TEST(TableInterpolatorTest, ReleaseEmptiesTheObject) {
  const InterpolatorTable t = ExactTable();
  CTableInterpolator interp;
  EXPECT_EQ(interp.NodeIndex(0, 0, 0, 0), -1);
  EXPECT_EQ(Eval(interp, t.outputs, {1, 1, 1, 1}), std::vector<double>(2, -999.0));
  ASSERT_EQ(Build(interp, t, kInterpTetrahedral, kNodesFirstFastest), 0);
  EXPECT_EQ(interp.NodeIndex(1, 0, 0, 0), 1);
  EXPECT_EQ(interp.NodeIndex(0, 0, 0, 1), 27);
  EXPECT_EQ(interp.NodeIndex(3, 0, 0, 0), -1);
  const std::array<double, 4> x = {4, 10, 8, 4};
  std::vector<double> out(2, -999.0);
  interp.Evaluate(nullptr, out.data());
  interp.Evaluate(x.data(), nullptr);
  EXPECT_EQ(out, std::vector<double>(2, -999.0));
  interp.Release();
  EXPECT_EQ(interp.NodeIndex(0, 0, 0, 0), -1);
  EXPECT_EQ(Eval(interp, t.outputs, x), std::vector<double>(2, -999.0));
  interp.Release();
  // Set up afresh in the other mode, then back.
  ASSERT_EQ(Build(interp, t, 1, kNodesLastFastest), 0);
  EXPECT_EQ(Eval(interp, t.outputs, x)[0], t.Node(1, 2, 1, 1, 0));
  ASSERT_EQ(Build(interp, t, kInterpTetrahedral, kNodesLastFastest), 0);
  EXPECT_EQ(Eval(interp, t.outputs, x)[1], t.Node(1, 2, 1, 1, 1));
}

TEST(TableInterpolatorTest, SlicesRefuseMissingArraysAndEvaluateInTheirCell) {
  const uint32_t sizes[3] = {2, 2, 2};
  const uint32_t tooSmall[3] = {2, 1, 2};
  const double g[2] = {0, 2};
  const double* grid[3] = {g, g, g};
  const double* noGrid[3] = {g, nullptr, g};
  // Output 0 of node (i0, i1, i2) is 4 i2 + 2 i1 + i0, output 1 a constant.
  const double v0[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const double v1[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  const double* values[2] = {v0, v1};
  const double* noValues[2] = {v0, nullptr};
  CTetraSlice tetra;
  CTrilinearSlice trilinear;
  EXPECT_EQ(tetra.Setup(2, nullptr, grid, values), 1);
  EXPECT_EQ(tetra.Setup(2, sizes, nullptr, values), 1);
  EXPECT_EQ(tetra.Setup(2, sizes, grid, nullptr), 1);
  EXPECT_EQ(tetra.Setup(2, sizes, noGrid, values), 1);
  EXPECT_EQ(tetra.Setup(2, sizes, grid, noValues), 1);
  EXPECT_EQ(tetra.Setup(2, tooSmall, grid, values), 1);
  double out[2] = {-1, -1};
  const double point[3] = {1, 0.5, 1.5};
  tetra.Evaluate(point, out);
  EXPECT_EQ(out[0], -1.0);  // empty: nothing written
  EXPECT_EQ(trilinear.Evaluate(point, out), 1);
  ASSERT_EQ(tetra.Setup(2, sizes, grid, values), 0);
  ASSERT_EQ(trilinear.Setup(2, sizes, grid, values), 0);
  EXPECT_EQ(trilinear.Evaluate(nullptr, out), 1);
  EXPECT_EQ(trilinear.Evaluate(point, nullptr), 1);
  // Fractions 1/2, 1/4, 3/4: 0.5 + 0.5 + 3 on affine values.
  tetra.Evaluate(point, out);
  EXPECT_EQ(out[0], 4.0);
  EXPECT_EQ(out[1], 9.0);
  out[0] = out[1] = -1;
  ASSERT_EQ(trilinear.Evaluate(point, out), 0);
  EXPECT_EQ(out[0], 4.0);
  EXPECT_EQ(out[1], 9.0);
  // Outside the cube: no tetrahedron holds the point; the trilinear
  // fractions are not clamped.
  const double outside[3] = {3, 0.5, 1.5};
  tetra.Evaluate(outside, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  ASSERT_EQ(trilinear.Evaluate(outside, out), 0);
  EXPECT_EQ(out[0], 5.0);  // 1.5 + 0.5 + 3
}

// 2 x 3 x 4 x 3 nodes on grids spaced unevenly, three outputs that are
// affine functions of the grid values.
constexpr double kAffine[3][5] = {
    {3, 0.5, -0.25, 1.5, 0.75}, {-10, 0.1, 0.2, 0.3, -0.4}, {100, -0.3, 0.9, -0.05, 0.01}};

double AffineValue(const std::array<double, 4>& x, uint32_t k) {
  const double* c = kAffine[k];
  return c[0] + c[1] * x[0] + c[2] * x[1] + c[3] * x[2] + c[4] * x[3];
}

InterpolatorTable AffineTable() {
  InterpolatorTable t{{2, 3, 4, 3}, {{0, 255}, {0, 40, 255}, {0, 17, 100, 255}, {0, 200, 255}}, 3, nullptr};
  t.value = [g = std::array<std::vector<double>, 4>{t.grid[0], t.grid[1], t.grid[2], t.grid[3]}](
                const Index4& i, uint32_t k) { return AffineValue({g[0][i[0]], g[1][i[1]], g[2][i[2]], g[3][i[3]]}, k); };
  return t;
}

TEST(TableInterpolatorTest, AffineTablesOnUnevenGridsAreReproduced) {
  const InterpolatorTable t = AffineTable();
  CTableInterpolator lastFastest;
  CTableInterpolator firstFastest;
  CTableInterpolator trilinear;
  ASSERT_EQ(Build(lastFastest, t, kInterpTetrahedral, kNodesLastFastest), 0);
  ASSERT_EQ(Build(firstFastest, t, kInterpTetrahedral, kNodesFirstFastest), 0);
  ASSERT_EQ(Build(trilinear, t, 1, kNodesLastFastest), 0);
  std::mt19937 rng(71);
  std::uniform_real_distribution<double> coord(0.0, 255.0);
  std::vector<std::array<double, 4>> points = {{0, 0, 0, 0}, {255, 255, 255, 255}, {255, 40, 17, 200}};
  for (int i = 0; i < 2000; ++i) points.push_back({coord(rng), coord(rng), coord(rng), coord(rng)});
  for (const auto& x : points) {
    const auto a = Eval(lastFastest, t.outputs, x);
    const auto b = Eval(firstFastest, t.outputs, x);
    const auto c = Eval(trilinear, t.outputs, x);
    EXPECT_EQ(a, b);
    for (uint32_t k = 0; k < t.outputs; ++k) {
      EXPECT_NEAR(a[k], AffineValue(x, k), 1e-9) << x[0] << " " << x[1] << " " << x[2] << " " << x[3];
      EXPECT_NEAR(c[k], AffineValue(x, k), 1e-9) << x[0] << " " << x[1] << " " << x[2] << " " << x[3];
    }
  }
}

// Little CMS 2 takes its first input slowest and linearly, the other three
// tetrahedrally: its inputs (x3, x0, x1, x2) on 0..1 are our point on 0..255.
TEST(TableInterpolatorTest, AgreesWithLittleCmsOnUniformGrids) {
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr uint32_t kOutputs = 3;
  for (uint32_t g = 2; g <= 9; ++g) {
    InterpolatorTable t{{g, g, g, g}, {}, kOutputs, nullptr};
    for (auto& grid : t.grid) {
      for (uint32_t i = 0; i < g; ++i) grid.push_back(255.0 * i / (g - 1));
    }
    const size_t count = static_cast<size_t>(g) * g * g * g;
    std::vector<float> values(count * kOutputs);
    for (auto& v : values) v = static_cast<float>(unit(rng));
    // lcms node (a, b, c, d), a slowest, is our node (b, c, d, a).
    t.value = [&values, g](const Index4& i, uint32_t k) {
      return static_cast<double>(values[(((i[3] * g + i[0]) * g + i[1]) * g + i[2]) * kOutputs + k]);
    };
    CTableInterpolator interp;
    ASSERT_EQ(Build(interp, t, kInterpTetrahedral, kNodesLastFastest), 0);
    cmsPipeline* p = cmsPipelineAlloc(nullptr, 4, kOutputs);
    ASSERT_NE(p, nullptr);
    cmsStage* s = cmsStageAllocCLutFloat(nullptr, g, 4, kOutputs, values.data());
    ASSERT_NE(s, nullptr);
    cmsPipelineInsertStage(p, cmsAT_END, s);
    for (int i = 0; i < 500; ++i) {
      const std::array<double, 4> x = {unit(rng), unit(rng), unit(rng), unit(rng)};
      const float in[4] = {static_cast<float>(x[3]), static_cast<float>(x[0]), static_cast<float>(x[1]),
                           static_cast<float>(x[2])};
      float expected[kOutputs];
      cmsPipelineEvalFloat(in, expected, p);
      // Our point is the float input lcms saw, scaled to 0..255.
      const auto out = Eval(interp, kOutputs, {255.0 * in[1], 255.0 * in[2], 255.0 * in[3], 255.0 * in[0]});
      for (uint32_t k = 0; k < kOutputs; ++k) EXPECT_NEAR(out[k], expected[k], 1e-6) << "grid " << g;
    }
    cmsPipelineFree(p);
  }
}

}  // namespace
}  // namespace vorn::colour
