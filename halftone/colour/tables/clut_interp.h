// Evaluation of colour lookup tables and curves at arbitrary points: a
// multilinear interpolation in double precision, a corner index with
// fixed-point quadrilinear interpolators for four inputs, and fixed-point
// linear interpolation of a curve. Pure functions of their arguments.
#ifndef VORN_HALFTONE_COLOUR_TABLES_CLUT_INTERP_H
#define VORN_HALFTONE_COLOUR_TABLES_CLUT_INTERP_H

#include <cstdint>

namespace vorn::colour {

// Shapes: inputs and outputs.
inline constexpr int32_t kClutShape3to3 = 0;
inline constexpr int32_t kClutShape4to4 = 1;
inline constexpr int32_t kClutShape4to3 = 2;
inline constexpr int32_t kClutShape3to4 = 3;

// A table as the primitives see it: node (i0, i1, i2[, i3]) starts at entry
// ((i0 g + i1) g + i2)[g + i3] x outputs.
struct CMM_CLUT_DESC {
  uint32_t elementKind;  // 0 u8, 1 u16, 2 s32 entries
  int32_t gridPoints;    // per input, at least 2
  int32_t valueBits;     // the largest entry is 2^valueBits - 1
  const void* entries;
};

struct CMM_CLUT_INDEX {
  CMM_CLUT_DESC desc;
  int32_t cornerOffsets[16];  // only the first 2^inputs are set
  int32_t strides[4];         // entries per step of inputs 0..3; unused ones 0
};

// A curve of count (at least 2) signed entries.
struct CMM_SAMPLED_CURVE {
  int32_t count;
  const int32_t* entries;
};

// Inputs on 0.0..1.0 (clamped), outputs as fractions of 2^valueBits - 1.
// Another shape, or an element kind above 2, leaves out as it was.
void ClutInterpolate(int32_t shape, const CMM_CLUT_DESC* desc, const double* in, double* out);

// Zeroes the index, copies desc and sets strides and corner offsets for the
// shape (only the copied desc for another shape).
void BuildClutIndex(int32_t shape, const CMM_CLUT_DESC* desc, CMM_CLUT_INDEX* index);

// Quadrilinear interpolation, inputs where 65536 is 1.0 (larger words are
// taken as 1.0), entries read in the desc's element kind. An element kind
// above 2 leaves out as it was. Return out.
int32_t* ClutInterp4to3Fixed(const CMM_CLUT_INDEX* index, const uint32_t* in, int32_t* out);
int32_t* ClutInterp4to4Fixed(const CMM_CLUT_INDEX* index, const uint32_t* in, int32_t* out);

// Linear interpolation at count points, inputs where 32768 is 1.0 (clamped
// to 0..32768).
void CurveInterpolate(const CMM_SAMPLED_CURVE* curve, int32_t count, const int32_t* in, int32_t* out);

}  // namespace vorn::colour

#endif
