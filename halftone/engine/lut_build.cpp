/*
 * Turns a grid of ink values over three or four colour inputs into a lookup table in pool memory,
 * and evaluates single colours by the same interpolation. An input goes through a 256-entry map to
 * a grid cell and a fraction, TetrahedronWeights picks and weights four corners of that cell, and
 * the resulting inks are packed node by node. The byte path mixes curve A amounts and returns
 * through curve B; the 16-bit path mixes the values directly. Entry points check their arguments
 * first, because the templates below them do not. Byte tables also pass through a locked
 * process-wide memo, and the grey diagonal is overwritten after that step.
 */
#include "halftone/engine/lut_build.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "halftone/engine/curves.h"
#include "halftone/engine/duty_factor.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/engine/ruk_ink_set.h"

namespace vorn::ht {

namespace {

// Each position table starts at 0, rises strictly and ends at 255. BuildInputMap relies on all
// three: it divides by the step between neighbours and stops advancing only because the last entry
// matches the last input.
constexpr int32_t kRgb32Positions[32] = {0,   8,   17,  26,  35,  44,  53,  62,  71,  80,  89,
                                         98,  107, 116, 125, 134, 143, 152, 161, 170, 179, 188,
                                         197, 206, 215, 224, 233, 239, 244, 248, 252, 255};
constexpr int32_t kRgb64Positions[64] = {
    0,   5,   10,  15,  20,  24,  28,  32,  37,  41,  45,  49,  54,  58,  62,  66,
    71,  75,  79,  83,  88,  92,  96,  100, 105, 109, 113, 117, 122, 126, 130, 134,
    139, 143, 147, 151, 156, 160, 164, 168, 173, 177, 181, 185, 190, 194, 198, 202,
    207, 211, 215, 219, 223, 227, 231, 234, 237, 240, 243, 246, 249, 251, 253, 255};
// The close steps sit at the low end here, where the three-input tables have them at the high end.
// That matches the node whose ink may be cleared: the first one for four inputs, the last one for
// three.
constexpr int32_t kCmyk32Positions[32] = {0,   4,   9,   15,  21,  28,  36,  44,  53,  61,  70,
                                          78,  87,  95,  104, 112, 121, 129, 138, 146, 155, 164,
                                          173, 182, 191, 200, 209, 218, 227, 236, 245, 255};

// Most nodes per axis of a LUT (one input).
constexpr int32_t kLutAxisMax = 256;

// The amounts of curve A stay within the 8.8 range curve B is read over.
bool CurvesUsable(const uint32_t* curveA, const uint32_t* curveB) {
  if (curveA == nullptr || curveB == nullptr) return false;
  // The bound also keeps the 32-bit sums from wrapping: with weights adding up to 128 on the cell
  // and 128 on the fourth input, the largest total is 65535 x 128 x 128 = 1073725440.
  return std::all_of(curveA, curveA + 256, [](uint32_t a) { return a <= 0xFFFF; });
}

// A grid needs two nodes per axis because every lookup reads both ends of a cell. The ink limit
// protects the kRukInkMax-sized buffers that the fills write. The length of nodes cannot be
// checked here, so the caller must supply gridSize to the power of inputs, times inkCount, values.
template <class Value>
bool GridUsable(const LUT_GRID<Value>* grid, int32_t inputs) {
  return grid != nullptr && grid->nodes != nullptr && grid->inputCount == inputs &&
         grid->gridSize >= 2 && grid->gridSize <= kNodeGridMax && grid->inkCount >= 1 &&
         grid->inkCount <= kRukInkMax;
}

bool InByteRange(int32_t x) { return x >= 0 && x <= 255; }

// Four ink bytes share one word, so 4 inks take one word and 5 inks take two.
int32_t WordsPerNode(int32_t inkCount) { return (inkCount + 3) / 4; }

// Node index and fraction (0..128) of input x along the colour table's axis;
// the last node is reached as the far end of the last cell.
struct SourceCoord {
  // The lower node of the cell, at most gridSize - 2 after clamping, so node + 1 can be read too.
  // It is 64 bits wide so that the index products built from it are computed in 64 bits.
  int64_t node;
  uint32_t fraction;
};

// sourceMap has 256 entries and x is not checked here, so callers must keep it in 0..255.
SourceCoord SourceCoordOf(const uint32_t* sourceMap, int32_t x, int32_t gridSize) {
  const uint32_t m = sourceMap[x];
  SourceCoord c{static_cast<int64_t>(m >> 7), m & 127u};
  // Without this the top input would start a cell beyond the grid. With 17 nodes an entry of 2048
  // gives node 16, fraction 0, and becomes node 15, fraction 128: the same point, reached from
  // below.
  if (c.node >= gridSize - 1) c = {gridSize - 2, 128};
  return c;
}

// The four-vertex sum of curve-A amounts of ink k around base.
uint32_t TetraSum(const uint8_t* base, int32_t k, const TETRA_WEIGHTS& t, const uint32_t* curveA) {
  // The weights add up to 128, so the sum is the mixed amount times 128; callers shift it down by
  // 7 before reading curve B.
  return t.weight[0] * curveA[base[k]] + t.weight[1] * curveA[base[t.offset[0] + k]] +
         t.weight[2] * curveA[base[t.offset[1] + k]] + t.weight[3] * curveA[base[t.offset[2] + k]];
}

// Integer square root by Newton steps from e itself.
uint64_t NewtonRoot(uint64_t e) {
  // Zero is returned early because the loop would divide by it.
  if (e == 0) return 0;
  uint64_t r = e;
  for (;;) {
    const uint64_t next = (e / r + r) / 2;
    // The steps fall towards the root from above, and the first one that fails to fall ends the
    // loop with the root rounded down. For e = 10, r goes 10, 5, 3; the next step is 3 again, so 3
    // is returned.
    if (next >= r) return r;
    r = next;
  }
}

// Whether ink k is raised by inputs beyond the full scale.
template <class Value>
bool Boosted(const LUT_GRID<Value>& grid, int32_t k) {
  // Otherwise a four-ink grid raises all its inks, and any other grid only inks 0, 2, 4 and 5.
  if (grid.overRangeInks == kOverRangeFirstFour) return k < 4;
  return grid.inkCount == 4 || k == 0 || k == 2 || k == 4 || k == 5;
}

// The tetrahedral cell of three inputs for both value widths: coordOf(x)
// gives an input's node and fraction (0..one), ink(base, k, t) ink k of the
// cell. Checked by the callers: a usable grid, inputs the map can take.
template <class Value, class CoordOf, class Ink>
void InterpolateCell3(const LUT_GRID<Value>& grid, const int32_t (&x)[3], uint32_t one,
                      CoordOf coordOf, Ink ink, uint32_t* out) {
  const int64_t g = grid.gridSize;
  const int64_t n = grid.inkCount;
  const SourceCoord c0 = coordOf(x[0]);
  const SourceCoord c1 = coordOf(x[1]);
  const SourceCoord c2 = coordOf(x[2]);
  // The first input is the slowest axis, and the inks of a node lie next to each other. The
  // strides passed to TetrahedronWeights must follow this same layout.
  const Value* base = grid.nodes + ((c0.node * g + c1.node) * g + c2.node) * n;
  const TETRA_WEIGHTS t =
      TetrahedronWeights(c0.fraction, c1.fraction, c2.fraction, n * g * g, n * g, n, one);
  for (int32_t k = 0; k < grid.inkCount; ++k) out[k] = ink(base, k, t);
}

// Four inputs: inputs above full are clamped to it; the tetrahedral cells
// of the fourth input's two nodes are mixed by ink(near, far, k, t, f) with
// f the fourth fraction; the over-range inks are raised by the root r of
// the summed squared excess to min(v x (r + full) / full, full).
template <class Value, class CoordOf, class Ink>
void InterpolateCell4(const LUT_GRID<Value>& grid, const int32_t (&input)[4], int32_t full,
                      uint32_t one, CoordOf coordOf, Ink ink, uint32_t* out) {
  int32_t x[4];
  uint64_t excess = 0;
  bool overRange = false;
  // The squared excess is summed over all inputs while the lookup itself sees only clamped values,
  // so coordOf is not called with more than full.
  for (int a = 0; a < 4; ++a) {
    x[a] = std::min(input[a], full);
    if (input[a] > full) {
      const uint64_t e = static_cast<uint64_t>(input[a] - full);
      excess += e * e;
      overRange = true;
    }
  }
  const uint64_t r = NewtonRoot(excess);
  const int64_t g = grid.gridSize;
  const int64_t n = grid.inkCount;
  SourceCoord c[4];
  for (int a = 0; a < 4; ++a) c[a] = coordOf(x[a]);
  // The fourth input is the fastest axis, so its next node lies n values further on; that is the
  // far base handed to ink below.
  const Value* base =
      grid.nodes + (((c[0].node * g + c[1].node) * g + c[2].node) * g + c[3].node) * n;
  // Only the first three inputs span the tetrahedron. Each stride carries one more factor g than
  // in InterpolateCell3, to step over the fourth axis.
  const TETRA_WEIGHTS t = TetrahedronWeights(c[0].fraction, c[1].fraction, c[2].fraction,
                                             n * g * g * g, n * g * g, n * g, one);
  const uint64_t fullScale = static_cast<uint64_t>(full);
  for (int32_t k = 0; k < grid.inkCount; ++k) {
    uint64_t v = ink(base, base + n, k, t, c[3].fraction);
    // With full 255, inputs of 258 and 259 have an excess of 9 + 16 = 25 and so r = 5; an ink of
    // 100 becomes 100 x 260 / 255 = 101. An ink of 0 stays 0.
    if (overRange && Boosted(grid, k)) v = std::min<uint64_t>(v * (r + fullScale) / fullScale, fullScale);
    out[k] = static_cast<uint32_t>(v);
  }
}

// Checked by the callers: a usable grid, inputs in 0..255, usable curves.
void Interpolate3(const uint32_t* sourceMap, uint32_t* out, int32_t x0, int32_t x1, int32_t x2,
                  const uint32_t* curveA, const uint32_t* curveB, const LUT_GRID_RECORD& grid) {
  InterpolateCell3(
      grid, {x0, x1, x2}, 128, [&](int32_t x) { return SourceCoordOf(sourceMap, x, grid.gridSize); },
      [&](const uint8_t* base, int32_t k, const TETRA_WEIGHTS& t) {
        // The shift takes out the weight scale of 128, leaving an amount of at most 65535 for
        // curve B.
        return LookupCurve(curveB, TetraSum(base, k, t, curveA) >> 7);
      },
      out);
}

// Checked by the callers: a usable grid, inputs not negative, usable curves.
void Interpolate4(const uint32_t* sourceMap, uint32_t* out, const int32_t (&input)[4],
                  const uint32_t* curveA, const uint32_t* curveB, const LUT_GRID_RECORD& grid) {
  InterpolateCell4(
      grid, input, 255, 128, [&](int32_t x) { return SourceCoordOf(sourceMap, x, grid.gridSize); },
      [&](const uint8_t* near, const uint8_t* far, int32_t k, const TETRA_WEIGHTS& t, uint32_t f) {
        // Both fourth-input nodes are mixed as curve A amounts before the single curve B lookup.
        // One shift removes the scale of f, the other that of the tetrahedron weights.
        const uint32_t v = ((TetraSum(near, k, t, curveA) * (128 - f) + TetraSum(far, k, t, curveA) * f) >> 7) >> 7;
        return LookupCurve(curveB, v);
      },
      out);
}

// The node positions of a four-input fill: scaled by the position scale
// (1/1024, rounded) unless it is 1024.
void ScaledPositions(const int32_t* positions, int32_t count, int32_t scale, int32_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    // At scale 512 position 5 becomes (2560 + 512) >> 10 = 3. A scale above 1024 can carry
    // positions past full, and that is how a table fill comes to use the over-range branch of
    // InterpolateCell4.
    out[i] = scale == kDutyFactorUnit
                 ? positions[i]
                 : static_cast<int32_t>((int64_t{positions[i]} * scale + 512) >> 10);
  }
}

// Every node of an N^3 (N^4) LUT, r (first input) slowest: interp(x, inks)
// fills a node's inks, the cleared ink is 0 at the last (first) node, and
// pack(words, inks, n) packs them.
template <class Interp, class Pack>
void FillNodes3(uint32_t* lut, int32_t nodeCount, const int32_t* pos, int32_t inkCount,
                int32_t cleared, Interp interp, Pack pack) {
  const int32_t last = nodeCount - 1;
  uint32_t inks[kRukInkMax];
  uint32_t* node = lut;
  for (int32_t r = 0; r < nodeCount; ++r) {
    for (int32_t g = 0; g < nodeCount; ++g) {
      for (int32_t b = 0; b < nodeCount; ++b) {
        interp({pos[r], pos[g], pos[b]}, inks);
        // This must come before packing, as the ink is then still a separate value. It overrides
        // whatever the interpolation gave for the node where all three inputs are at their last
        // position.
        if (cleared >= 0 && r == last && g == last && b == last) inks[cleared] = 0;
        // pack returns how far to advance, so nodes follow each other without gaps, the last input
        // changing fastest.
        node += pack(node, inks, inkCount);
      }
    }
  }
}

template <class Interp, class Pack>
void FillNodes4(uint32_t* lut, int32_t nodeCount, const int32_t* pos, int32_t inkCount,
                int32_t cleared, Interp interp, Pack pack) {
  uint32_t inks[kRukInkMax];
  uint32_t* node = lut;
  for (int32_t a = 0; a < nodeCount; ++a) {
    for (int32_t b = 0; b < nodeCount; ++b) {
      for (int32_t c = 0; c < nodeCount; ++c) {
        for (int32_t d = 0; d < nodeCount; ++d) {
          interp({pos[a], pos[b], pos[c], pos[d]}, inks);
          // Four-input tables have the cleared node at the start, where all four inputs are at
          // their first position.
          if (cleared >= 0 && a == 0 && b == 0 && c == 0 && d == 0) inks[cleared] = 0;
          node += pack(node, inks, inkCount);
        }
      }
    }
  }
}

// The cleared ink of the white node, or -1.
template <class Value>
int32_t ClearedInk(const LUT_GRID<Value>& grid) {
  // An ink number outside the grid switches clearing off instead of failing the fill, and keeps
  // the index into inks within the inks of a node.
  return grid.clearFlag == 1 && grid.clearInk >= 0 && grid.clearInk < grid.inkCount ? grid.clearInk
                                                                                    : -1;
}

bool PositionsInByteRange(const int32_t* positions, int32_t count) {
  return std::all_of(positions, positions + count, InByteRange);
}

bool GreyAxisUsable(const GREY_AXIS_TABLE& t, int32_t inkCount) {
  if (t.values == nullptr || t.inkCount != inkCount || inkCount < 1 || inkCount > kRukInkMax ||
      t.entryCount < 1 || t.entryCount > kGreyAxisEntriesMax) {
    return false;
  }
  // Every LUT position x in 0..255 finds an entry at or above it, and only
  // the first entry can be reached exactly from below.
  if (t.positions[0] != 0 || t.positions[t.entryCount - 1] < 255) return false;
  // Strictly rising positions keep the divisor pHi - pLo in OverrideGreyAxis above zero.
  for (int32_t i = 1; i < t.entryCount; ++i) {
    if (t.positions[i] <= t.positions[i - 1]) return false;
  }
  const int64_t values = static_cast<int64_t>(t.entryCount) * inkCount;
  // The values are used as indices into curve A, which has 256 entries.
  return std::all_of(t.values, t.values + values, [](uint32_t v) { return v <= 255; });
}

}  // namespace

