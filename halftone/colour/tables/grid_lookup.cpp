/*
 * Interpolates between the nodes of a grid table. A lookup scales its inputs to 16 bits, finds the
 * cell and a fraction per input, weights the cell's corner nodes and scales the blend to the
 * output width. The n-linear path folds all corners together one input at a time, while the
 * tetrahedral path picks four corners by ranking three fractions. Both add the caller's corner
 * offsets to a base computed here, so the offsets must come from the same grid sizes and output
 * count.
 */
#include "halftone/colour/tables/grid_lookup.h"

namespace vorn::colour {

namespace {

enum class Scaling { kMultilinear, kTetrahedral };

// An input of inBits bits on the lookup scale 0..65536.
int64_t ScaleInput(int32_t x, int32_t inBits, Scaling scaling) {
  if (x < 0) return 0;
  const int32_t s = inBits - 16;
  int64_t v;
  // Wide inputs are rounded, not cut: at 28 bits s is 12, and 2^27 gives 32768. A result of 65535
  // is lifted to 65536 so that full scale lands on the last node.
  if (s > 0) {
    v = s > 62 ? 0 : (int64_t{x} + (int64_t{1} << (s - 1))) >> s;
    return v == 65535 ? 65536 : v;
  }
  // Multiplying by 257 repeats the byte, so 255 becomes 65535 and the test below lifts it to
  // 65536. A plain shift would stop at 65280.
  if (scaling == Scaling::kMultilinear && s == -8) {
    v = int64_t{x} * 257;
  } else {
    v = int64_t{x} << (-s > 32 ? 32 : -s);
  }
  if (scaling == Scaling::kMultilinear && v == 65535) v = 65536;
  return v;
}

// A 16-bit result brought to outBits.
int32_t ScaleOutput(int64_t r, int32_t outBits) {
  const int32_t t = 16 - outBits;
  if (t > 0) return SaturateToI32(t > 62 ? 0 : (r + (int64_t{1} << (t - 1))) >> t);
  // r can be negative, so it is multiplied by a power of two instead of shifted left. For 28 bits,
  // 32768 becomes 32768 * 4096 = 2^27.
  return SaturateToI32(r * (int64_t{1} << (-t > 32 ? 32 : -t)));
}

// A node value on the 16-bit scale: 8-bit values shifted left by
// 16 - valueBits, wider ones as stored.
int32_t LoadNode(uint32_t dataType, const void* data, int64_t at, int32_t valueBits) {
  const int32_t v = ReadStoredValue(dataType, data, at);
  // Only 8-bit data is rescaled: with valueBits 8 a stored 255 becomes 255 << 8 = 65280.
  if (dataType != kCmmData8) return v;
  const int32_t shift = 16 - valueBits;
  return shift >= 0 ? v << (shift > 16 ? 16 : shift) : v >> (-shift > 8 ? 8 : -shift);
}

void NodeStrides(const CMM_GRID_TABLE* grid, int64_t* strides) {
  GridNodeStrides(grid->inputChannels, grid->gridSizes, grid->outputChannels, strides);
}

// Tables of more inputs are refused by the lookups (their work arrays of
// 2^n entries would not be sane either).
constexpr int32_t kMaxInputs = 16;

// Keeps the stride and weight arrays of kMaxInputs entries from being overrun.
bool InputsFit(const CMM_GRID_TABLE* grid) { return grid->inputChannels >= 1 && grid->inputChannels <= kMaxInputs; }

// Cells and fractions of every input into work; returns the element offset
// of the cell's first node.
int64_t LocateCell(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, const CMM_VALUE_IO* io, Scaling scaling) {
  int64_t strides[kMaxInputs];
  NodeStrides(grid, strides);
  const bool nonUniform = grid->dataType == kCmmData8 && grid->gridPositions != nullptr;
  int64_t base = 0;
  for (int32_t i = 0; i < grid->inputChannels; ++i) {
    const int64_t g = grid->gridSizes[i];
    const int64_t v = ScaleInput(io->inValues[i], io->inBits, scaling);
    int64_t cell;
    int64_t fraction;
    if (nonUniform) {
      // The index map has one entry per byte value, so v is rounded to a byte, and 256 is held at
      // 255.
      const int64_t slot = (v + 128) >> 8;
      cell = work->indexMaps[i][slot < 255 ? slot : 255];
      fraction = 0;
      if (cell < g - 1) {
        const auto* positions = static_cast<const uint8_t*>(grid->gridPositions[i]);
        const int32_t p0 = positions[cell];
        const int32_t p1 = positions[cell + 1];
        // Equal neighbouring positions would divide by zero, so they keep fraction 0. Between
        // nodes at 64 and 128, v = 24576 gives 8192 * 255 / 64 = 32640, about half way.
        if (p1 != p0) fraction = TruncateToI32(static_cast<double>(v - 256 * int64_t{p0}) * 255 / (p1 - p0));
      }
    } else {
      // The high part is the cell, the low 16 bits the fraction: 17 nodes and v = 33792 give t =
      // 540672, which is cell 8 and fraction 16384, a quarter of the way to node 9.
      const int64_t t = (g - 1) * v;
      cell = t >> 16;
      fraction = t - (cell << 16);
    }
    // The last node has no neighbour above it, so it is reached from the cell below with the
    // largest fraction. For 17 nodes, v = 65536 gives cell 16, changed to cell 15 with 65535;
    // out-of-range inputs end here too.
    if (cell >= g - 1) {
      cell = g - 2;
      fraction = 65535;
    }
    work->cells[i] = static_cast<int32_t>(cell);
    work->fractions[i] = static_cast<int32_t>(fraction);
    base += cell * strides[i];
  }
  return base;
}

// The tetrahedra: corners and the order of the fractions (largest first).
struct Tetrahedron {
  int corners[4];
  int order[3];
};
// Bit i of a corner number means one step along input i. Each row walks from corner 0 to corner 7,
// adding the inputs in the order of falling fractions; its index is the case number built in
// SelectTetrahedron, so the rows cannot be reordered.
constexpr Tetrahedron kTetrahedra[8] = {
    {{0, 1, 3, 7}, {0, 1, 2}},  // fx >= fy >= fz
    {{0, 1, 5, 7}, {0, 2, 1}},  // fx >= fz > fy
    {{0, 4, 5, 7}, {2, 0, 1}},  // fz > fx >= fy (case 2 cannot arise)
    {{0, 4, 5, 7}, {2, 0, 1}},  // fz > fx >= fy
    {{0, 2, 3, 7}, {1, 0, 2}},  // fy > fx >= fz
    {{0, 2, 3, 7}, {1, 0, 2}},  // fy > fx >= fz (case 5 cannot arise)
    {{0, 2, 6, 7}, {1, 2, 0}},  // fy >= fz > fx
    {{0, 4, 6, 7}, {2, 1, 0}},  // fz > fy > fx
};

enum class Halving { kRoundUp, kDown };

// T sets only the element size of the pointer arithmetic, so node and corner offsets count stored
// values, not bytes.
template <class T>
void SelectTetrahedron(const void* data, int64_t nodeOffset, const int32_t* cornerOffsets, int32_t full,
                       Halving halving, const int32_t* fractions, CMM_TETRAHEDRON* out) {
  const int32_t fx = fractions[0], fy = fractions[1], fz = fractions[2];
  // Fractions 100, 300, 200 give 4 + 2 + 0 = 6, the row with corners 0, 2, 6, 7. Then hi is 300,
  // mid 200 and lo 100, and with full = 65536 the weights are 32618, 50, 50 and 50.
  const int c = (fx < fy ? 4 : 0) + (fx < fz ? 2 : 0) + (fy < fz ? 1 : 0);
  const Tetrahedron& t = kTetrahedra[c];
  const int32_t hi = fractions[t.order[0]], mid = fractions[t.order[1]], lo = fractions[t.order[2]];
  const int32_t up = halving == Halving::kRoundUp ? 1 : 0;
  out->weights[0] = (full - hi) >> 1;
  out->weights[1] = (hi - mid + up) >> 1;
  out->weights[2] = (mid - lo + up) >> 1;
  out->weights[3] = (lo + up) >> 1;
  for (int k = 0; k < 4; ++k) out->corners[k] = static_cast<const T*>(data) + nodeOffset + cornerOffsets[t.corners[k]];
}

}  // namespace

// Sizes 17, 17, 17 with 3 outputs give strides 867, 51 and 3.
void GridNodeStrides(int32_t inputs, const int32_t* gridSizes, int32_t outputs, int64_t* strides) {
  int64_t s = outputs;
  for (int32_t i = inputs - 1; i >= 0; --i) {
    strides[i] = s;
    s *= gridSizes[i];
  }
}

void GridCornerOffsets(const CMM_GRID_TABLE* grid, int32_t* offsets) {
  // Nothing is written to offsets for an input count the lookups refuse.
  if (!InputsFit(grid)) return;
  int64_t strides[kMaxInputs];
  NodeStrides(grid, strides);
  for (int32_t c = 0; c < (1 << grid->inputChannels); ++c) {
    int64_t offset = 0;
    for (int32_t i = 0; i < grid->inputChannels; ++i) {
      // Bit 0 stands for input 0, the slowest one: with strides 867, 51 and 3, entry 5 is 867 + 3
      // = 870.
      if (c & (1 << i)) offset += strides[i];
    }
    offsets[c] = SaturateToI32(offset);
  }
}

namespace {

// The n-linear blend of every output, for one stored width.
template <uint32_t kType>
void BlendMultilinear(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, int64_t base, CMM_VALUE_IO* io) {
  const int32_t n = grid->inputChannels;
  const int32_t corners = 1 << n;
  int64_t w0[kMaxInputs];
  int64_t w1[kMaxInputs];
  for (int32_t i = 0; i < n; ++i) {
    const int64_t f = work->fractions[i];
    // The two weights add up to 32768 for odd and even fractions alike, so a cell of equal corners
    // returns that value unchanged. At fraction 65535 they are 32768 and 0, which gives the upper
    // node exactly.
    w1[i] = (f + 1) >> 1;
    w0[i] = (65536 - f) >> 1;
  }
  // Up to four inputs the corners stay in a local array the compiler can
  // keep apart from the caller's records; more use the work record's.
  int32_t local[16];
  int32_t* v = corners <= 16 ? local : work->corners;
  const int32_t* offsets = work->cornerOffsets;
  for (int32_t o = 0; o < grid->outputChannels; ++o) {
    for (int32_t c = 0; c < corners; ++c) {
      v[c] = LoadNode(kType, grid->clutData, base + offsets[c] + o, grid->valueBits);
    }
    // Pass i blends the pairs that differ in input i and keeps the result in the lower entry.
    // Three inputs take 4, 2 and 1 blends and end in v[0]. Every blend rounds, so the order of the
    // passes affects the last bit.
    for (int32_t i = 0; i < n; ++i) {
      const int32_t step = 1 << i;
      for (int32_t c = 0; c < corners; c += 2 * step) {
        v[c] = SaturateToI32((v[c] * w0[i] + v[c + step] * w1[i] + 16384) >> 15);
      }
    }
    io->outValues[o] = ScaleOutput(v[0], io->outBits);
  }
}

}  // namespace

int32_t GridLookupMultilinear(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, CMM_VALUE_IO* io) {
  if (!InputsFit(grid)) return kCmmErrArgument;
  const int64_t base = LocateCell(grid, work, io, Scaling::kMultilinear);
  switch (grid->dataType) {
    case kCmmData8: BlendMultilinear<kCmmData8>(grid, work, base, io); break;
    case kCmmData16: BlendMultilinear<kCmmData16>(grid, work, base, io); break;
    default: BlendMultilinear<kCmmData32>(grid, work, base, io); break;
  }
  return kCmmOk;
}

int32_t GridLookupTetrahedral(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, CMM_VALUE_IO* io) {
  if (grid->inputChannels != 3) return kCmmErrArgument;
  const int64_t base = LocateCell(grid, work, io, Scaling::kTetrahedral);
  CMM_TETRAHEDRON t{};
  switch (grid->dataType) {
    case kCmmData8: SelectTetrahedron8(grid->clutData, base, work->cornerOffsets, 16, work->fractions, &t); break;
    case kCmmData16: SelectTetrahedron16(grid->clutData, base, work->cornerOffsets, 16, work->fractions, &t); break;
    default: SelectTetrahedron32(grid->clutData, base, work->cornerOffsets, 16, work->fractions, &t); break;
  }
  for (int32_t o = 0; o < grid->outputChannels; ++o) {
    int32_t values[4];
    // The corner pointers already include the node offset, so the output number alone is the
    // index.
    for (int k = 0; k < 4; ++k) values[k] = LoadNode(grid->dataType, t.corners[k], o, grid->valueBits);
    io->outValues[o] = ScaleOutput(BlendTetrahedron(values, t.weights), io->outBits);
  }
  return kCmmOk;
}

int32_t GridLookup(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, int32_t method, CMM_VALUE_IO* io) {
  if (method == kGridTetrahedral) {
    GridLookupTetrahedral(grid, work, io);
  } else {
    GridLookupMultilinear(grid, work, io);
  }
  return kCmmOk;
}

int32_t LookupChannelCurve(const CMM_CURVE_TABLES* curves, int32_t channel, CMM_VALUE_IO* io) {
  if (curves->dataType > kCmmData32) return kCmmErrArgument;
  if (io->inValues[channel] < 0) io->inValues[channel] = 0;
  // The curve is treated as a grid of one input and one output, whose corners are two neighbouring
  // points. Null grid positions select the even spacing, so the null index maps are not read.
  CMM_GRID_TABLE grid{curves->dataType, 1, &curves->pointsPerChannel[channel], curves->valueBits, 1, nullptr,
                      curves->tables[channel]};
  int32_t corners[2];
  int32_t cell = 0;
  int32_t fraction = 0;
  int32_t offsets[2] = {0, 1};
  CMM_GRID_WORK work{nullptr, corners, &cell, &fraction, offsets};
  CMM_VALUE_IO one{io->inBits, io->outBits, &io->inValues[channel], &io->outValues[channel]};
  GridLookupMultilinear(&grid, &work, &one);
  return kCmmOk;
}

void SelectTetrahedron32(const void* data, int64_t nodeOffset, const int32_t* cornerOffsets, int32_t fractionBits,
                         const int32_t* fractions, CMM_TETRAHEDRON* out) {
  // Rounding up pairs with a full scale of 65536: fractions 65535, 0, 0 give weights 0, 32768, 0,
  // 0, so the far corner is returned exactly.
  SelectTetrahedron<int32_t>(data, nodeOffset, cornerOffsets, 1 << fractionBits, Halving::kRoundUp, fractions, out);
}

void SelectTetrahedron16(const void* data, int64_t nodeOffset, const int32_t* cornerOffsets, int32_t fractionBits,
                         const int32_t* fractions, CMM_TETRAHEDRON* out) {
  SelectTetrahedron<uint16_t>(data, nodeOffset, cornerOffsets, (1 << fractionBits) - 1, Halving::kDown, fractions,
                              out);
}

void SelectTetrahedron8(const void* data, int64_t nodeOffset, const int32_t* cornerOffsets, int32_t fractionBits,
                        const int32_t* fractions, CMM_TETRAHEDRON* out) {
  SelectTetrahedron<uint8_t>(data, nodeOffset, cornerOffsets, 1 << fractionBits, Halving::kDown, fractions, out);
}

int32_t BlendTetrahedron(const int32_t* values, const int32_t* weights) {
  // The products are 64-bit because a 16-bit value times a 15-bit weight already nearly fills 32
  // bits before the sum.
  return SaturateToI32((int64_t{weights[1]} * values[1] + int64_t{weights[2]} * values[2] +
                        int64_t{weights[3]} * values[3] + int64_t{weights[0]} * values[0] + 16384) >>
                       15);
}

}  // namespace vorn::colour
