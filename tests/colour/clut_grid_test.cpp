// The table evaluation primitives and grid lookups: values worked out by
// hand at nodes and between them, the scalings of inputs and outputs, the
// node-placement helpers and the table releases, then affine tables against
// an independent implementation (Little CMS 2) and against the affine
// function itself.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/tables/clut_interp.h"
#include "halftone/colour/tables/grid_lookup.h"
#include "halftone/colour/tables/node_positions.h"
#include "halftone/colour/tables/table_entries.h"
#include "tests/support/sweep_share.h"

namespace vorn::colour {
namespace {

// ---- A grid table with its work record -----------------------------------------

// Node values in node order (input 0 slowest) from a function of the node's
// indices and the output channel.
template <class F>
std::vector<int32_t> Nodes(int inputs, int g, int outputs, F f) {
  int count = 1;
  for (int i = 0; i < inputs; ++i) count *= g;
  std::vector<int32_t> v;
  std::vector<int> idx(inputs);
  for (int n = 0; n < count; ++n) {
    int rest = n;
    for (int i = inputs - 1; i >= 0; --i) {
      idx[i] = rest % g;
      rest /= g;
    }
    for (int o = 0; o < outputs; ++o) v.push_back(f(idx, o));
  }
  return v;
}

// A table over exactly sized storage of its data type.
struct Grid {
  Grid(uint32_t dataType, int inputs, int g, int outputs, const std::vector<int32_t>& nodes, int valueBits = 16)
      : sizes(inputs, g),
        corners(1 << inputs),
        cells(inputs),
        fractions(inputs),
        offsets(1 << inputs) {
    if (dataType == kCmmData8) {
      bytes.assign(nodes.begin(), nodes.end());
    } else if (dataType == kCmmData16) {
      words.assign(nodes.begin(), nodes.end());
    } else {
      longs = nodes;
    }
    void* data = dataType == kCmmData8 ? static_cast<void*>(bytes.data())
                 : dataType == kCmmData16 ? static_cast<void*>(words.data())
                                          : static_cast<void*>(longs.data());
    table = {dataType, inputs, sizes.data(), valueBits, outputs, nullptr, data};
    GridCornerOffsets(&table, offsets.data());
    work = {nullptr, corners.data(), cells.data(), fractions.data(), offsets.data()};
  }

  std::vector<int32_t> Lookup(int32_t method, std::vector<int32_t> in, int inBits = 16, int outBits = 16) {
    std::vector<int32_t> out(table.outputChannels, -7);
    CMM_VALUE_IO io{inBits, outBits, in.data(), out.data()};
    EXPECT_EQ(GridLookup(&table, &work, method, &io), kCmmOk);
    return out;
  }