// Known pairs are 32 or 64 nodes for three inputs, 32 for four and 256 for one. Any other pair
// returns 1 and leaves positions untouched; the caller's array needs room for nodeCount entries.
int32_t GetNodePositions(int32_t* positions, int32_t nodeCount, int32_t inputs) {
  if (positions == nullptr) return 1;
  const int32_t* table = nullptr;
  if (inputs == 3 && nodeCount == 32) table = kRgb32Positions;
  if (inputs == 3 && nodeCount == 64) table = kRgb64Positions;
  if (inputs == 4 && nodeCount == 32) table = kCmyk32Positions;
  if (inputs == 1 && nodeCount == kLutAxisMax) {
    for (int32_t v = 0; v < kLutAxisMax; ++v) positions[v] = v;
    return 0;
  }
  if (table == nullptr) return 1;
  std::copy(table, table + nodeCount, positions);
  return 0;
}

namespace {

bool FractionBitsUsable(int32_t bits) { return bits >= 1 && bits <= 16; }

}  // namespace

// Entry v holds a node index above the fraction bits, measured along the output table's own axis.
// One-input tables are refused, although GetNodePositions knows them.
int32_t BuildInputMap(uint32_t* map, int32_t nodeCount, int32_t inputs, int32_t fractionBits) {
  int32_t pos[kLutAxisMax];
  if (map == nullptr || inputs == 1 || !FractionBitsUsable(fractionBits) ||
      GetNodePositions(pos, nodeCount, inputs) != 0) {
    return 1;
  }
  const int32_t one = 1 << fractionBits;
  // j is the next node not yet reached. Since every table starts at 0, the first pass takes the
  // equal branch and j is at least 1 before pos[j - 1] is read.
  int32_t j = 0;
  for (int32_t v = 0; v < 256; ++v) {
    // With 7 fraction bits and 32 nodes for three inputs, v = 4 lies between 0 and 8 and gives 128
    // + (4 - 8) x 128 / 8 = 64. The negative term is cut towards zero, so inexact entries round
    // up: v = 9 gives 256 - 113 = 143.
    if (v == pos[j]) {
      map[v] = static_cast<uint32_t>(j * one);
      ++j;
    } else {
      // Below node j by the fraction of the distance still to go.
      map[v] = static_cast<uint32_t>(j * one + (v - pos[j]) * one / (pos[j] - pos[j - 1]));
    }
  }
  return 0;
}

