/*
 * Interpolates in colour tables and curves, once in doubles for any of the four shapes and once in
 * integers for four inputs. Both table paths find the cell and fraction of each input, then add up
 * the cell's corners, where bit k of the corner number means one step along input k. The integer
 * path takes its strides and corner offsets from an index, so BuildClutIndex has to run before
 * ClutInterp4to3Fixed or ClutInterp4to4Fixed. Nothing is allocated or remembered between calls.
 */
#include "halftone/colour/tables/clut_interp.h"

#include <cmath>
#include <cstring>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

namespace {

struct ShapeDims {
  int inputs;
  int outputs;
};

constexpr ShapeDims kShapes[] = {{3, 3}, {4, 4}, {4, 3}, {3, 4}};

bool ShapeOf(int32_t shape, ShapeDims* dims) {
  if (shape < 0 || shape > 3) return false;
  *dims = kShapes[shape];
  return true;
}

// Entries per step of each input: input 0 slowest, the outputs of a node
// together.
void ShapeStrides(const ShapeDims& dims, int64_t g, int64_t* strides) {
  // Built from the last input backwards: 3 outputs and g = 17 over four inputs give strides of
  // 14739, 867, 51 and 3.
  int64_t s = dims.outputs;
  for (int k = dims.inputs - 1; k >= 0; --k) {
    strides[k] = s;
    s *= g;
  }
}

int32_t* InterpolateFixed(const CMM_CLUT_INDEX* index, int outputs, const uint32_t* in, int32_t* out) {
  const CMM_CLUT_DESC& desc = index->desc;
  if (desc.elementKind > kCmmData32) return out;
  const uint64_t g = static_cast<uint64_t>(desc.gridPoints);
  int64_t base = 0;
  int32_t f[4];
  for (int k = 0; k < 4; ++k) {
    // The bits of x above 16 are the cell and the low 16 the fraction, halved to a scale of 32768.
    // With g = 17 an input of 6144 gives x = 98304, which is cell 1 and f = 16384, halfway.
    const uint64_t x = uint64_t{in[k] < 65536u ? in[k] : 65536u} * (g - 1);
    uint64_t cell = x >> 16;
    f[k] = static_cast<int32_t>((x & 0xFFFF) >> 1);
    // An input of 1.0 lands on the last node, which starts no cell. Moving to the end of the cell
    // before it keeps the corner reads inside the table.
    if (cell > g - 2) {
      cell = g - 2;
      f[k] = 32768;
    }
    base += static_cast<int64_t>(cell) * index->strides[k];
  }
  int32_t pair01[4];
  int32_t pair23[4];
  for (int c = 0; c < 4; ++c) {
    // Each product is at most 2^30 and so fits 32 bits before the shift. Pairing the inputs
    // replaces four multiplications per corner by one in the loop below.
    pair01[c] = (((c & 1) ? f[0] : 32768 - f[0]) * ((c & 2) ? f[1] : 32768 - f[1])) >> 15;
    pair23[c] = (((c & 1) ? f[2] : 32768 - f[2]) * ((c & 2) ? f[3] : 32768 - f[3])) >> 15;
  }
  for (int o = 0; o < outputs; ++o) {
    int64_t sum = 0;
    for (int c = 0; c < 16; ++c) {
      const int64_t weight = (int64_t{pair01[c & 3]} * pair23[c >> 2]) >> 15;
      sum += ReadStoredValue(desc.elementKind, desc.entries, base + index->cornerOffsets[c] + o) * weight;
    }
    out[o] = SaturateToI32((sum + 16384) >> 15);
  }
  return out;
}

}  // namespace