  std::vector<int32_t> sizes;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> words;
  std::vector<int32_t> longs;
  std::vector<int32_t> corners, cells, fractions, offsets;
  CMM_GRID_TABLE table{};
  CMM_GRID_WORK work{};
};

constexpr uint32_t kAllTypes[] = {kCmmData8, kCmmData16, kCmmData32};
constexpr int32_t kBothMethods[] = {kGridMultilinear, kGridTetrahedral};

// ---- Grid lookups worked by hand ----------------------------------------------

TEST(GridLookup, BetweenNodesOfAnAffineCubeBothMethodsGiveTheExactValue) {
  // Node (i, j, k) = 1000 (i + 2j + 4k); at (0.75, 0.5, 0.25) both give
  // 1000 (0.75 + 1 + 1) = 2750, with weights 8192 each in the tetrahedron
  // 0-1-3-7 and 24576 / 8192, 16384 / 16384, 8192 / 24576 in the n-linear one.
  const auto nodes = Nodes(3, 2, 1, [](const std::vector<int>& i, int) { return 1000 * (i[0] + 2 * i[1] + 4 * i[2]); });
  for (uint32_t type : {kCmmData16, kCmmData32}) {
    Grid grid(type, 3, 2, 1, nodes);
    for (int32_t method : kBothMethods) {
      EXPECT_EQ(grid.Lookup(method, {49152, 32768, 16384})[0], 2750) << "type " << type << " method " << method;
    }
  }
}

TEST(GridLookup, EqualFractionsTakeTheFirstTetrahedronWithEmptyMiddleWeights) {
  // fx = fy = fz = 16384 on a 32-bit table: w0 = 24576, w1 = w2 = (0 + 1) >> 1
  // = 0, w3 = 8192; (8192 x 7000 + 16384) >> 15 = 1750.
  Grid grid(kCmmData32, 3, 2, 1,
            Nodes(3, 2, 1, [](const std::vector<int>& i, int) { return 1000 * (i[0] + 2 * i[1] + 4 * i[2]); }));
  EXPECT_EQ(grid.Lookup(kGridTetrahedral, {16384, 16384, 16384})[0], 1750);
  CMM_TETRAHEDRON t{};
  SelectTetrahedron32(grid.table.clutData, 0, grid.offsets.data(), 16, grid.fractions.data(), &t);
  EXPECT_EQ(t.weights[0], 24576);
  EXPECT_EQ(t.weights[1], 0);
  EXPECT_EQ(t.weights[2], 0);
  EXPECT_EQ(t.weights[3], 8192);
  EXPECT_EQ(t.corners[3], grid.longs.data() + 7);
}

TEST(GridLookup, HalfwayBetweenZeroAndFullScaleIsHalfScale) {
  // w0 = w1 = 16384: (65535 x 16384 + 16384) >> 15 = 32768.
  Grid grid(kCmmData32, 1, 2, 1, {0, 65535});
  EXPECT_EQ(grid.Lookup(kGridMultilinear, {32768})[0], 32768);
}

TEST(GridLookup, FullScaleAndZeroReachTheEndNodesExactly) {
  // Output o of node (i, j, k) is 2851 i + 17 j + 801 k + 97 o + 5: no
  // weight rounding can hit it by chance.
  const auto nodes = Nodes(3, 17, 3, [](const std::vector<int>& i, int o) {
    return 2851 * i[0] + 17 * i[1] + 801 * i[2] + 97 * o + 5;
  });
  const int32_t far = (2851 + 17 + 801) * 16;
  const int32_t last[3] = {far + 5, far + 102, far + 199};
  for (uint32_t type : {kCmmData16, kCmmData32}) {
    Grid grid(type, 3, 17, 3, nodes);
    // 16-bit 65535 scales to 65536: cell 15, fraction 65535, w0 = 0, w1 = 32768.
    EXPECT_EQ(grid.Lookup(kGridMultilinear, {65535, 65535, 65535}), std::vector<int32_t>(last, last + 3));
    EXPECT_EQ(grid.cells[0], 15);
    EXPECT_EQ(grid.fractions[0], 65535);
    // 8-bit 255 becomes 255 x 257 = 65535 and then 65536 as well.
    EXPECT_EQ(grid.Lookup(kGridMultilinear, {255, 255, 255}, 8), std::vector<int32_t>(last, last + 3));
    for (int32_t method : kBothMethods) {
      EXPECT_EQ(grid.Lookup(method, {0, 0, 0}), (std::vector<int32_t>{5, 102, 199}));
    }
    // The tetrahedral scaling keeps 65535: 16 x 65535 = 15 x 65536 + 65520.
    grid.Lookup(kGridTetrahedral, {65535, 65535, 65535});
    EXPECT_EQ(grid.cells[2], 15);
    EXPECT_EQ(grid.fractions[2], 65520);
  }
}

TEST(GridLookup, InputScalingOfEachMethod) {
  // On a two-point grid the fraction is the scaled input itself.
  struct Case {
    int32_t method;
    int inBits;
    int32_t in;
    int32_t cell;
    int32_t fraction;
  };
  const Case cases[] = {
      {kGridMultilinear, 8, 255, 0, 65535},       // 65280 + 255 = 65535 -> 65536, the last cell
      {kGridTetrahedral, 8, 255, 0, 65280},       // 255 << 8, inside the cell
      {kGridMultilinear, 8, 128, 0, 32896},       // 128 x 257
      {kGridTetrahedral, 16, 65535, 0, 65535},    // kept, not moved to 65536
      {kGridMultilinear, 28, 0x0FFFF000, 0, 65535},  // (x + 2048) >> 12 = 65535 -> 65536
      {kGridTetrahedral, 28, 0x0FFFF000, 0, 65535},
      {kGridMultilinear, 28, 0x08000000, 0, 32768},
      {kGridMultilinear, 12, 4095, 0, 65520},     // 4095 << 4
      {kGridMultilinear, 16, -5, 0, 0},           // negative counts as 0
      {kGridTetrahedral, 16, -5, 0, 0},
      {kGridMultilinear, 28, 0x7FFFFFFF, 0, 65535},  // beyond full scale: last cell
  };
  for (const Case& c : cases) {
    Grid grid(kCmmData32, 3, 2, 1, std::vector<int32_t>(8, 0));
    grid.Lookup(c.method, {c.in, 0, 0}, c.inBits);
    EXPECT_EQ(grid.cells[0], c.cell) << c.method << " " << c.inBits << " " << c.in;
    EXPECT_EQ(grid.fractions[0], c.fraction) << c.method << " " << c.inBits << " " << c.in;
  }
}

TEST(GridLookup, OutputScaling) {
  struct Case {
    int32_t node;
    int outBits;
    int32_t out;
  };
  const Case cases[] = {
      {4735, 8, 18},          // (4735 + 128) >> 8
      {4736, 8, 19},          // exactly half a step rounds up
      {1000, 28, 4096000},    // 1000 << 12
      {65535, 27, 0x07FFF800},
      {65535, 16, 65535},
      {3, 15, 2},             // (3 + 1) >> 1
  };
  for (const Case& c : cases) {
    Grid grid(kCmmData32, 1, 2, 1, {c.node, c.node});
    EXPECT_EQ(grid.Lookup(kGridMultilinear, {12345}, 16, c.outBits)[0], c.out) << c.node << " at " << c.outBits;
  }
}

TEST(GridLookup, EightBitNodesAreShiftedToSixteenBits) {
  // valueBits 8: node 200 is 200 << 8 = 51200; valueBits 12: 200 << 4.
  for (int32_t method : kBothMethods) {
    Grid grid8(kCmmData8, 3, 2, 1, std::vector<int32_t>(8, 200), 8);
    EXPECT_EQ(grid8.Lookup(method, {1000, 2000, 3000})[0], 51200);
    Grid grid12(kCmmData8, 3, 2, 1, std::vector<int32_t>(8, 200), 12);
    EXPECT_EQ(grid12.Lookup(method, {1000, 2000, 3000})[0], 3200);
  }
}

TEST(GridLookup, NonUniformEightBitGrid) {
  // Positions 0, 100, 100, 255; node values 0, 10, 20, 255 (8 bits, so
  // 0, 2560, 5120, 65280 on the 16-bit scale).
  Grid grid(kCmmData8, 1, 4, 1, {0, 10, 20, 255}, 8);
  uint8_t positions[4] = {0, 100, 100, 255};
  void* positionList[1] = {positions};
  uint8_t map[256];
  for (int s = 0; s < 256; ++s) map[s] = s < 100 ? 0 : (s == 100 ? 1 : 2);
  uint8_t* maps[1] = {map};
  grid.table.gridPositions = positionList;
  grid.work.indexMaps = maps;
  // 12800 lies in cell 0: fraction = 12800 x 255 / 100 = 32640, w0 = 16448,
  // w1 = 16320: (2560 x 16320 + 16384) >> 15 = 1275.
  EXPECT_EQ(grid.Lookup(kGridMultilinear, {12800})[0], 1275);
  EXPECT_EQ(grid.fractions[0], 32640);
  // 25600 maps to cell 1, whose two positions are equal: fraction 0, node 1.
  EXPECT_EQ(grid.Lookup(kGridMultilinear, {25600})[0], 2560);
  EXPECT_EQ(grid.cells[0], 1);
  EXPECT_EQ(grid.fractions[0], 0);
}

TEST(GridLookup, RefusedInputCounts) {
  Grid grid(kCmmData32, 2, 2, 1, {0, 1, 2, 3});
  std::vector<int32_t> in = {0, 0}, out = {-7};
  CMM_VALUE_IO io{16, 16, in.data(), out.data()};
  EXPECT_EQ(GridLookupTetrahedral(&grid.table, &grid.work, &io), kCmmErrArgument);
  grid.table.inputChannels = 0;
  EXPECT_EQ(GridLookupMultilinear(&grid.table, &grid.work, &io), kCmmErrArgument);
  EXPECT_EQ(out[0], -7);
}

TEST(LookupChannelCurve, LooksUpOneChannelAndWritesANegativeInputBackAsZero) {
  std::vector<uint16_t> red = {100, 200, 300};
  std::vector<uint16_t> green = {1000, 3000};
  int32_t points[2] = {3, 2};
  void* tables[2] = {red.data(), green.data()};
  CMM_CURVE_TABLES curves{kCmmData16, 2, points, 16, 0, tables};
  int32_t in[2] = {-9, 16384};
  int32_t out[2] = {-1, -1};
  CMM_VALUE_IO io{16, 16, in, out};
  EXPECT_EQ(LookupChannelCurve(&curves, 0, &io), kCmmOk);
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], -1);
  // Green at a quarter: w0 = 24576, w1 = 8192: (1000 x 24576 + 3000 x 8192 + 16384) >> 15 = 1500.
  EXPECT_EQ(LookupChannelCurve(&curves, 1, &io), kCmmOk);
  EXPECT_EQ(out[1], 1500);
  curves.dataType = 3;
  out[1] = -1;
  EXPECT_EQ(LookupChannelCurve(&curves, 1, &io), kCmmErrArgument);
  EXPECT_EQ(out[1], -1);
}

