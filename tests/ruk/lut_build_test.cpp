// LUT construction: node positions and both input maps, tetrahedral weights
// with their tie order, the LUT fill against a plain evaluation written
// here (also for builds repeated from changing tables), the minimal RGB
// colour table worked by hand, the four-input boost,
// the grey-axis override, single colours on the aligned node table, and the
// refusal of grids below two nodes and of grey-axis tables that do not span
// the axis.
#include "halftone/engine/lut_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/engine/curves.h"
#include "halftone/engine/ruk_helpers.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// Curve A = 256 v and curve B = 32 k: the tone curve and its inverse for
// end points (100, 100), under which a node byte maps to itself.
struct LinearCurves {
  uint32_t a[256];
  uint32_t b[kCurveEntries];
  LinearCurves() {
    EXPECT_EQ(BuildToneTable(a, 100, 100), 0);
    EXPECT_EQ(BuildInverseCurve(b, 100, 100), 0);
  }
};

// A 2-node-per-axis grid record over nodes, positions 0 and 255.
LUT_GRID_RECORD TwoNodeGrid(std::vector<uint8_t>& nodes, int32_t inks, int32_t inputs) {
  LUT_GRID_RECORD g{};
  g.nodes = nodes.data();
  g.gridSize = 2;
  g.positions[0] = 0;
  g.positions[1] = 255;
  g.inkCount = inks;
  g.inputCount = inputs;
  g.clearInk = -1;
  g.positionScale = 1024;
  return g;
}

std::vector<uint32_t> NodeMapOf(const LUT_GRID_RECORD& g) {
  std::vector<uint32_t> map(256, 0xDEAD);
  EXPECT_EQ(BuildNodeMap(map.data(), g.gridSize, g.positions), 0);
  return map;
}

TEST(RukLutPositions, ListsOfEachGrid) {
  const struct {
    int32_t nodes, inputs, spotIndex, spotValue;
  } cases[] = {{32, 3, 27, 239}, {64, 3, 54, 231}, {32, 4, 30, 245}, {256, 1, 77, 77}};
  for (const auto& c : cases) {
    std::vector<int32_t> pos(c.nodes, -1);
    ASSERT_EQ(GetNodePositions(pos.data(), c.nodes, c.inputs), 0) << c.nodes << " " << c.inputs;
    EXPECT_EQ(pos.front(), 0);
    EXPECT_EQ(pos.back(), 255);
    EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end(), std::less_equal<>()));
    EXPECT_EQ(pos[c.spotIndex], c.spotValue);
  }
  int32_t pos[256];
  EXPECT_EQ(GetNodePositions(pos, 64, 4), 1);
  EXPECT_EQ(GetNodePositions(pos, 16, 3), 1);
  EXPECT_EQ(GetNodePositions(nullptr, 32, 3), 1);
}

TEST(RukLutPositions, InputMapValues) {
  const struct {
    int32_t nodes, inputs, v;
    uint32_t expected;
  } cases[] = {
      {32, 3, 0, 0},   {32, 3, 4, 128},        {32, 3, 8, 256}, {32, 3, 255, 31 * 256},
      {32, 4, 4, 256}, {32, 4, 6, 359},  // 512 + (-3 x 256) / 5, truncated toward zero
      {64, 3, 3, 154},                   // 256 + (-2 x 256) / 5
      {64, 3, 5, 256}, {64, 3, 255, 63 * 256},
  };
  for (const auto& c : cases) {
    uint32_t map[256];
    ASSERT_EQ(BuildInputMap(map, c.nodes, c.inputs), 0);
    EXPECT_EQ(map[c.v], c.expected) << c.nodes << " nodes, " << c.inputs << " inputs, v " << c.v;
  }
  uint32_t map[256];
  EXPECT_EQ(BuildInputMap(map, 256, 1), 1) << "one input has no input map";
  EXPECT_EQ(BuildInputMap(map, 64, 4), 1);
}

