// Geometry of the cells of a three-input table for searching it backwards:
// the eight corners of a cell from a 5-point or a 3-point block of output
// triples, the input coordinates of a cell's corners, whether a point lies in
// a tetrahedron of output triples (with its barycentric sub-volumes), and
// whether a set of corners holds no two equal points. Coordinates are on the
// 16-bit scale.
#ifndef VORN_HALFTONE_COLOUR_TABLES_CELL_GEOMETRY_H
#define VORN_HALFTONE_COLOUR_TABLES_CELL_GEOMETRY_H

#include <cstdint>

namespace vorn::colour {

// An output value of a table or an input-space point.
struct CMM_TRIPLE {
  int32_t v[3];
};

// Corner c of a cell is its first node stepped by one along input 0 for bit
// 0 of c, along input 1 for bit 1 and along input 2 for bit 2.
inline constexpr int kCellCorners = 8;

// The weights of the four vertices (twelve times the volume each vertex's
// opposite face spans with the point, on lengths scaled by 1/256), their sum
// (V + 1 when it is 0) and V, twelve times the tetrahedron's volume plus one
// unit of tolerance. 64-bit: a point far outside spans volumes beyond 2^32.
struct CMM_CONTAINMENT {
  uint64_t weights[4];
  uint64_t sum;
  uint64_t volume;
};

// The corners of cell (i, j, k) of a 5 x 5 x 5 block given as 25 rows
// (row i x 5 + j holds k = 0..4), or of a 3 x 3 x 3 block of 27 triples
// (element (i x 3 + j) x 3 + k).
void GatherCellCorners5(int32_t i, int32_t j, int32_t k, const CMM_TRIPLE* const* rows, CMM_TRIPLE* corners);
void GatherCellCorners3(int32_t i, int32_t j, int32_t k, const CMM_TRIPLE* block, CMM_TRIPLE* corners);
// The input coordinates of the corners of cell (i, j, k) of a grid of g
// points per input: n << 13 for 9 points, n << 12 for 17, otherwise n x
// 65535 / (g - 1) rounded.
void CellCornerInputs(int32_t g, int32_t i, int32_t j, int32_t k, CMM_TRIPLE* corners);
// 1 when no two of the triples are equal, else 0.
int32_t CornersDistinct8(const CMM_TRIPLE* corners);
int32_t CornersDistinct4(CMM_TRIPLE p0, CMM_TRIPLE p1, CMM_TRIPLE p2, CMM_TRIPLE p3);
// 1 when p lies in the tetrahedron p0 p1 p2 p3 (its sub-volumes add up to no
// more than V) and the vertices are distinct, else 0; result holds the
// weights either way.
int32_t PointInTetrahedron(CMM_TRIPLE p, CMM_TRIPLE p0, CMM_TRIPLE p1, CMM_TRIPLE p2, CMM_TRIPLE p3,
                           CMM_CONTAINMENT* result);

}  // namespace vorn::colour

#endif