// ---- Interpolation primitives worked by hand --------------------------------------

TEST(CurveInterpolate, LinearBetweenEntries) {
  const int32_t two[2] = {0, 1000};
  const int32_t three[3] = {0, 100, 300};
  const CMM_SAMPLED_CURVE a{2, two};
  const CMM_SAMPLED_CURVE b{3, three};
  struct Case {
    const CMM_SAMPLED_CURVE* curve;
    int32_t in;
    int32_t out;
  };
  const Case cases[] = {
      {&a, 16384, 500}, {&a, 0, 0}, {&a, 32768, 1000}, {&a, -100, 0}, {&a, 40000, 1000},
      {&b, 24576, 200},  // x = 49152: i = 1, f = 8192: (8192 x 100 + 8192 x 300) >> 14
      {&b, 32768, 300}, {&b, 1, 0},  // x = 2, f = 1: 100 >> 14
  };
  for (const Case& c : cases) {
    int32_t out = -1;
    CurveInterpolate(c.curve, 1, &c.in, &out);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(ClutInterpolate, EndsAndUnknownKinds) {
  // Shape 2 (4 in, 3 out) over g = 3 with 16-bit entries: node 0 holds 0,
  // 65535, 13107; the last node 65535, 0, 52428.
  const auto nodes = Nodes(4, 3, 3, [](const std::vector<int>& i, int o) {
    const int s = i[0] + i[1] + i[2] + i[3];  // 0..8
    return o == 0 ? s * 65535 / 8 : (o == 1 ? 65535 - s * 65535 / 8 : 13107 + s * 39321 / 8);
  });
  std::vector<uint16_t> entries(nodes.begin(), nodes.end());
  CMM_CLUT_DESC desc{kCmmData16, 3, 16, entries.data()};
  double out[3] = {};
  const double ones[4] = {1.0, 1.0, 1.0, 1.0};
  ClutInterpolate(kClutShape4to3, &desc, ones, out);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 52428.0 / 65535.0);
  const double zeros[4] = {};
  ClutInterpolate(kClutShape4to3, &desc, zeros, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_EQ(out[2], 13107.0 / 65535.0);
  double untouched[3] = {-2, -3, -4};
  CMM_CLUT_DESC kind3{3, 3, 16, entries.data()};
  ClutInterpolate(kClutShape4to3, &kind3, ones, untouched);
  ClutInterpolate(7, &desc, ones, untouched);
  EXPECT_EQ(untouched[0], -2);
  EXPECT_EQ(untouched[2], -4);
}

TEST(ClutInterpolate, IntegerAffineNodesGiveTheAffineFunctionAnywhere) {
  std::mt19937 rng(65);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Shape {
    int32_t shape;
    int inputs;
    int outputs;
  };
  const Shape shapes[] = {
      {kClutShape3to3, 3, 3}, {kClutShape4to4, 4, 4}, {kClutShape4to3, 4, 3}, {kClutShape3to4, 3, 4}};
  const int g = 5;
  for (const Shape& s : shapes) {
    for (uint32_t type : kAllTypes) {
      // Output o = 7 + 11 o + sum of (1 + k + o) x m x index k, m = 1 for
      // bytes (at most 128) and 20 otherwise.
      const double m = type == kCmmData8 ? 1 : 20;
      auto f = [m](const std::vector<double>& idx, int o) {
        double v = 7 + 11 * o;
        for (size_t k = 0; k < idx.size(); ++k) v += (1 + k + o) * m * idx[k];
        return v;
      };
      const auto nodes = Nodes(s.inputs, g, s.outputs, [&](const std::vector<int>& i, int o) {
        return static_cast<int32_t>(f(std::vector<double>(i.begin(), i.end()), o));
      });
      std::vector<uint8_t> bytes(nodes.begin(), nodes.end());
      std::vector<uint16_t> words(nodes.begin(), nodes.end());
      const void* data = type == kCmmData8 ? static_cast<const void*>(bytes.data())
                         : type == kCmmData16 ? static_cast<const void*>(words.data())
                                              : static_cast<const void*>(nodes.data());
      CMM_CLUT_DESC desc{type, g, 16, data};
      for (int trial = 0; trial < 2000; ++trial) {
        double in[4];
        std::vector<double> idx;
        for (int k = 0; k < s.inputs; ++k) {
          in[k] = unit(rng);
          idx.push_back(in[k] * (g - 1));
        }
        double out[4] = {};
        ClutInterpolate(s.shape, &desc, in, out);
        for (int o = 0; o < s.outputs; ++o) ASSERT_NEAR(out[o] * 65535, f(idx, o), 1e-9 * 65535) << s.shape;
      }
    }
  }
}

TEST(ClutIndex, StridesAndCornerOffsets) {
  // Shape 2 on g = 3: strides 3g^3 = 81, 3g^2 = 27, 3g = 9, 3; corner 5
  // (inputs 0 and 2) is 81 + 9 away.
  CMM_CLUT_DESC desc{kCmmData32, 3, 16, nullptr};
  CMM_CLUT_INDEX index;
  BuildClutIndex(kClutShape4to3, &desc, &index);
  EXPECT_EQ(index.strides[0], 81);
  EXPECT_EQ(index.strides[3], 3);
  EXPECT_EQ(index.cornerOffsets[5], 90);
  EXPECT_EQ(index.cornerOffsets[15], 120);
  BuildClutIndex(kClutShape3to4, &desc, &index);
  EXPECT_EQ(index.strides[0], 36);
  EXPECT_EQ(index.strides[3], 0);
  EXPECT_EQ(index.cornerOffsets[7], 36 + 12 + 4);
  EXPECT_EQ(index.cornerOffsets[8], 0);
  BuildClutIndex(9, &desc, &index);
  EXPECT_EQ(index.desc.gridPoints, 3);
  EXPECT_EQ(index.strides[0], 0);
}

TEST(ClutInterpFixed, HandValuesEndsAndEveryElementKind) {
  // Node (i, j, k, l), output o: 10 (i + 2j + 4k + 8l) + o on g = 2 (all
  // below 256, so the byte kind holds them too). At (0.5, 0.25, 0, 1.0):
  // pair weights 12288, 12288, 4096, 4096 times 32768 for l = 1:
  // 10 (0.5 + 0.5 + 8) + o = 90 + o.
  const auto nodes = Nodes(4, 2, 4, [](const std::vector<int>& i, int o) {
    return 10 * (i[0] + 2 * i[1] + 4 * i[2] + 8 * i[3]) + o;
  });
  std::vector<uint8_t> bytes(nodes.begin(), nodes.end());
  std::vector<uint16_t> words(nodes.begin(), nodes.end());
  const void* data[3] = {bytes.data(), words.data(), nodes.data()};
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> word(0, 65536);
  for (uint32_t type : kAllTypes) {
    CMM_CLUT_DESC desc{type, 2, 8, data[type]};
    CMM_CLUT_INDEX index;
    BuildClutIndex(kClutShape4to4, &desc, &index);
    const uint32_t hand[4] = {32768, 16384, 0, 65536};
    int32_t out[4] = {};
    EXPECT_EQ(ClutInterp4to4Fixed(&index, hand, out), out);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(out[3], 93);
    const uint32_t ends[4] = {65536, 65536, 65536, 65536};
    ClutInterp4to4Fixed(&index, ends, out);
    EXPECT_EQ(out[2], 152);
    const uint32_t beyond[4] = {0, 0, 0, 0x80000000u};  // taken as 1.0
    ClutInterp4to4Fixed(&index, beyond, out);
    EXPECT_EQ(out[1], 81);
    // Every kind reads its own entries: the same result as the 32-bit table.
    CMM_CLUT_DESC wide{kCmmData32, 2, 8, nodes.data()};
    CMM_CLUT_INDEX wideIndex;
    BuildClutIndex(kClutShape4to4, &wide, &wideIndex);
    for (int trial = 0; trial < 200; ++trial) {
      const uint32_t in[4] = {word(rng), word(rng), word(rng), word(rng)};
      int32_t a[4], b[4];
      ClutInterp4to4Fixed(&index, in, a);
      ClutInterp4to4Fixed(&wideIndex, in, b);
      ASSERT_EQ(std::vector<int32_t>(a, a + 4), std::vector<int32_t>(b, b + 4)) << "kind " << type;
    }
  }
  // Four outputs of a 4-to-3 table over exactly sized 16-bit storage.
  const auto three = Nodes(4, 2, 3, [](const std::vector<int>& i, int o) { return 65535 * i[0] + 0 * o; });
  std::vector<uint16_t> threeWords(three.begin(), three.end());
  CMM_CLUT_DESC desc3{kCmmData16, 2, 16, threeWords.data()};
  CMM_CLUT_INDEX index3;
  BuildClutIndex(kClutShape4to3, &desc3, &index3);
  const uint32_t zero[4] = {};
  int32_t out3[3] = {-1, -1, -1};
  ClutInterp4to3Fixed(&index3, zero, out3);
  EXPECT_EQ(out3[0], 0);
  const uint32_t ends[4] = {65536, 65536, 65536, 65536};
  ClutInterp4to3Fixed(&index3, ends, out3);
  EXPECT_EQ(out3[2], 65535);
  // An unknown kind leaves the output as it was.
  CMM_CLUT_INDEX unknown = index3;
  unknown.desc.elementKind = 3;
  int32_t kept[3] = {-1, -2, -3};
  ClutInterp4to3Fixed(&unknown, ends, kept);
  EXPECT_EQ(kept[1], -2);
}

// ---- Node placement helpers ---------------------------------------------------

TEST(NodePositions, Uniform) {
  int32_t p[17];
  EXPECT_EQ(UniformNodePositions(17, p), kCmmOk);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 16 * i);
  EXPECT_EQ(p[16], 255);
  int32_t five[5];
  UniformNodePositions(5, five);
  EXPECT_EQ(std::vector<int32_t>(five, five + 5), (std::vector<int32_t>{0, 64, 128, 192, 255}));
  int32_t ten[10];
  UniformNodePositions(10, ten);  // i x 28.44 rounded
  EXPECT_EQ(std::vector<int32_t>(ten, ten + 10), (std::vector<int32_t>{0, 28, 57, 85, 114, 142, 171, 199, 228, 255}));
}

TEST(NodePositions, FindNodePosition) {
  const int32_t nodes[3] = {0, 100, 300};
  struct Case {
    int32_t value;
    int32_t position;
  };
  const Case cases[] = {
      {0, 0},                  // the first node itself
      {50, (65536 + 32768) / 3},
      {100, (65536 + 65536) / 3},  // k = 1 matches first (100 <= nodes[1]) with fraction 65536
      {300, (131072 + 65536) / 3},
      {400, 0},                // no interval
  };
  for (const Case& c : cases) EXPECT_EQ(FindNodePosition(nodes, 3, c.value), c.position) << c.value;
  // A step of 65535 between nodes: (40000 << 16) / 65535 = 40000 needs more
  // than 32 bits; (65536 + 40000) / 2 = 52768.
  const int32_t wide[2] = {0, 65535};
  EXPECT_EQ(FindNodePosition(wide, 2, 40000), 52768);
  const int32_t tone[3] = {0, 40000, 65535};
  EXPECT_EQ(FindNodePosition(tone, 3, 65535), (2 * 65536 + 65536) / 3);
}

TEST(NodePositions, AddNodeCandidate) {
  struct Case {
    int32_t value;
    int32_t replace;
    int32_t count;                  // after the call
    std::vector<int32_t> positions;  // the first count entries after the call
  };
  const Case cases[] = {
      {2, 0, 2, {10, 50}},    // below the margin
      {252, 0, 2, {10, 50}},  // above 255 - margin
      {52, 0, 2, {10, 50}},   // within the margin of 50, kept
      {52, 1, 2, {10, 52}},   // within the margin of 50, replaced
      {100, 0, 3, {10, 50, 100}},
  };
  for (const Case& c : cases) {
    int32_t p[3] = {10, 50, -1};
    EXPECT_EQ(AddNodeCandidate(2, p, c.value, 4, 3, c.replace), c.count) << c.value;
    EXPECT_EQ(std::vector<int32_t>(p, p + c.count), c.positions) << c.value;
  }
  int32_t full[3] = {10, 50, 100};
  EXPECT_EQ(AddNodeCandidate(3, full, 200, 4, 3, 0), 3);
  EXPECT_EQ(full[2], 100);
}

TEST(NodePositions, SortNodesMovesRepeatsToTheEndAsSentinels) {
  int32_t p[5] = {30, 10, 30, 20, 10};
  EXPECT_EQ(SortNodes(256, 5, p), 5);  // the sentinels themselves are not above it
  EXPECT_EQ(std::vector<int32_t>(p, p + 5), (std::vector<int32_t>{10, 20, 30, 256, 256}));
  int32_t q[4] = {7, 300, 5, 6};
  EXPECT_EQ(SortNodes(256, 4, q), 3);
  EXPECT_EQ(std::vector<int32_t>(q, q + 4), (std::vector<int32_t>{5, 6, 7, 300}));
}

// ---- Entries ---------------------------------------------------------------------

TEST(TableEntries, ReleasesOnceAndForwardsTheRest) {
  CMM_LUT lut{};
  EXPECT_EQ(FreeLut(nullptr), kCmmErrArgument);
  EXPECT_EQ(FreeLut(&lut), kCmmErrArgument);
  void* block = codec::CmmLock(codec::CmmAllocRaw(1, 64));
  lut.dataHandle = block;
  lut.gridSizes = static_cast<int32_t*>(block);
  lut.clutData = static_cast<int32_t*>(block) + 3;
  EXPECT_EQ(FreeLut(&lut), kCmmOk);
  EXPECT_EQ(lut.dataHandle, nullptr);
  EXPECT_EQ(lut.gridSizes, nullptr);
  EXPECT_EQ(lut.clutData, nullptr);
  EXPECT_EQ(FreeLut(&lut), kCmmErrArgument);

  CMM_GRID_TABLE nodes{};
  EXPECT_EQ(FreeStageGrid(nullptr), kCmmErrArgument);
  EXPECT_EQ(FreeStageGrid(&nodes), kCmmErrArgument);
  nodes.clutData = codec::CmmLock(codec::CmmAllocRaw(1, 64));
  EXPECT_EQ(FreeStageGrid(&nodes), kCmmOk);
  EXPECT_EQ(nodes.clutData, nullptr);
  EXPECT_EQ(FreeStageGrid(&nodes), kCmmErrArgument);

  uint32_t flags = 0;
  alignas(8) unsigned char opaque[64] = {};
  const auto* spec = reinterpret_cast<const CMM_TABLE_SPEC*>(opaque);
  const auto* steps = reinterpret_cast<const CMM_STEP_LIST*>(opaque);
  EXPECT_EQ(SampleChainToLut(nullptr, steps, &flags, &lut, 0), kCmmErrArgument);
  EXPECT_EQ(SampleChainToLut(spec, nullptr, &flags, &lut, 0), kCmmErrArgument);
  EXPECT_EQ(SampleChainToLut(spec, steps, nullptr, &lut, 0), kCmmErrArgument);
  EXPECT_EQ(SampleChainToLut(spec, steps, &flags, &lut, 0), kCmmErrArgument);
  EXPECT_EQ(BuildStageGrid(nullptr, steps, &nodes), kCmmErrArgument);
  EXPECT_EQ(ConvertThroughChain(steps, 0, nullptr, 1, opaque, opaque), kCmmErrArgument);
}

// ---- Affine tables against an independent implementation -------------------------

struct LcmsTable {
  LcmsTable(int g, int inputs, int outputs, const std::vector<int32_t>& nodes) {
    std::vector<cmsUInt16Number> table(nodes.begin(), nodes.end());
    pipe = cmsPipelineAlloc(nullptr, inputs, outputs);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(g), inputs, outputs, table.data());
    cmsPipelineInsertStage(pipe, cmsAT_END, clut);
  }
  ~LcmsTable() { cmsPipelineFree(pipe); }
  cmsPipeline* pipe;
};