namespace {

// map[v] for v = 0..255 at x = v << shift among positions of that scale:
// (cell << bits) + the rounded fraction of x in its cell [p_s, p_s+1), and
// (G - 1) << bits from the last position on (0 below the first).
void FillNodeMap(uint32_t* map, int32_t gridSize, const int32_t* positions, int32_t bits,
                 int32_t shift) {
  const int64_t one = int64_t{1} << bits;
  // s moves only forwards because x rises with v, and it stops at gridSize - 2 so that positions[s
  // + 1] exists.
  int32_t s = 0;
  for (int32_t v = 0; v < 256; ++v) {
    const int64_t x = int64_t{v} << shift;
    while (s + 2 < gridSize && x >= positions[s + 1]) ++s;
    if (x >= positions[gridSize - 1]) {
      map[v] = static_cast<uint32_t>((gridSize - 1) * one);
    } else if (x < positions[0]) {
      map[v] = 0;
    } else {
      // The gap is above zero here even when positions repeat, because x lies at or above
      // positions[s] and below positions[s + 1]. For 0, 100, 100, 255, x = 99 uses cell 0 and x =
      // 100 goes straight to cell 2, so the empty cell is not divided by. Adding half the gap
      // rounds to nearest.
      const int64_t gap = positions[s + 1] - positions[s];
      map[v] = static_cast<uint32_t>(s * one + ((x - positions[s]) * one + gap / 2) / gap);
    }
  }
}

// Equal neighbours pass; FillNodeMap steps over the empty cells they make.
bool Increasing(const int32_t* positions, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    if (positions[i] < positions[i - 1]) return false;
  }
  return true;
}

}  // namespace