TEST(RukLutPositions, NodeMapOfAnUnevenGrid) {
  const int32_t positions[4] = {0, 85, 170, 255};
  uint32_t map[256];
  ASSERT_EQ(BuildNodeMap(map, 4, positions), 0);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(map[42], 63u);  // (42 x 128 + 42) / 85
  EXPECT_EQ(map[85], 128u);
  EXPECT_EQ(map[255], 384u);
}

TEST(RukLutPositions, NodeMapRefusesGridsItCannotMap) {
  uint32_t map[256];
  const int32_t one[1] = {0};
  EXPECT_EQ(BuildNodeMap(map, 1, one), 1) << "a single node has no cell to interpolate in";
  const int32_t beyond[2] = {0, 256};
  EXPECT_EQ(BuildNodeMap(map, 2, beyond), 1) << "map[256] lies outside the map";
  const int32_t negative[2] = {-8, 255};
  EXPECT_EQ(BuildNodeMap(map, 2, negative), 1);
  const int32_t wide[65] = {};
  EXPECT_EQ(BuildNodeMap(map, 65, wide), 1);
  EXPECT_EQ(BuildNodeMap(nullptr, 2, beyond), 1);
}

TEST(RukLutWeights, OrderAndTies) {
  const int64_t s0 = 1000, s1 = 100, s2 = 10;
  const struct {
    uint32_t f0, f1, f2;
    std::array<uint32_t, 4> weights;
    std::array<int64_t, 3> offsets;
  } cases[] = {
      {64, 64, 64, {64, 0, 0, 64}, {s0, s0 + s1, s0 + s1 + s2}},   // all equal: f0, f1, f2
      {50, 80, 50, {48, 30, 0, 50}, {s1, s1 + s0, s1 + s0 + s2}},  // f0 = f2: f0 before f2
      {30, 30, 90, {38, 60, 0, 30}, {s2, s2 + s0, s2 + s0 + s1}},  // f0 = f1: f0 before f1
      {10, 90, 90, {38, 0, 80, 10}, {s1, s1 + s2, s1 + s2 + s0}},  // f1 = f2: f1 before f2
      {0, 0, 0, {128, 0, 0, 0}, {s0, s0 + s1, s0 + s1 + s2}},
      {128, 0, 0, {0, 128, 0, 0}, {s0, s0 + s1, s0 + s1 + s2}},
  };
  for (const auto& c : cases) {
    const TETRA_WEIGHTS t = TetrahedronWeights(c.f0, c.f1, c.f2, s0, s1, s2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.weight[i], c.weights[i]) << c.f0 << c.f1 << c.f2;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.offset[i], c.offsets[i]) << c.f0 << c.f1 << c.f2;
  }
}

// The fill as the LUT construction describes it, written out plainly: the
// source coordinates of each position, the tetrahedron of the three
// fractions (stable order by falling fraction), the weighted amounts and
// their curve-B lookup.
std::vector<uint32_t> PlainNode3(const LUT_GRID_RECORD& g, const uint32_t* map, const uint32_t* a,
                                 const uint32_t* b, const int32_t x[3]) {
  const int64_t G = g.gridSize, n = g.inkCount;
  int64_t node[3];
  uint32_t frac[3];
  for (int i = 0; i < 3; ++i) {
    node[i] = map[x[i]] >> 7;
    frac[i] = map[x[i]] & 127;
    if (node[i] == G - 1) node[i] = G - 2, frac[i] = 128;
  }
  const int64_t stride[3] = {n * G * G, n * G, n};
  std::array<int, 3> axes = {0, 1, 2};
  std::stable_sort(axes.begin(), axes.end(), [&](int l, int r) { return frac[l] > frac[r]; });
  const int64_t base = ((node[0] * G + node[1]) * G + node[2]) * n;
  const int64_t vertex[4] = {base, base + stride[axes[0]], base + stride[axes[0]] + stride[axes[1]],
                             base + stride[0] + stride[1] + stride[2]};
  const uint32_t w[4] = {128 - frac[axes[0]], frac[axes[0]] - frac[axes[1]],
                         frac[axes[1]] - frac[axes[2]], frac[axes[2]]};
  std::vector<uint32_t> inks(n);
  for (int64_t k = 0; k < n; ++k) {
    uint32_t sum = 0;
    for (int v = 0; v < 4; ++v) sum += w[v] * a[g.nodes[vertex[v] + k]];
    inks[k] = LookupCurve(b, sum >> 7);
  }
  return inks;
}

