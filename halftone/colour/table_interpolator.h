// Evaluation of a four-input colour table between its grid points, in
// doubles, on grids that may be spaced unevenly along each input. The first
// three inputs are interpolated tetrahedrally inside a slice (the nodes that
// share one grid index of the fourth input); the fourth input linearly
// between the two slices around the point.
//
// Every object copies what it is given and owns its copies. Set-up reports
// 0 or 1; evaluation reports nothing and reads nothing outside the tables:
// a coordinate outside an input's grid is evaluated in the first or last
// cell of that input.
#ifndef VORN_HALFTONE_COLOUR_TABLE_INTERPOLATOR_H
#define VORN_HALFTONE_COLOUR_TABLE_INTERPOLATOR_H

#include <cstdint>
#include <vector>

namespace vorn::colour {

// b0 when a0 equals a1 or x; otherwise ((b1 - b0) / (a1 - a0)) (x - a0) + b0,
// not clamped. 0, or 1 (nothing written) when a pointer is NULL.
int32_t LerpSegment(double x, const double* abscissas, const double* ordinates, double* out);

// The determinant of a 3 x 3 matrix given by rows: m00 m11 m22 + m01 m12 m20
// + m02 m10 m21 - m11 m02 m20 - m12 m00 m21 - m01 m10 m22, left to right.
// 0, or 1 when a pointer is NULL.
int32_t Det3(const double* m, double* out);

// A three-input table: grid sizes s0..s2 (each at least 2), grid values per
// input and one value array per output; the entry of (i0, i1, i2) is at
// (i2 s1 + i1) s0 + i0.
class CGridSlice {
 public:
  // Copies the grid values and the values (M = s0 s1 s2 doubles per output).
  // 0; 1 when a pointer is NULL, a grid size is below 2, M overflows or an
  // allocation fails (the slice is then empty).
  int32_t Setup(uint32_t outputs, const uint32_t* gridSizes, const double* const* gridValues,
                const double* const* values);
  bool Empty() const { return values_.empty() || grid_.empty(); }

 protected:
  // The upper grid index of the cell holding point along each input: the
  // first index from 1 with a grid value >= the coordinate, at most s_d - 1.
  void FindCell(const double* point, uint32_t* upper) const;

  uint32_t outputs_ = 0;
  uint32_t sizes_[3] = {};
  std::vector<std::vector<double>> grid_;    // three arrays, or none
  std::vector<std::vector<double>> values_;  // one array per output
};

// A slice evaluated in the six tetrahedra around the diagonal of its cell.
class CTetraSlice : public CGridSlice {
 public:
  // Every output 0, then the barycentric blend of the first tetrahedron of
  // the cell that holds point; 0 when none does. Nothing for NULL pointers
  // or an empty slice.
  void Evaluate(const double* point, double* out);
  // Stores the six tetrahedra (corner node indices into the values) of the
  // cell whose upper grid indices are upper.
  void SetCell(const uint32_t* upper);
  // Whether point lies in the tetrahedron of the given corners: 1 with the
  // absolute sub-determinants in weights, 0 when it is outside or the
  // tetrahedron is degenerate.
  int32_t Weights(const double* point, const uint32_t* corners, double* weights) const;

 private:
  uint32_t tetra_[6][4] = {};
};

// A slice evaluated by trilinear interpolation of its cell.
class CTrilinearSlice : public CGridSlice {
 public:
  // 0, or 1 when a pointer is NULL or the slice is empty.
  int32_t Evaluate(const double* point, double* out) const;
};

inline constexpr int32_t kInterpTetrahedral = 0;
// Node order 1: the first input varies fastest; any other value: the
// fourth input varies fastest.
inline constexpr int32_t kNodesFirstFastest = 1;
inline constexpr int32_t kNodesLastFastest = 0;

class CTableInterpolator {
 public:
  CTableInterpolator() = default;
  ~CTableInterpolator() { Release(); }
  CTableInterpolator(const CTableInterpolator&) = delete;
  CTableInterpolator& operator=(const CTableInterpolator&) = delete;

  // inputs must be 4; gridSizes four sizes of at least 2; gridValues four
  // ascending arrays of those lengths; nodeValues N = s0 s1 s2 s3 pointers,
  // each to outputs doubles, in nodeOrder. mode kInterpTetrahedral builds
  // tetrahedral slices, any other mode trilinear ones. 0 on success. 1 for
  // a missing array, another input count, a grid size below 2 or an N that
  // does not fit 32 bits (the object is then left as it was), or for an
  // allocation failure (what was built stays until Release).
  int32_t Setup(int32_t inputs, uint32_t outputs, const uint32_t* gridSizes, const double* const* gridValues,
                const double* const* nodeValues, int32_t mode, int32_t nodeOrder);
  // Writes outputs doubles to out; nothing while the object is empty or for
  // NULL pointers.
  void Evaluate(const double* point, double* out);
  // Frees everything held and leaves the object empty.
  void Release();
  // The node of the grid indices in the current node order; -1 while no
  // grid sizes are held or for an index outside its grid.
  int32_t NodeIndex(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) const;

 private:
  uint32_t outputs_ = 0;
  std::vector<uint32_t> sizes_;
  std::vector<std::vector<double>> grid_;
  std::vector<std::vector<double>> nodes_;  // one array of N per output
  std::vector<double> upper_;
  std::vector<double> lower_;
  int32_t nodeOrder_ = kNodesFirstFastest;
  std::vector<CTetraSlice> tetra_;
  std::vector<CTrilinearSlice> trilinear_;
};

}  // namespace vorn::colour

#endif