// Positions are on the byte scale, the same as v, hence the shift of 0. The map receives 256
// entries whatever gridSize is.
int32_t BuildNodeMap(uint32_t* map, int32_t gridSize, const int32_t* positions,
                     int32_t fractionBits) {
  if (map == nullptr || positions == nullptr || gridSize < 2 || gridSize > kNodeGridMax ||
      !FractionBitsUsable(fractionBits) || !PositionsInByteRange(positions, gridSize) ||
      !Increasing(positions, gridSize)) {
    return 1;
  }
  FillNodeMap(map, gridSize, positions, fractionBits, 0);
  return 0;
}

int32_t BuildNodeMapWide(uint32_t* map, int32_t gridSize, const int32_t* positions) {
  if (map == nullptr || positions == nullptr || gridSize < 2 || gridSize > kNodeGridMax ||
      !std::all_of(positions, positions + gridSize, [](int32_t p) { return p >= 0 && p <= 65280; }) ||
      !Increasing(positions, gridSize)) {
    return 1;
  }
  // The shift of 8 puts entry v at v x 256, so entry 255 stands at 65280, the highest position
  // accepted. WideCoordOf expects the 16 fraction bits used here.
  FillNodeMap(map, gridSize, positions, 16, 8);
  return 0;
}

// Walks from the base corner to the opposite one, one axis at a time with the largest fraction
// first, which visits four corners. Fractions must not exceed scale, or the first weight wraps
// around.
TETRA_WEIGHTS TetrahedronWeights(uint32_t f0, uint32_t f1, uint32_t f2, int64_t s0, int64_t s1,
                                 int64_t s2, uint32_t scale) {
  // Axis order by falling fraction; on equality the earlier axis stays first.
  static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1},
                                        {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};
  int pick;
  if (!(f0 < f1)) {
    pick = !(f1 < f2) ? 0 : (!(f0 < f2) ? 1 : 2);
  } else {
    pick = !(f0 < f2) ? 3 : (!(f1 < f2) ? 4 : 5);
  }
  const int* order = kOrders[pick];
  const uint32_t f[3] = {f0, f1, f2};
  const int64_t stride[3] = {s0, s1, s2};
  // Fractions 20, 100, 50 at scale 128 give the order 1, 2, 0 and the weights 28, 50, 30, 20,
  // which add up to 128 again. Equal fractions give one corner a weight of 0, so the order among
  // them does not change the mix.
  const uint32_t a = f[order[0]], b = f[order[1]], c = f[order[2]];
  TETRA_WEIGHTS t{};
  t.weight[0] = scale - a;
  t.weight[1] = a - b;
  t.weight[2] = b - c;
  t.weight[3] = c;
  // Offsets accumulate along the walk: one stride, then two, then all three, the last reaching the
  // far corner of the cell.
  t.offset[0] = stride[order[0]];
  t.offset[1] = t.offset[0] + stride[order[1]];
  t.offset[2] = t.offset[1] + stride[order[2]];
  return t;
}

// out receives grid->inkCount values, one ink per word and not packed. On a refusal it is left
// untouched.
int32_t InterpolateNode3(const uint32_t* sourceMap, uint32_t* out, int32_t x0, int32_t x1,
                         int32_t x2, const uint32_t* curveA, const uint32_t* curveB,
                         const LUT_GRID_RECORD* grid) {
  if (sourceMap == nullptr || out == nullptr || !GridUsable(grid, 3) ||
      !CurvesUsable(curveA, curveB) || !InByteRange(x0) || !InByteRange(x1) || !InByteRange(x2)) {
    return 1;
  }
  Interpolate3(sourceMap, out, x0, x1, x2, curveA, curveB, *grid);
  return 0;
}

// The argument order differs from InterpolateNode3: x0 comes first and curve B stands before curve
// A. Both curves have the same type, so swapping them would still compile.
int32_t InterpolateNode4(int32_t x0, const uint32_t* sourceMap, uint32_t* out, int32_t x1,
                         int32_t x2, int32_t x3, const uint32_t* curveB,
                         const LUT_GRID_RECORD* grid, const uint32_t* curveA) {
  // Only negative inputs are refused. Values above 255 are legal and raise inks through the excess
  // rule in InterpolateCell4.
  if (sourceMap == nullptr || out == nullptr || !GridUsable(grid, 4) ||
      !CurvesUsable(curveA, curveB) || x0 < 0 || x1 < 0 || x2 < 0 || x3 < 0) {
    return 1;
  }
  Interpolate4(sourceMap, out, {x0, x1, x2, x3}, curveA, curveB, *grid);
  return 0;
}