class RukLutFill : public RukPoolTest {
 protected:
  LinearCurves curves_;
  int32_t pos64_[64];
  void SetUp() override {
    RukPoolTest::SetUp();
    ASSERT_EQ(GetNodePositions(pos64_, 64, 3), 0);
  }
};

// Nodes of a 64^3 LUT that differ from the plain evaluation.
int PlainMismatches(const uint32_t* lut, const LUT_GRID_RECORD& g, const uint32_t* map, const LinearCurves& c,
                    const int32_t* pos64) {
  const int32_t words = (g.inkCount + 3) / 4;
  int mismatches = 0;
  for (int32_t r = 0; r < 64; ++r) {
    for (int32_t gg = 0; gg < 64; ++gg) {
      for (int32_t b = 0; b < 64; ++b) {
        const int32_t x[3] = {pos64[r], pos64[gg], pos64[b]};
        const std::vector<uint32_t> expected = PlainNode3(g, map, c.a, c.b, x);
        std::vector<uint32_t> packed(words);
        PackBytesToWords(packed.data(), expected.data(), g.inkCount);
        const uint32_t* node = lut + ((r * 64 + gg) * 64 + b) * words;
        if (!std::equal(packed.begin(), packed.end(), node)) ++mismatches;
      }
    }
  }
  return mismatches;
}

TEST_F(RukLutFill, EveryNodeOfATwoNodeTableMatchesThePlainEvaluation) {
  for (const int32_t inks : {4, 5}) {
    std::mt19937 rng(inks);
    std::vector<uint8_t> nodes(8 * inks);
    for (auto& v : nodes) v = static_cast<uint8_t>(rng());
    const LUT_GRID_RECORD g = TwoNodeGrid(nodes, inks, 3);
    const std::vector<uint32_t> map = NodeMapOf(g);
    uint32_t* lut = BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), 64, pool_, nullptr);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(PlainMismatches(lut, g, map.data(), curves_, pos64_), 0) << inks << " inks";
  }
}

// A page's engines build the same LUT one after the other: a build from the
// same bytes gives the same LUT, and a change between builds of a node byte
// (in place, at the same address), a curve entry or an input-map entry shows
// in the next LUT as the plain evaluation of the changed table.
TEST_F(RukLutFill, RepeatedBuildsFollowEveryChangeOfTheTable) {
  std::mt19937 rng(11);
  std::vector<uint8_t> nodes(8 * 4);
  for (auto& v : nodes) v = static_cast<uint8_t>(rng());
  nodes[0] = 10;
  const LUT_GRID_RECORD g = TwoNodeGrid(nodes, 4, 3);
  std::vector<uint32_t> map = NodeMapOf(g);
  LinearCurves c;
  const auto build = [&] {
    const uint32_t* lut = BuildLutData(&g, nullptr, c.a, c.b, map.data(), 64, pool_, nullptr);
    return lut != nullptr ? std::vector<uint32_t>(lut, lut + 64 * 64 * 64) : std::vector<uint32_t>();
  };
  const std::vector<uint32_t> first = build();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(PlainMismatches(first.data(), g, map.data(), c, pos64_), 0);
  EXPECT_EQ(build(), first);
  struct Change {
    const char* what;
    uint32_t* word;
    uint8_t* byte;
    uint32_t add;
  };
  const Change changes[] = {
      {"node byte", nullptr, &nodes[5], 0x40},
      {"curve A entry of a node byte", &c.a[10], nullptr, 2048},
      {"curve B entry", &c.b[100], nullptr, 2048},
      {"input-map entry of a LUT position", &map[pos64_[10]], nullptr, 1},
  };
  for (const Change& change : changes) {
    const uint32_t word = change.word != nullptr ? *change.word : 0;
    const uint8_t byte = change.byte != nullptr ? *change.byte : 0;
    if (change.word != nullptr) *change.word += change.add;
    if (change.byte != nullptr) *change.byte = static_cast<uint8_t>(byte ^ change.add);
    const std::vector<uint32_t> changed = build();
    ASSERT_FALSE(changed.empty()) << change.what;
    EXPECT_NE(changed, first) << change.what;
    EXPECT_EQ(PlainMismatches(changed.data(), g, map.data(), c, pos64_), 0) << change.what;
    if (change.word != nullptr) *change.word = word;
    if (change.byte != nullptr) *change.byte = byte;
    EXPECT_EQ(build(), first) << "after the " << change.what << " was restored";
  }
}