void ClutInterpolate(int32_t shape, const CMM_CLUT_DESC* desc, const double* in, double* out) {
  ShapeDims dims{};
  if (!ShapeOf(shape, &dims) || desc->elementKind > kCmmData32) return;
  const int64_t g = desc->gridPoints;
  int64_t strides[4] = {};
  ShapeStrides(dims, g, strides);
  int64_t base = 0;
  double f[4] = {};
  for (int k = 0; k < dims.inputs; ++k) {
    const double v = in[k] > 0.0 ? (in[k] < 1.0 ? in[k] : 1.0) : 0.0;  // NaN counts as 0
    const double x = v * static_cast<double>(g - 1);
    int64_t cell = static_cast<int64_t>(x);
    f[k] = x - static_cast<double>(cell);
    if (cell > g - 2) {
      cell = g - 2;
      f[k] = 1.0;
    }
    if (f[k] > 1.0) f[k] = 1.0;
    base += cell * strides[k];
  }
  // Dividing by the largest entry turns stored values into fractions; 8 value bits give 255.
  const double full = std::ldexp(1.0, desc->valueBits) - 1.0;
  const int corners = 1 << dims.inputs;
  double sums[4] = {};
  for (int c = 0; c < corners; ++c) {
    double weight = 1.0;
    int64_t at = base;
    for (int k = 0; k < dims.inputs; ++k) {
      if (c & (1 << k)) {
        weight *= f[k];
        at += strides[k];
      } else {
        weight *= 1.0 - f[k];
      }
    }
    for (int o = 0; o < dims.outputs; ++o) {
      sums[o] += weight * (static_cast<double>(ReadStoredValue(desc->elementKind, desc->entries, at + o)) / full);
    }
  }
  for (int o = 0; o < dims.outputs; ++o) out[o] = sums[o];
}

void BuildClutIndex(int32_t shape, const CMM_CLUT_DESC* desc, CMM_CLUT_INDEX* index) {
  std::memset(index, 0, sizeof *index);
  // The copy shares the entries pointer, so the table's entries must outlive the index.
  index->desc = *desc;
  ShapeDims dims{};
  if (!ShapeOf(shape, &dims)) return;
  int64_t strides[4] = {};
  ShapeStrides(dims, desc->gridPoints, strides);
  for (int k = 0; k < dims.inputs; ++k) index->strides[k] = SaturateToI32(strides[k]);
  for (int c = 0; c < (1 << dims.inputs); ++c) {
    int64_t offset = 0;
    for (int k = 0; k < dims.inputs; ++k) {
      if (c & (1 << k)) offset += strides[k];
    }
    // With the strides 14739, 867, 51 and 3, corner 5 (inputs 0 and 2 stepped) is at 14739 + 51 =
    // 14790.
    index->cornerOffsets[c] = SaturateToI32(offset);
  }
}

int32_t* ClutInterp4to3Fixed(const CMM_CLUT_INDEX* index, const uint32_t* in, int32_t* out) {
  return InterpolateFixed(index, 3, in, out);
}

int32_t* ClutInterp4to4Fixed(const CMM_CLUT_INDEX* index, const uint32_t* in, int32_t* out) {
  return InterpolateFixed(index, 4, in, out);
}

// Each input is read before its output is written, so in and out may be the same array.
void CurveInterpolate(const CMM_SAMPLED_CURVE* curve, int32_t count, const int32_t* in, int32_t* out) {
  const int64_t n = curve->count;
  for (int32_t p = 0; p < count; ++p) {
    const int64_t v = in[p] < 0 ? 0 : (in[p] > 32768 ? 32768 : in[p]);
    const int64_t x = (n - 1) * v;
    int64_t i = x >> 15;
    // The fraction is reduced to a scale of 16384. For n = 3 and v = 24576, x is 49152, so i = 1
    // and f = 8192: the middle of entries 1 and 2.
    int64_t f = (x - i * 32768) >> 1;
    if (i > n - 2) {
      i = n - 2;
      f = 16384;
    }
    out[p] = SaturateToI32(((16384 - f) * curve->entries[i] + f * curve->entries[i + 1]) >> 14);
  }
}

}  // namespace vorn::colour
