/*
 * Evaluates a four-input table between its grid points. CTableInterpolator::Setup copies the table
 * and cuts it along the fourth input into three-input slices, one per grid value. Evaluate
 * interpolates the two slices around the point, by tetrahedra or trilinearly, and joins their
 * results on a straight line along the fourth input. Setup has to succeed before Evaluate gives
 * values. Evaluate keeps intermediate results in members, so one object cannot serve two threads
 * at once.
 */
#include "halftone/colour/table_interpolator.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>

#include "common/codec/byte_cursor.h"

namespace vorn::colour {

namespace {

using codec::CheckedMul;

// A determinant smaller than this in magnitude counts as zero.
constexpr double kDetTolerance = 1e-16;

// The corners of the six tetrahedra of a cell, each as the bits of a cell
// corner (bit d set: the upper index along input d). All of them contain the
// diagonal from corner 0 to corner 7.
constexpr uint32_t kTetraCorners[6][4] = {
    {0, 1, 5, 7}, {0, 3, 1, 7}, {0, 2, 3, 7}, {0, 5, 4, 7}, {0, 4, 6, 7}, {0, 6, 2, 7},
};

// The product of count sizes, false when it overflows or exceeds limit.
bool GridProduct(const uint32_t* sizes, int count, size_t limit, size_t* out) {
  size_t product = 1;
  for (int d = 0; d < count; ++d) {
    // The limit is tested after each factor, so the running product stays bounded. Zero sizes are
    // not refused here; both callers reject sizes below 2 themselves.
    if (!CheckedMul(product, static_cast<size_t>(sizes[d]), &product) || product > limit) return false;
  }
  *out = product;
  return true;
}

// The first index from 1 upward whose grid value is >= x, at most count - 1
// (count is at least 2).
uint32_t UpperIndex(const double* grid, uint32_t count, double x) {
  // For the grid 0, 85, 170, 255 an x of 100 gives 2, 85 gives 1, -5 gives 1 and 300 gives 3. The
  // result and the index below it are thus valid for any x, and a point outside the grid gets the
  // end cell.
  uint32_t i = 1;
  while (i < count - 1 && !(grid[i] >= x)) ++i;
  return i;
}

}  // namespace

// Nothing is clamped: with abscissas 85 and 170 and ordinates 10 and 20, x = 102 gives 12 and x =
// 187 gives 22. Equal abscissas yield the first ordinate, which avoids a division by zero.
int32_t LerpSegment(double x, const double* abscissas, const double* ordinates, double* out) {
  if (abscissas == nullptr || ordinates == nullptr || out == nullptr) return 1;
  const double a0 = abscissas[0];
  const double a1 = abscissas[1];
  const double b0 = ordinates[0];
  const double b1 = ordinates[1];
  if (a0 == a1 || a0 == x) {
    *out = b0;
  } else {
    *out = ((b1 - b0) / (a1 - a0)) * (x - a0) + b0;
  }
  return 0;
}

// The matrix is read row by row; the three falling diagonals are added and the three rising ones
// subtracted.
int32_t Det3(const double* m, double* out) {
  if (m == nullptr || out == nullptr) return 1;
  double d = m[0] * m[4] * m[8];
  d += m[1] * m[5] * m[6];
  d += m[2] * m[3] * m[7];
  d -= m[4] * m[2] * m[6];
  d -= m[5] * m[0] * m[7];
  d -= m[1] * m[3] * m[8];
  *out = d;
  return 0;
}

// Here values holds one array per output, with the first input varying fastest. The old contents
// go first, so a failed call leaves the slice without data.
int32_t CGridSlice::Setup(uint32_t outputs, const uint32_t* gridSizes, const double* const* gridValues,
                          const double* const* values) {
  grid_.clear();
  values_.clear();
  outputs_ = 0;
  if (gridSizes == nullptr || gridValues == nullptr || values == nullptr) return 1;
  size_t count = 0;
  if (!GridProduct(gridSizes, 3, std::numeric_limits<uint32_t>::max(), &count)) return 1;
  for (int d = 0; d < 3; ++d) {
    if (gridSizes[d] < 2 || gridValues[d] == nullptr) return 1;
  }
  for (uint32_t k = 0; k < outputs; ++k) {
    if (values[k] == nullptr) return 1;
  }
  try {
    // Both copies are built in locals and moved in only when complete, so running out of memory
    // cannot leave a half-filled slice.
    std::vector<std::vector<double>> grid(3);
    for (int d = 0; d < 3; ++d) grid[d].assign(gridValues[d], gridValues[d] + gridSizes[d]);
    std::vector<std::vector<double>> copied(outputs);
    for (uint32_t k = 0; k < outputs; ++k) copied[k].assign(values[k], values[k] + count);
    grid_ = std::move(grid);
    values_ = std::move(copied);
  } catch (const std::exception&) {
    return 1;
  }
  outputs_ = outputs;
  for (int d = 0; d < 3; ++d) sizes_[d] = gridSizes[d];
  return 0;
}

void CGridSlice::FindCell(const double* point, uint32_t* upper) const {
  for (int d = 0; d < 3; ++d) upper[d] = UpperIndex(grid_[d].data(), sizes_[d], point[d]);
}

// Turns the cell into node numbers and needs each upper index to be at least 1, as FindCell
// delivers. With sizes 4, 4, 4 and upper 1, 2, 3, corner 5 (bits 0 and 2) has indices 1, 1, 3 and
// becomes node (3 * 4 + 1) * 4 + 1 = 53.
void CTetraSlice::SetCell(const uint32_t* upper) {
  for (int t = 0; t < 6; ++t) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t bits = kTetraCorners[t][c];
      const uint32_t j0 = upper[0] - 1 + (bits & 1);
      const uint32_t j1 = upper[1] - 1 + ((bits >> 1) & 1);
      const uint32_t j2 = upper[2] - 1 + ((bits >> 2) & 1);
      tetra_[t][c] = (j2 * sizes_[1] + j1) * sizes_[0] + j0;
    }
  }
}