// The minimal RGB colour table: grid 2, inks in table order (codes 1 2 3 0),
// node (r, g, b) = 255(1 - r), 255(1 - g), 255(1 - b), 0, except node
// (0, 0, 0) = 0, 0, 0, 255; end points (100, 100).
std::vector<uint8_t> MinimalRgbNodes() {
  std::vector<uint8_t> nodes;
  for (int r = 0; r < 2; ++r) {
    for (int g = 0; g < 2; ++g) {
      for (int b = 0; b < 2; ++b) {
        if (r == 0 && g == 0 && b == 0) {
          nodes.insert(nodes.end(), {0, 0, 0, 255});
        } else {
          nodes.insert(nodes.end(),
                       {static_cast<uint8_t>(255 * (1 - r)), static_cast<uint8_t>(255 * (1 - g)),
                        static_cast<uint8_t>(255 * (1 - b)), 0});
        }
      }
    }
  }
  return nodes;
}

TEST_F(RukLutFill, MinimalRgbTableWorkedByHand) {
  std::vector<uint8_t> nodes = MinimalRgbNodes();
  const LUT_GRID_RECORD g = TwoNodeGrid(nodes, 4, 3);
  const std::vector<uint32_t> map = NodeMapOf(g);
  uint32_t* lut = BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), 64, pool_, nullptr);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut[0], 0xFF000000u) << "node (0, 0, 0): only the fourth ink, full";
  EXPECT_EQ(lut[64 * 64 * 64 - 1], 0u) << "node (63, 63, 63): white";
  // Node (32, 0, 0) lies at r = 139: map 70 = (139 x 128 + 127) / 255, weights
  // 58 on node (0,0,0) and 70 on node (1,0,0). Inks 2 and 3: 70 x 65280 >> 7
  // = 35700, read back as 139; ink 4: 58 x 65280 >> 7 = 29580, read back as
  // 116. Packed at shifts 0, 16, 8, 24.
  EXPECT_EQ(lut[32 * 64 * 64], 0x748B8B00u);
}

// The same table as the minimal resource set stores it, parsed as a job
// start reads it: the grid record comes from the parsed clut chunk.
TEST_F(RukLutFill, MinimalRgbTableParsedFromTheResourceSet) {
  fixtures::Bytes bytes;
  for (const auto& [id, b] : fixtures::MinimalRgbResources()) {
    if (id == fixtures::kMinimalColourId) bytes = b;
  }
  ASSERT_FALSE(bytes.empty());
  const RUK_COLOUR_TABLE* t = ParseColourTable({bytes.data(), bytes.size()}, pool_);
  ASSERT_NE(t, nullptr);
  // The grid record owns nodes it may scale in place; the parsed chunk
  // points into the resource, so the test hands over a copy.
  size_t nodeCount = static_cast<size_t>(t->clut.nodeBytes);
  for (int32_t c = 0; c < t->clut.channels; ++c) nodeCount *= static_cast<size_t>(t->clut.grid);
  std::vector<uint8_t> nodes(t->clut.nodes, t->clut.nodes + nodeCount);
  LUT_GRID_RECORD g{};
  g.nodes = nodes.data();
  g.gridSize = GetClutGridSize(t);
  for (int32_t i = 0; i < g.gridSize; ++i) g.positions[i] = GetClutCurveValue(t, i);
  g.inkCount = GetClutOutputCount(t);
  g.inputCount = t->clut.channels;
  g.clearInk = -1;
  g.positionScale = 1024;
  ASSERT_EQ(g.gridSize, 2);
  ASSERT_EQ(g.inkCount, 4);
  const std::vector<uint32_t> map = NodeMapOf(g);
  uint32_t* lut = BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), 64, pool_, nullptr);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut[0], 0xFF000000u);
  EXPECT_EQ(lut[64 * 64 * 64 - 1], 0u);
  EXPECT_EQ(lut[32 * 64 * 64], 0x748B8B00u);
}