namespace {

// Positions are used directly as indices into sourceMap, so each one has to be checked before the
// fill starts.
bool Fill3Usable(const uint32_t* lut, const LUT_GRID_RECORD* grid, int32_t nodeCount,
                 const int32_t* positions, const uint32_t* curveA, const uint32_t* curveB,
                 const uint32_t* sourceMap) {
  return lut != nullptr && positions != nullptr && sourceMap != nullptr && GridUsable(grid, 3) &&
         CurvesUsable(curveA, curveB) && nodeCount >= 1 && nodeCount <= kLutAxisMax &&
         PositionsInByteRange(positions, nodeCount);
}

// The last LUT of three (four) inputs filled in the process and everything
// its fill read: the engines of a page (one per worker thread) and the jobs
// after it build the same LUT from the same table, and take a copy of it
// instead of filling it again. Entries are compared byte for byte, never by
// address.
class LutMemo {
 public:
  explicit LutMemo(int32_t inputs) : inputs_(inputs) {}

  int32_t Fill(uint32_t* lut, const LUT_GRID_RECORD* grid, int32_t nodeCount, const int32_t* positions,
               const uint32_t* curveA, const uint32_t* curveB, const uint32_t* sourceMap) {
    const auto fill = inputs_ == 3 ? FillLut3 : FillLut4;
    // The key below reads every one of these buffers, so unusable arguments skip the memo and go
    // to the fill, which gives the refusal.
    if (lut == nullptr || positions == nullptr || sourceMap == nullptr || !GridUsable(grid, inputs_) ||
        !CurvesUsable(curveA, curveB) || nodeCount < 1 || nodeCount > kLutAxisMax) {
      return fill(lut, grid, nodeCount, positions, curveA, curveB, sourceMap);
    }
    // words becomes the length of the whole table and nodes the byte length of the grid. For 4
    // inks, three inputs, 32 table nodes and 17 grid nodes these are 32768 words and 19652 bytes.
    size_t words = WordsPerNode(grid->inkCount);
    size_t nodes = grid->inkCount;
    for (int32_t a = 0; a < inputs_; ++a) {
      words *= static_cast<size_t>(nodeCount);
      nodes *= static_cast<size_t>(grid->gridSize);
    }
    // Running out of memory for the key costs only the reuse: the table is then filled directly
    // and nothing is stored.
    std::vector<uint8_t> key;
    try {
      // The position scale moves the nodes of four-input LUTs only.
      const int32_t head[6] = {grid->gridSize, grid->inkCount, ClearedInk(*grid), nodeCount,
                               inputs_ == 4 ? grid->positionScale : 0,
                               inputs_ == 4 ? grid->overRangeInks : 0};
      const auto append = [&key](const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        key.insert(key.end(), p, p + bytes);
      };
      key.reserve(sizeof head + nodeCount * sizeof(int32_t) + (256 + kCurveEntries + 256) * sizeof(uint32_t) +
                  nodes);
      // The head carries the counts that fix the length of each later part, so equal keys mean
      // equal inputs part by part. Any new value that influences a fill must be added to the key,
      // or a stale table would be returned.
      append(head, sizeof head);
      append(positions, nodeCount * sizeof(int32_t));
      append(curveA, 256 * sizeof(uint32_t));
      append(curveB, kCurveEntries * sizeof(uint32_t));
      append(sourceMap, 256 * sizeof(uint32_t));
      append(grid->nodes, nodes);
    } catch (const std::bad_alloc&) {
      return fill(lut, grid, nodeCount, positions, curveA, curveB, sourceMap);
    }
    {
      // The lock covers only the comparison and the copy. The fill runs without it, so two threads
      // may fill the same table at once; each result is complete, and the later one stays in the
      // memo.
      std::lock_guard<std::mutex> hold(lock_);
      if (key == key_ && lut_.size() == words) {
        std::copy(lut_.begin(), lut_.end(), lut);
        return 0;
      }
    }
    if (const int32_t r = fill(lut, grid, nodeCount, positions, curveA, curveB, sourceMap); r != 0) return r;
    std::lock_guard<std::mutex> hold(lock_);
    try {
      // The table is stored before the key is swapped in, since only the assignment can throw. If
      // it does, both are emptied, and an empty key matches no request because every key contains
      // the head.
      lut_.assign(lut, lut + words);
      key_.swap(key);
    } catch (const std::bad_alloc&) {
      key_.clear();
      lut_.clear();
    }
    return 0;
  }

 private:
  const int32_t inputs_;
  // Guards key_ and lut_, which must change together: lut_ is the table made from the inputs in
  // key_.
  std::mutex lock_;
  std::vector<uint8_t> key_;
  std::vector<uint32_t> lut_;
};

// Separate memos keep three-input and four-input tables from displacing each other. Both are
// created on first use and hold their last table until the process ends.
LutMemo& LastLut(int32_t inputs) {
  static LutMemo three(3), four(4);
  return inputs == 3 ? three : four;
}

}  // namespace

int32_t FillLut3(uint32_t* lut, const LUT_GRID_RECORD* grid, int32_t nodeCount,
                 const int32_t* positions, const uint32_t* curveA, const uint32_t* curveB,
                 const uint32_t* sourceMap) {
  // This check also covers direct calls, which do not go through the memo.
  if (!Fill3Usable(lut, grid, nodeCount, positions, curveA, curveB, sourceMap)) return 1;
  FillNodes3(
      lut, nodeCount, positions, grid->inkCount, ClearedInk(*grid),
      [&](const int32_t(&x)[3], uint32_t* inks) {
        Interpolate3(sourceMap, inks, x[0], x[1], x[2], curveA, curveB, *grid);
      },
      PackBytesToWords);
  return 0;
}