void CompareWithLcms(int inputs, int g, int32_t method, uint32_t type, int tolerance) {
  // Affine in the node indices, hence in the inputs; inside 0..65535.
  const int outputs = 3;
  const int step = 60000 / (inputs * (g - 1));
  const auto nodes = Nodes(inputs, g, outputs, [&](const std::vector<int>& i, int o) {
    int32_t v = 1000 * o;
    for (int k = 0; k < inputs; ++k) v += (k + o) % inputs == 0 ? step * i[k] : (step / (k + 2)) * i[k];
    return v;
  });
  Grid grid(type, inputs, g, outputs, nodes);
  LcmsTable other(g, inputs, outputs, nodes);
  std::mt19937 rng(static_cast<uint32_t>(inputs * 100 + g));
  std::uniform_int_distribution<int32_t> value(0, 65535);
  int worst = 0;
  for (int trial = 0; trial < 1000000 / kTestSweepShare; ++trial) {
    std::vector<int32_t> in(inputs);
    cmsUInt16Number in16[4], out16[3];
    for (int k = 0; k < inputs; ++k) in16[k] = static_cast<cmsUInt16Number>(in[k] = value(rng));
    cmsPipelineEval16(in16, out16, other.pipe);
    const auto out = grid.Lookup(method, in);
    for (int o = 0; o < outputs; ++o) worst = std::max(worst, std::abs(out[o] - out16[o]));
  }
  EXPECT_LE(worst, tolerance) << inputs << " inputs on " << g << " points, method " << method << ", type " << type;
}

TEST(GridLookupOracle, TetrahedralOnAffineTablesWithinOneCount) {
  CompareWithLcms(3, 17, kGridTetrahedral, kCmmData32, 1);
  // The 16-bit member halves its weights rounding down from a full weight
  // of 65535, so they can sum to a little below 32768: one more count.
  CompareWithLcms(3, 17, kGridTetrahedral, kCmmData16, 2);
}

TEST(GridLookupOracle, MultilinearOnAffineTablesWithinThreeCounts) {
  CompareWithLcms(3, 17, kGridMultilinear, kCmmData32, 3);
  CompareWithLcms(4, 9, kGridMultilinear, kCmmData16, 3);
}

}  // namespace
}  // namespace vorn::colour