TEST_F(RukLutFill, WhiteNodeClearsItsInk) {
  std::vector<uint8_t> nodes(8 * 4, 200);
  LUT_GRID_RECORD g = TwoNodeGrid(nodes, 4, 3);
  g.clearFlag = 1;
  g.clearInk = 1;
  const std::vector<uint32_t> map = NodeMapOf(g);
  const uint32_t* lut =
      BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), 64, pool_, nullptr);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut[0], 0xC8C8C8C8u);
  EXPECT_EQ(lut[64 * 64 * 64 - 1], 0xC800C8C8u) << "ink 1 (shift 16) cleared at white only";
  g.clearInk = 4;  // beyond the inks: nothing to clear
  const uint32_t* outside =
      BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), 64, pool_, nullptr);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(outside[64 * 64 * 64 - 1], 0xC8C8C8C8u);
}

TEST_F(RukLutFill, GridsBelowTwoNodesAreRefused) {
  std::vector<uint8_t> nodes(4, 100);
  LUT_GRID_RECORD g = TwoNodeGrid(nodes, 4, 3);
  g.gridSize = 1;
  std::vector<uint32_t> map(256, 0);
  EXPECT_EQ(BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), 64, pool_, nullptr),
            nullptr);
  uint32_t out[4];
  EXPECT_EQ(InterpolateNode3(map.data(), out, 0, 0, 0, curves_.a, curves_.b, &g), 1);
  g.inputCount = 4;
  EXPECT_EQ(InterpolateNode4(0, map.data(), out, 0, 0, 0, curves_.b, &g, curves_.a), 1);
  uint8_t bytes[4];
  EXPECT_EQ(EvaluateColour3(bytes, 0, 0, 0, curves_.a, curves_.b, nodes.data(), 1, 4, map.data()),
            1);
}

TEST_F(RukLutFill, RefusesWhatItCannotFill) {
  std::vector<uint8_t> nodes(8 * 4, 1);
  const LUT_GRID_RECORD good = TwoNodeGrid(nodes, 4, 3);
  const std::vector<uint32_t> map = NodeMapOf(good);
  const auto build = [&](const LUT_GRID_RECORD& g, int32_t nodesPerAxis) {
    return BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), nodesPerAxis, pool_,
                        nullptr);
  };
  EXPECT_EQ(build(good, 16), nullptr) << "no 16-node grid";
  LUT_GRID_RECORD g = good;
  g.inkCount = 17;
  EXPECT_EQ(build(g, 64), nullptr);
  g = good;
  g.inputCount = 2;
  EXPECT_EQ(build(g, 64), nullptr);
  EXPECT_EQ(BuildLutData(&good, nullptr, nullptr, curves_.b, map.data(), 64, pool_, nullptr),
            nullptr);
  uint32_t badA[256];
  std::fill(std::begin(badA), std::end(badA), 0x10000);
  EXPECT_EQ(BuildLutData(&good, nullptr, badA, curves_.b, map.data(), 64, pool_, nullptr), nullptr)
      << "amounts beyond 8.8 would read past curve B";
  uint32_t out[4];
  EXPECT_EQ(InterpolateNode3(map.data(), out, 256, 0, 0, curves_.a, curves_.b, &good), 1);
  host_.FailAllocation(1);
  EXPECT_EQ(build(good, 64), nullptr);
}