int32_t FillLut4(uint32_t* lut, const LUT_GRID_RECORD* grid, int32_t nodeCount,
                 const int32_t* positions, const uint32_t* curveA, const uint32_t* curveB,
                 const uint32_t* sourceMap) {
  if (lut == nullptr || positions == nullptr || sourceMap == nullptr || !GridUsable(grid, 4) ||
      !CurvesUsable(curveA, curveB) || nodeCount < 1 || nodeCount > kLutAxisMax ||
      grid->positionScale < 1 || grid->positionScale > kDutyFactorMax ||
      !PositionsInByteRange(positions, nodeCount)) {
    return 1;
  }
  int32_t pos[kLutAxisMax];
  // The range check above applies to the positions before scaling; the scaled ones may exceed 255,
  // which Interpolate4 accepts.
  ScaledPositions(positions, nodeCount, grid->positionScale, pos);
  FillNodes4(
      lut, nodeCount, pos, grid->inkCount, ClearedInk(*grid),
      [&](const int32_t(&x)[4], uint32_t* inks) {
        Interpolate4(sourceMap, inks, x, curveA, curveB, *grid);
      },
      PackBytesToWords);
  return 0;
}

// Replaces the nodes where all three inputs are equal with inks from the grey table, and writes
// the same packed inks to greyBytes, which needs nodeCount x words x 4 bytes.
int32_t OverrideGreyAxis(uint32_t* lut, uint8_t* greyBytes, int32_t nodeCount,
                         const int32_t* positions, const uint32_t* curveA, const uint32_t* curveB,
                         const GREY_AXIS_TABLE* greyAxis, int32_t inkCount) {
  if (lut == nullptr || greyBytes == nullptr || positions == nullptr || greyAxis == nullptr ||
      !CurvesUsable(curveA, curveB) || nodeCount < 1 || nodeCount > kLutAxisMax ||
      !PositionsInByteRange(positions, nodeCount) || !GreyAxisUsable(*greyAxis, inkCount)) {
    return 1;
  }
  const GREY_AXIS_TABLE& t = *greyAxis;
  const int32_t words = WordsPerNode(inkCount);
  const int64_t n = nodeCount;
  uint32_t inks[kRukInkMax];
  uint32_t packed[kRukInkMax / 4];
  for (int32_t g = 0; g < nodeCount; ++g) {
    const int32_t x = positions[g];
    // Finds the first entry at or above x. GreyAxisUsable ensures a last position of at least 255,
    // which ends the search, and a first position of 0, so i is at least 1 whenever the entry
    // below is read.
    int32_t i = 0;
    while (x > t.positions[i]) ++i;
    const uint32_t* hi = t.values + static_cast<int64_t>(i) * inkCount;
    if (x == t.positions[i]) {
      // An exact hit takes the table's inks as they are, without passing through the curves.
      std::copy(hi, hi + inkCount, inks);
    } else {
      const uint32_t* lo = hi - inkCount;
      const uint32_t pLo = static_cast<uint32_t>(t.positions[i - 1]);
      const uint32_t pHi = static_cast<uint32_t>(t.positions[i]);
      const uint32_t ux = static_cast<uint32_t>(x);
      for (int32_t k = 0; k < inkCount; ++k) {
        // Mixes linearly between the two entries as curve A amounts. For entries at 0 and 16 with
        // amounts 1000 and 2000, x = 4 gives (12000 + 8000) x 128 / 16 = 160000, and the shift by
        // 7 leaves 1250.
        const uint32_t mixed =
            (curveA[lo[k]] * (pHi - ux) + curveA[hi[k]] * (ux - pLo)) * 128 / (pHi - pLo);
        inks[k] = LookupCurve(curveB, mixed >> 7);
      }
    }
    // The grey table has its own clear setting, independent of the one in the grid that the fill
    // applied to this node.
    if (g == nodeCount - 1 && t.clearFlag == 1 && t.clearInk >= 0 && t.clearInk < inkCount) {
      inks[t.clearInk] = 0;
    }
    PackBytesToWords(packed, inks, inkCount);
    // Equal indices g, g, g lie n x n + n + 1 nodes apart, which is 1057 for 32 nodes per axis.
    std::copy(packed, packed + words, lut + g * (n * n + n + 1) * words);
    uint8_t* row = greyBytes + static_cast<int64_t>(g) * words * 4;
    for (int32_t w = 0; w < words; ++w) {
      // Bytes are taken by shifting, lowest first, so their order in greyBytes does not depend on
      // the byte order of the machine.
      for (int s = 0; s < 4; ++s) row[4 * w + s] = static_cast<uint8_t>(packed[w] >> (8 * s));
    }
  }
  return 0;
}

uint32_t* BuildLutNodes(const LUT_GRID_RECORD* grid, int32_t nodeCount,
                        const GREY_AXIS_TABLE* greyAxis, const uint32_t* curveA,
                        const uint32_t* curveB, const int32_t* positions, const uint32_t* sourceMap,
                        RUK_MEM_POOL* pool, uint8_t* greyBytes) {
  if (grid == nullptr || nodeCount < 1 || nodeCount > kLutAxisMax) return nullptr;
  const int32_t inputs = grid->inputCount;
  if ((inputs != 3 && inputs != 4) || !GridUsable(grid, inputs)) return nullptr;
  // Counted in 64 bits: 256 nodes on four axes make 2 to the power 32, which would wrap to 0 in 32
  // bits.
  uint64_t nodes = 1;
  for (int32_t a = 0; a < inputs; ++a) nodes *= static_cast<uint64_t>(nodeCount);
  const uint64_t bytes = nodes * static_cast<uint64_t>(WordsPerNode(grid->inkCount)) * 4;
  auto* lut = static_cast<uint32_t*>(PoolAlloc(pool, bytes));
  if (lut == nullptr) return nullptr;
  if (inputs == 3) {
    // The memo stores the table before the grey override, so a reused copy is free of any grey
    // axis, and the override runs anew on each caller's own table.
    if (LastLut(3).Fill(lut, grid, nodeCount, positions, curveA, curveB, sourceMap) != 0) return nullptr;
    if (greyAxis != nullptr && greyBytes != nullptr &&
        OverrideGreyAxis(lut, greyBytes, nodeCount, positions, curveA, curveB, greyAxis,
                         grid->inkCount) != 0) {
      return nullptr;
    }
    return lut;
  }
  // greyAxis and greyBytes are not used for four inputs.
  return LastLut(4).Fill(lut, grid, nodeCount, positions, curveA, curveB, sourceMap) == 0 ? lut : nullptr;
}

