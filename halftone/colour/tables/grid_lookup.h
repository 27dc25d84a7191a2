// Lookups of a grid table at one value vector, on a 16-bit scale with 15-bit
// weights: n-linear for any number of inputs, tetrahedral for three, and the
// lookup of one channel of a sampled curve set. They allocate nothing and
// keep their work on the stack or in the caller's CMM_GRID_WORK (corners of
// more than four inputs); they do not validate the records (grid sizes of at
// least 2, corner offsets and index maps that fit the table are the caller's
// duty). Out-of-range inputs are clamped to the grid.
#ifndef VORN_HALFTONE_COLOUR_TABLES_GRID_LOOKUP_H
#define VORN_HALFTONE_COLOUR_TABLES_GRID_LOOKUP_H

#include <cstdint>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// Lookup methods of GridLookup.
inline constexpr int32_t kGridMultilinear = 0;
inline constexpr int32_t kGridTetrahedral = 1;

// Node strides of a table of inputs inputs (input 0 slowest): the last one
// outputs, stride i = stride i+1 x gridSizes[i+1].
void GridNodeStrides(int32_t inputs, const int32_t* gridSizes, int32_t outputs, int64_t* strides);

// The corner offsets of a cell for work.cornerOffsets: entry c is the sum of
// the node strides of the inputs whose bit is set in c (2^n entries, the
// same strides the lookups address the cell's first node with).
void GridCornerOffsets(const CMM_GRID_TABLE* grid, int32_t* offsets);

// n-linear lookup; writes outValues[0..outputChannels-1] and the work's
// cells and fractions. 0; kCmmErrArgument for fewer than 1 or more than 16
// inputs.
int32_t GridLookupMultilinear(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, CMM_VALUE_IO* io);
// Tetrahedral lookup of a three-input table. 0; kCmmErrArgument for
// another input count.
int32_t GridLookupTetrahedral(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, CMM_VALUE_IO* io);
// Tetrahedral when method is kGridTetrahedral, else n-linear. 0.
int32_t GridLookup(const CMM_GRID_TABLE* grid, CMM_GRID_WORK* work, int32_t method, CMM_VALUE_IO* io);

// Looks inValues[channel] up in that channel's curve and writes
// outValues[channel]; a negative input is set to 0 in the caller's array.
// kCmmErrArgument for a dataType above 2, nothing written.
int32_t LookupChannelCurve(const CMM_CURVE_TABLES* curves, int32_t channel, CMM_VALUE_IO* io);

// The tetrahedron of a cell: four weights (summing to about 32768) and the
// addresses of its four corner nodes, for each stored width.
struct CMM_TETRAHEDRON {
  int32_t weights[4];
  const void* corners[4];
};
void SelectTetrahedron32(const void* data, int64_t nodeOffset, const int32_t* cornerOffsets, int32_t fractionBits,
                         const int32_t* fractions, CMM_TETRAHEDRON* out);
void SelectTetrahedron16(const void* data, int64_t nodeOffset, const int32_t* cornerOffsets, int32_t fractionBits,
                         const int32_t* fractions, CMM_TETRAHEDRON* out);
void SelectTetrahedron8(const void* data, int64_t nodeOffset, const int32_t* cornerOffsets, int32_t fractionBits,
                        const int32_t* fractions, CMM_TETRAHEDRON* out);
// (w1 V1 + w2 V2 + w3 V3 + w0 V0 + 16384) >> 15.
int32_t BlendTetrahedron(const int32_t* values, const int32_t* weights);

}  // namespace vorn::colour

#endif