TEST_F(RukLutFill, FourInputBoostBeyondTheAxis) {
  // Node (1, 1, 1, 1) of a 2-node four-input table; every other node 0.
  std::vector<uint8_t> nodes(16 * 4, 0);
  const uint8_t far[4] = {100, 200, 10, 255};
  std::copy(far, far + 4, nodes.end() - 4);
  LUT_GRID_RECORD g = TwoNodeGrid(nodes, 4, 4);
  g.positionScale = 1100;
  const std::vector<uint32_t> map = NodeMapOf(g);
  const uint32_t* lut =
      BuildLutData(&g, nullptr, curves_.a, curves_.b, map.data(), 32, pool_, nullptr);
  ASSERT_NE(lut, nullptr);
  // Position 255 becomes (255 x 1100 + 512) >> 10 = 274: excess 19 on each
  // axis, E = 4 x 361 = 1444, r = 38; all four inks become min(v x 293 /
  // 255, 255): 114, 229, 11, 255.
  EXPECT_EQ(lut[32 * 32 * 32 * 32 - 1], 0xFFE50B72u);
  EXPECT_EQ(lut[0], 0u);

  // With five inks only inks 0, 2 and 4 (and 5) are boosted.
  std::vector<uint8_t> five(16 * 5, 0);
  const uint8_t far5[5] = {100, 100, 100, 100, 100};
  std::copy(far5, far5 + 5, five.end() - 5);
  const LUT_GRID_RECORD g5 = TwoNodeGrid(five, 5, 4);
  const std::vector<uint32_t> map5 = NodeMapOf(g5);
  uint32_t out[5];
  ASSERT_EQ(InterpolateNode4(274, map5.data(), out, 274, 274, 274, curves_.b, &g5, curves_.a), 0);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 5), (std::vector<uint32_t>{114, 100, 114, 100, 114}));
  ASSERT_EQ(InterpolateNode4(255, map5.data(), out, 255, 255, 255, curves_.b, &g5, curves_.a), 0);
  EXPECT_EQ(out[0], 100u) << "no excess, no boost";
}

// Grey axis of three entries at 0, 128 and 255.
GREY_AXIS_TABLE GreyAxis(std::vector<uint32_t>& values) {
  GREY_AXIS_TABLE t{};
  t.values = values.data();
  t.entryCount = 3;
  t.positions[0] = 0;
  t.positions[1] = 128;
  t.positions[2] = 255;
  t.inkCount = 4;
  t.clearFlag = 1;
  t.clearInk = 2;
  return t;
}

TEST_F(RukLutFill, GreyAxisReplacesTheDiagonal) {
  std::vector<uint8_t> nodes = MinimalRgbNodes();
  const LUT_GRID_RECORD g = TwoNodeGrid(nodes, 4, 3);
  const std::vector<uint32_t> map = NodeMapOf(g);
  std::vector<uint32_t> values = {10, 20, 30, 40, 110, 120, 130, 140, 210, 220, 230, 240};
  const GREY_AXIS_TABLE t = GreyAxis(values);
  std::vector<uint8_t> greyBytes(64 * 4, 0xEE);
  const uint32_t* lut =
      BuildLutData(&g, &t, curves_.a, curves_.b, map.data(), 64, pool_, greyBytes.data());
  ASSERT_NE(lut, nullptr);
  const auto diagonal = [&](int32_t i) { return lut[i * (64 * 64 + 64 + 1)]; };
  EXPECT_EQ(diagonal(0), 0x28141E0Au) << "position 0 is entry 0 itself";
  // Position 5: 10 + 100 x 5 / 128 = 13.9 reads back as 14, then 24, 34, 44.
  EXPECT_EQ(diagonal(1), 0x2C18220Eu);
  // Position 255 is entry 2, with ink 2 (shift 8) cleared.
  EXPECT_EQ(diagonal(63), 0xF0DC00D2u);
  EXPECT_EQ(std::vector<uint8_t>(greyBytes.begin() + 4, greyBytes.begin() + 8),
            (std::vector<uint8_t>{0x0E, 0x22, 0x18, 0x2C}))
      << "row 1 holds the node in packed byte order";
  EXPECT_EQ(lut[32 * 64 * 64], 0x748B8B00u) << "off the diagonal the table's fill stays";
}