uint32_t* BuildLutData(const LUT_GRID_RECORD* grid, const GREY_AXIS_TABLE* greyAxis,
                       const uint32_t* curveA, const uint32_t* curveB, const uint32_t* sourceMap,
                       int32_t nodeCount, RUK_MEM_POOL* pool, uint8_t* greyBytes) {
  int32_t positions[kLutAxisMax];
  // The position lookup also limits nodeCount to the sizes that have a table. One input with 256
  // nodes passes here but is refused by BuildLutNodes.
  if (grid == nullptr || curveA == nullptr || curveB == nullptr || sourceMap == nullptr ||
      GetNodePositions(positions, nodeCount, grid->inputCount) != 0) {
    return nullptr;
  }
  return BuildLutNodes(grid, nodeCount, greyAxis, curveA, curveB, positions, sourceMap, pool,
                       greyBytes);
}

int32_t InkBytePosition(int32_t k) {
  // Swaps the middle two of each group of four: ink 1 is at byte 2, ink 2 at byte 1, and ink 5 at
  // 2 + 4 = 6.
  static constexpr int32_t kByteOfInk[4] = {0, 2, 1, 3};
  return kByteOfInk[k % 4] + 4 * (k / 4);
}

namespace {

// The aligned node table as a grid record with the padded width as ink
// count. The record is only read (callers keep it const), so the nodes stay
// unwritten.
LUT_GRID_RECORD AlignedGrid(const uint8_t* alignedNodes, int32_t gridSize, int32_t inkCount,
                            int32_t inputs) {
  LUT_GRID_RECORD grid{};
  grid.nodes = const_cast<uint8_t*>(alignedNodes);
  grid.gridSize = gridSize;
  // Interpolation then runs over all padded slots, so 5 inks are evaluated as 8. Rules that depend
  // on the ink count or number, such as Boosted, see the padded width and slot.
  grid.inkCount = WordsPerNode(inkCount) * 4;
  grid.inputCount = inputs;
  grid.clearInk = -1;
  grid.positionScale = 1024;
  return grid;
}

// Brings the slots back to ink order, keeping the low 8 bits of each value. The constant 0 lets
// callers return the result directly.
int32_t UnpackInks(uint8_t* out, const uint32_t* padded, int32_t inkCount) {
  for (int32_t k = 0; k < inkCount; ++k) {
    out[k] = static_cast<uint8_t>(padded[InkBytePosition(k)]);
  }
  return 0;
}

}  // namespace

int32_t EvaluateColour3(uint8_t* out, int32_t x0, int32_t x1, int32_t x2, const uint32_t* curveA,
                        const uint32_t* curveB, const uint8_t* alignedNodes, int32_t gridSize,
                        int32_t inkCount, const uint32_t* sourceMap) {
  // Limits the number of bytes written to out; the padded count, the nodes and the inputs are
  // checked by InterpolateNode3.
  if (out == nullptr || inkCount < 1 || inkCount > kRukInkMax) return 1;
  const LUT_GRID_RECORD grid = AlignedGrid(alignedNodes, gridSize, inkCount, 3);
  uint32_t padded[kRukInkMax];
  if (InterpolateNode3(sourceMap, padded, x0, x1, x2, curveA, curveB, &grid) != 0) return 1;
  return UnpackInks(out, padded, inkCount);
}

int32_t EvaluateColour4(uint8_t* out, int32_t x0, int32_t x1, int32_t x2, int32_t x3,
                        const uint32_t* curveA, const uint32_t* curveB, const uint8_t* alignedNodes,
                        int32_t gridSize, int32_t inkCount, const uint32_t* sourceMap) {
  if (out == nullptr || inkCount < 1 || inkCount > kRukInkMax) return 1;
  const LUT_GRID_RECORD grid = AlignedGrid(alignedNodes, gridSize, inkCount, 4);
  uint32_t padded[kRukInkMax];
  // The arguments are rearranged to suit InterpolateNode4, with curve B ahead of the grid and
  // curve A last.
  if (InterpolateNode4(x0, sourceMap, padded, x1, x2, x3, curveB, &grid, curveA) != 0) return 1;
  return UnpackInks(out, padded, inkCount);
}

// ---- 16-bit values ----

namespace {

// 255 x 256, the 16-bit counterpart of input 255: its high byte selects the last map entry with
// nothing left over.
constexpr int32_t kWideFull = 65280;
constexpr uint32_t kWideOne = 0x10000;

// Node index and fraction (0..0x10000) of the 16-bit input x along the
// colour table's axis; the 16.16 node map is read at x >> 8 and
// interpolated with the low byte towards the next entry.
SourceCoord WideCoordOf(const uint32_t* nodeMap, int32_t x, int32_t gridSize) {
  const int32_t step = x >> 8;
  int64_t m = nodeMap[std::min(step, 255)];
  // An input of 0x1280 reads entry 18 and moves 128/256, half way, towards entry 19. Entry 255 has
  // no successor and is used alone. The difference is signed, so a falling map works too.
  if (step < 255) m += ((int64_t{nodeMap[step + 1]} - m) * (x & 255)) / 256;
  SourceCoord c{m >> 16, static_cast<uint32_t>(m & 0xFFFF)};
  if (c.node >= gridSize - 1) c = {gridSize - 2, kWideOne};
  return c;
}

// Each weighted value is shifted down on its own.
uint32_t WideTetraSum(const uint16_t* base, int32_t k, const TETRA_WEIGHTS& t) {
  // Rounding down four times can lose up to 3 against a single shift of the total: four values of
  // 1 with weights of 0x4000 give 0 instead of 1. A corner with the full weight 0x10000 still
  // returns its value exactly.
  return static_cast<uint32_t>(((uint64_t{t.weight[0]} * base[k]) >> 16) +
                               ((uint64_t{t.weight[1]} * base[t.offset[0] + k]) >> 16) +
                               ((uint64_t{t.weight[2]} * base[t.offset[1] + k]) >> 16) +
                               ((uint64_t{t.weight[3]} * base[t.offset[2] + k]) >> 16));
}

bool InWideRange(int32_t x) { return x >= 0 && x <= kWideFull; }

// Checked by the callers: a usable grid, inputs in 0..65280.
void InterpolateWide3(const uint32_t* nodeMap, uint32_t* out, const int32_t (&x)[3],
                      const LUT_GRID_RECORD16& grid) {
  InterpolateCell3(
      grid, x, kWideOne, [&](int32_t v) { return WideCoordOf(nodeMap, v, grid.gridSize); },
      [](const uint16_t* base, int32_t k, const TETRA_WEIGHTS& t) { return WideTetraSum(base, k, t); },
      out);
}

// Checked by the callers: a usable grid, inputs not negative.
void InterpolateWide4(const uint32_t* nodeMap, uint32_t* out, const int32_t (&input)[4],
                      const LUT_GRID_RECORD16& grid) {
  InterpolateCell4(
      grid, input, kWideFull, kWideOne,
      [&](int32_t v) { return WideCoordOf(nodeMap, v, grid.gridSize); },
      [](const uint16_t* near, const uint16_t* far, int32_t k, const TETRA_WEIGHTS& t, uint32_t f) {
        // The products need 64 bits, as a 16-bit value times 0x10000 and the added second term can
        // exceed 32.
        return (uint64_t{WideTetraSum(near, k, t)} * (kWideOne - f) + uint64_t{WideTetraSum(far, k, t)} * f) >> 16;
      },
      out);
}

bool WidePositionsUsable(const int32_t* positions, int32_t count) {
  return std::all_of(positions, positions + count, InWideRange);
}

bool WideFillUsable(const uint32_t* lut, const LUT_GRID_RECORD16* grid, int32_t nodeCount,
                    const int32_t* positions, const uint32_t* nodeMap, int32_t inputs) {
  return lut != nullptr && positions != nullptr && nodeMap != nullptr && GridUsable(grid, inputs) &&
         nodeCount >= 1 && nodeCount <= kLutAxisMax && WidePositionsUsable(positions, nodeCount);
}

}  // namespace