// Returns 1 with four unnormalised barycentric weights, or 0 when the tetrahedron is flat or the
// point lies outside it.
int32_t CTetraSlice::Weights(const double* point, const uint32_t* corners, double* weights) const {
  // G[d][c]: the grid value along input d at corner c.
  double g[3][4];
  for (int c = 0; c < 4; ++c) {
    const uint32_t n = corners[c];
    // Undoes the numbering of SetCell: with sizes 4, 4, 4, node 53 gives back 1, 1 and 3.
    const uint32_t index[3] = {n % sizes_[0], (n / sizes_[0]) % sizes_[1], (n / (sizes_[0] * sizes_[1])) % sizes_[2]};
    for (int d = 0; d < 3; ++d) g[d][c] = grid_[d][index[d]];
  }
  double m[9];
  for (int d = 0; d < 3; ++d) {
    for (int col = 0; col < 3; ++col) m[d * 3 + col] = g[d][col + 1] - g[d][0];
  }
  double det = 0.0;
  Det3(m, &det);
  // The magnitude of det is the product of the cell's three edge lengths, so two equal
  // neighbouring grid values make it zero.
  if (std::fabs(det) < kDetTolerance) return 0;
  // The corners whose columns give sub-determinant i, the barycentric
  // coordinate of corner i times det.
  static constexpr int kColumns[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  // The column orders give each sub-determinant the sign of det while the point is inside, so an
  // opposite sign means it lies beyond a face. A value within the tolerance counts as on the face
  // and is accepted.
  for (int i = 0; i < 4; ++i) {
    for (int d = 0; d < 3; ++d) {
      for (int col = 0; col < 3; ++col) m[d * 3 + col] = g[d][kColumns[i][col]] - point[d];
    }
    double sub = 0.0;
    Det3(m, &sub);
    if ((sub >= kDetTolerance && det <= -kDetTolerance) || (sub <= -kDetTolerance && det >= kDetTolerance)) return 0;
    weights[i] = std::fabs(sub);
  }
  return 1;
}

void CTetraSlice::Evaluate(const double* point, double* out) {
  if (point == nullptr || out == nullptr || Empty()) return;
  // These zeros remain the result when no tetrahedron accepts the point, as for one beyond the
  // grid in the first three inputs.
  for (uint32_t k = 0; k < outputs_; ++k) out[k] = 0.0;
  uint32_t upper[3];
  FindCell(point, upper);
  SetCell(upper);
  for (const auto& corners : tetra_) {
    double w[4];
    if (Weights(point, corners, w) == 0) continue;
    // Dividing by the sum makes the weights add up to 1. In a unit cell the point (0.8, 0.1, 0.5)
    // falls in the first tetrahedron, and corners 0, 1, 5 and 7 get 0.2, 0.3, 0.4 and 0.1.
    const double sum = ((w[1] + w[0]) + w[2]) + w[3];
    if (!(sum > 0.0)) continue;
    for (uint32_t k = 0; k < outputs_; ++k) {
      const double* v = values_[k].data();
      double value = (w[1] / sum) * v[corners[1]];
      value += (w[0] / sum) * v[corners[0]];
      value += (w[2] / sum) * v[corners[2]];
      value += (w[3] / sum) * v[corners[3]];
      out[k] = value;
    }
    // The first tetrahedron that accepts the point settles the result; on a shared face its
    // neighbour would give the same blend.
    return;
  }
}

int32_t CTrilinearSlice::Evaluate(const double* point, double* out) const {
  if (point == nullptr || out == nullptr || Empty()) return 1;
  uint32_t upper[3];
  FindCell(point, upper);
  double f[3];
  for (int d = 0; d < 3; ++d) {
    const double lo = grid_[d][upper[d] - 1];
    // The fraction leaves 0..1 for a point outside the grid, which extends the end cell linearly.
    f[d] = (point[d] - lo) / (grid_[d][upper[d]] - lo);
  }
  for (uint32_t k = 0; k < outputs_; ++k) {
    const double* v = values_[k].data();
    double value = 0.0;
    // Bit d picks the upper corner along input d. Fractions 0.5, 0.25 and 0 give corner 3 the
    // weight 0.5 * 0.25 * 1 = 0.125.
    for (uint32_t bits = 0; bits < 8; ++bits) {
      uint32_t j[3];
      double weight = 1.0;
      for (int d = 0; d < 3; ++d) {
        const bool up = ((bits >> d) & 1) != 0;
        j[d] = upper[d] - (up ? 0 : 1);
        weight *= up ? f[d] : 1.0 - f[d];
      }
      value += v[(j[2] * sizes_[1] + j[1]) * sizes_[0] + j[0]] * weight;
    }
    out[k] = value;
  }
  return 0;
}

int32_t CTableInterpolator::Setup(int32_t inputs, uint32_t outputs, const uint32_t* gridSizes,
                                  const double* const* gridValues, const double* const* nodeValues, int32_t mode,
                                  int32_t nodeOrder) {
  if (gridSizes == nullptr || gridValues == nullptr || nodeValues == nullptr || inputs != 4) return 1;
  for (int d = 0; d < 4; ++d) {
    if (gridSizes[d] < 2 || gridValues[d] == nullptr) return 1;
  }
  size_t count = 0;
  // The bound is that of int32_t because NodeIndex returns node numbers in that type.
  if (!GridProduct(gridSizes, 4, static_cast<size_t>(std::numeric_limits<int32_t>::max()), &count)) return 1;
  if (outputs > 0) {
    for (size_t n = 0; n < count; ++n) {
      if (nodeValues[n] == nullptr) return 1;
    }
  }
  // Arguments are checked before this point, so refusing them keeps the previous table; a later
  // failure does not.
  Release();
  nodeOrder_ = nodeOrder;
  outputs_ = outputs;
  try {
    // The sizes and the node order must be in place before the slice loop, since NodeIndex reads
    // both.
    sizes_.assign(gridSizes, gridSizes + 4);
    grid_.resize(4);
    for (int d = 0; d < 4; ++d) grid_[d].assign(gridValues[d], gridValues[d] + gridSizes[d]);
    nodes_.resize(outputs);
    for (uint32_t k = 0; k < outputs; ++k) {
      nodes_[k].resize(count);
      // The caller's arrays run by node, the copy by output, so each output can be cut into slices
      // separately.
      for (size_t n = 0; n < count; ++n) nodes_[k][n] = nodeValues[n][k];
    }
    upper_.assign(outputs, 0.0);
    lower_.assign(outputs, 0.0);
    const size_t sliceCount = count / gridSizes[3];
    std::vector<std::vector<double>> scratch(outputs, std::vector<double>(sliceCount));
    std::vector<const double*> scratchRows(outputs);
    for (uint32_t k = 0; k < outputs; ++k) scratchRows[k] = scratch[k].data();
    if (mode == kInterpTetrahedral) {
      tetra_.resize(gridSizes[3]);
    } else {
      trilinear_.resize(gridSizes[3]);
    }
    const double* sliceGrid[3] = {gridValues[0], gridValues[1], gridValues[2]};
    for (uint32_t p = 0; p < gridSizes[3]; ++p) {
      for (uint32_t k = 0; k < outputs; ++k) {
        size_t m = 0;
        for (uint32_t i2 = 0; i2 < gridSizes[2]; ++i2) {
          for (uint32_t i1 = 0; i1 < gridSizes[1]; ++i1) {
            for (uint32_t i0 = 0; i0 < gridSizes[0]; ++i0) {
              // The slice is always written with i0 fastest, whatever the node order of the table,
              // because the slices number their nodes that way.
              scratch[k][m++] = nodes_[k][static_cast<size_t>(NodeIndex(i0, i1, i2, p))];
            }
          }
        }
      }
      CGridSlice& slice = mode == kInterpTetrahedral ? static_cast<CGridSlice&>(tetra_[p]) : trilinear_[p];
      // The slice copies the scratch values, which lets the next grid value of the fourth input
      // reuse them.
      if (slice.Setup(outputs, gridSizes, sliceGrid, scratchRows.data()) != 0) return 1;
    }
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}

void CTableInterpolator::Evaluate(const double* point, double* out) {
  if (point == nullptr || out == nullptr || (tetra_.empty() && trilinear_.empty()) || sizes_.size() != 4 ||
      grid_.size() != 4) {
    return;
  }
  const uint32_t upper = UpperIndex(grid_[3].data(), sizes_[3], point[3]);
  const uint32_t lower = upper - 1;
  if (!tetra_.empty()) {
    // A set-up that failed part way leaves slices that were never filled.
    if (tetra_[lower].Empty() || tetra_[upper].Empty()) return;
    tetra_[lower].Evaluate(point, lower_.data());
    tetra_[upper].Evaluate(point, upper_.data());
  } else if (trilinear_[lower].Evaluate(point, lower_.data()) != 0 ||
             trilinear_[upper].Evaluate(point, upper_.data()) != 0) {
    return;
  }
  // A fourth coordinate outside the grid is extrapolated from the two end slices, so results can
  // leave the range of the table's values.
  const double abscissas[2] = {grid_[3][lower], grid_[3][upper]};
  for (uint32_t k = 0; k < outputs_; ++k) {
    const double ordinates[2] = {lower_[k], upper_[k]};
    LerpSegment(point[3], abscissas, ordinates, &out[k]);
  }
}

// With both slice lists empty, Evaluate returns without touching its output until the next Setup.
void CTableInterpolator::Release() {
  nodes_ = {};
  grid_ = {};
  upper_ = {};
  lower_ = {};
  tetra_ = {};
  trilinear_ = {};
  sizes_ = {};
  outputs_ = 0;
}

// Gives -1 for an index outside the grid. With nine points per input, (1, 0, 0, 2) is node 2 * 729
// + 1 = 1459 when the first input runs fastest and 729 + 2 = 731 otherwise.
int32_t CTableInterpolator::NodeIndex(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) const {
  if (sizes_.size() != 4 || i0 >= sizes_[0] || i1 >= sizes_[1] || i2 >= sizes_[2] || i3 >= sizes_[3]) return -1;
  size_t n = 0;
  if (nodeOrder_ == kNodesFirstFastest) {
    n = ((static_cast<size_t>(sizes_[2]) * i3 + i2) * sizes_[1] + i1) * sizes_[0] + i0;
  } else {
    n = ((static_cast<size_t>(sizes_[1]) * i0 + i1) * sizes_[2] + i2) * sizes_[3] + i3;
  }
  return static_cast<int32_t>(n);
}

}  // namespace vorn::colour