TEST_F(RukLutFill, GreyAxisThatDoesNotSpanTheAxisIsRefused) {
  std::vector<uint8_t> nodes = MinimalRgbNodes();
  const LUT_GRID_RECORD g = TwoNodeGrid(nodes, 4, 3);
  const std::vector<uint32_t> map = NodeMapOf(g);
  std::vector<uint32_t> values(12, 50);
  const struct {
    const char* what;
    void (*spoil)(GREY_AXIS_TABLE&);
  } cases[] = {
      {"first position above 0 (entry -1)", [](GREY_AXIS_TABLE& t) { t.positions[0] = 3; }},
      {"last position below 255 (past the end)", [](GREY_AXIS_TABLE& t) { t.positions[2] = 250; }},
      {"positions not increasing", [](GREY_AXIS_TABLE& t) { t.positions[1] = 0; }},
      {"no entries", [](GREY_AXIS_TABLE& t) { t.entryCount = 0; }},
      {"more entries than positions", [](GREY_AXIS_TABLE& t) { t.entryCount = 65; }},
      {"another ink count", [](GREY_AXIS_TABLE& t) { t.inkCount = 5; }},
      {"no values", [](GREY_AXIS_TABLE& t) { t.values = nullptr; }},
  };
  for (const auto& c : cases) {
    GREY_AXIS_TABLE t = GreyAxis(values);
    c.spoil(t);
    std::vector<uint8_t> greyBytes(64 * 4, 0xEE);
    EXPECT_EQ(BuildLutData(&g, &t, curves_.a, curves_.b, map.data(), 64, pool_, greyBytes.data()),
              nullptr)
        << c.what;
    EXPECT_EQ(greyBytes, std::vector<uint8_t>(64 * 4, 0xEE)) << c.what << ": nothing written";
  }
  std::vector<uint32_t> tooLarge(12, 50);
  tooLarge[5] = 256;
  const GREY_AXIS_TABLE t = GreyAxis(tooLarge);
  std::vector<uint8_t> greyBytes(64 * 4);
  EXPECT_EQ(BuildLutData(&g, &t, curves_.a, curves_.b, map.data(), 64, pool_, greyBytes.data()),
            nullptr)
      << "a value beyond curve A";
}

TEST(RukLutEvaluate, SingleColoursOnTheAlignedNodes) {
  // Five inks: nodes padded to 8 bytes, each ink at InkBytePosition.
  std::mt19937 rng(7);
  std::vector<uint8_t> plain(8 * 5);
  for (auto& v : plain) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> aligned(8 * 8, 0);
  for (int node = 0; node < 8; ++node) {
    for (int k = 0; k < 5; ++k) aligned[node * 8 + InkBytePosition(k)] = plain[node * 5 + k];
  }
  EXPECT_EQ(InkBytePosition(1), 2);
  EXPECT_EQ(InkBytePosition(6), 5);
  const LinearCurves curves;
  const LUT_GRID_RECORD g = TwoNodeGrid(plain, 5, 3);
  const std::vector<uint32_t> map = NodeMapOf(g);
  const int32_t colours[][3] = {{255, 0, 255}, {0, 0, 0}, {17, 200, 96}};
  for (const auto& c : colours) {
    uint8_t got[5];
    ASSERT_EQ(EvaluateColour3(got, c[0], c[1], c[2], curves.a, curves.b, aligned.data(), 2, 5,
                              map.data()),
              0);
    uint32_t want[5];
    ASSERT_EQ(InterpolateNode3(map.data(), want, c[0], c[1], c[2], curves.a, curves.b, &g), 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(got[k], want[k]) << c[0] << " " << c[1] << " " << k;
  }
  // On a node the colour is that node's bytes: (255, 0, 255) is node (1, 0, 1).
  uint8_t got[5];
  ASSERT_EQ(EvaluateColour3(got, 255, 0, 255, curves.a, curves.b, aligned.data(), 2, 5, map.data()),
            0);
  EXPECT_TRUE(std::equal(got, got + 5, plain.begin() + 5 * 5));
}

}  // namespace
}  // namespace vorn::testing