int32_t InterpolateNode3Wide(const uint32_t* nodeMap, uint32_t* out, int32_t x0, int32_t x1,
                             int32_t x2, const LUT_GRID_RECORD16* grid) {
  // Three inputs have no over-range rule, so values above 65280 are refused here, while the
  // four-input form clamps them and raises inks.
  if (nodeMap == nullptr || out == nullptr || !GridUsable(grid, 3) || !InWideRange(x0) ||
      !InWideRange(x1) || !InWideRange(x2)) {
    return 1;
  }
  InterpolateWide3(nodeMap, out, {x0, x1, x2}, *grid);
  return 0;
}

int32_t InterpolateNode4Wide(const uint32_t* nodeMap, uint32_t* out, int32_t x0, int32_t x1,
                             int32_t x2, int32_t x3, const LUT_GRID_RECORD16* grid) {
  if (nodeMap == nullptr || out == nullptr || !GridUsable(grid, 4) || x0 < 0 || x1 < 0 || x2 < 0 ||
      x3 < 0) {
    return 1;
  }
  InterpolateWide4(nodeMap, out, {x0, x1, x2, x3}, *grid);
  return 0;
}

int32_t FillLut3Wide(uint32_t* lut, const LUT_GRID_RECORD16* grid, int32_t nodeCount,
                     const int32_t* positions, const uint32_t* nodeMap) {
  if (!WideFillUsable(lut, grid, nodeCount, positions, nodeMap, 3)) return 1;
  // Same node order and clearing as the byte fill, but no curves, and inks are packed as 16-bit
  // halves.
  FillNodes3(
      lut, nodeCount, positions, grid->inkCount, ClearedInk(*grid),
      [&](const int32_t(&x)[3], uint32_t* inks) { InterpolateWide3(nodeMap, inks, x, *grid); },
      PackHalvesToWords);
  return 0;
}

int32_t FillLut4Wide(uint32_t* lut, const LUT_GRID_RECORD16* grid, int32_t nodeCount,
                     const int32_t* positions, const uint32_t* nodeMap) {
  if (!WideFillUsable(lut, grid, nodeCount, positions, nodeMap, 4) || grid->positionScale < 1 ||
      grid->positionScale > kDutyFactorMax) {
    return 1;
  }
  int32_t pos[kLutAxisMax];
  // Scaled positions may pass 65280 and then count as excess, just as in FillLut4.
  ScaledPositions(positions, nodeCount, grid->positionScale, pos);
  FillNodes4(
      lut, nodeCount, pos, grid->inkCount, ClearedInk(*grid),
      [&](const int32_t(&x)[4], uint32_t* inks) { InterpolateWide4(nodeMap, inks, x, *grid); },
      PackHalvesToWords);
  return 0;
}

// Unlike BuildLutNodes this takes no grey axis and does not use the memo, so each call fills its
// table anew.
uint32_t* BuildLutNodesWide(const LUT_GRID_RECORD16* grid, int32_t nodeCount,
                            const int32_t* positions, const uint32_t* nodeMap, RUK_MEM_POOL* pool) {
  if (grid == nullptr || nodeCount < 1 || nodeCount > kLutAxisMax) return nullptr;
  const int32_t inputs = grid->inputCount;
  if ((inputs != 3 && inputs != 4) || !GridUsable(grid, inputs)) return nullptr;
  uint64_t nodes = 1;
  for (int32_t a = 0; a < inputs; ++a) nodes *= static_cast<uint64_t>(nodeCount);
  // The words per node must agree with what PackHalvesToWords advances by, or the fill would run
  // past the block.
  const uint64_t bytes = nodes * static_cast<uint64_t>(HalfRoundUp(grid->inkCount)) * 4;
  auto* lut = static_cast<uint32_t*>(PoolAlloc(pool, bytes));
  if (lut == nullptr) return nullptr;
  const int32_t rc = inputs == 3 ? FillLut3Wide(lut, grid, nodeCount, positions, nodeMap)
                                 : FillLut4Wide(lut, grid, nodeCount, positions, nodeMap);
  // After a refused fill the caller gets NULL, and the block is not handed back to the pool here.
  return rc == 0 ? lut : nullptr;
}

}  // namespace vorn::ht
