/*
 * Answers the geometric questions of a backward table search: which eight triples bound a cell,
 * and whether a target lies in a tetrahedron built from them. The gathering functions and
 * CellCornerInputs number corners by the same bits, so corner c of the output triples and corner c
 * of the inks belong to one node. PointInTetrahedron compares volumes: the four sub-volumes a
 * point spans with the faces add up to the whole volume when it is inside and to more when it is
 * outside. No state is kept between calls.
 */
#include "halftone/colour/tables/cell_geometry.h"

#include <cmath>
#include <cstdlib>

namespace vorn::colour {

namespace {

struct Vec {
  double x, y, z;
};

Vec Minus(const CMM_TRIPLE& a, const CMM_TRIPLE& b) {
  return {double(a.v[0]) - b.v[0], double(a.v[1]) - b.v[1], double(a.v[2]) - b.v[2]};
}

double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Distance of q from the plane through a, b, c; 0 when the three points do
// not span a plane.
double FaceDistance(const CMM_TRIPLE& a, const CMM_TRIPLE& b, const CMM_TRIPLE& c, const CMM_TRIPLE& q) {
  const Vec u = Minus(b, a);
  const Vec w = Minus(c, a);
  // The factor 1/65536 keeps the products in Dot small and cancels when the result is divided by
  // length, so the distance comes out in unscaled coordinate units.
  const Vec n{(u.y * w.z - u.z * w.y) / 65536.0, (u.z * w.x - u.x * w.z) / 65536.0,
              (u.x * w.y - u.y * w.x) / 65536.0};
  const double length = std::sqrt(Dot(n, n));
  if (length == 0.0) return 0.0;
  return std::fabs(Dot(n, Minus(a, q))) / length;
}

double ScaledSquare(const CMM_TRIPLE& a, const CMM_TRIPLE& b) {
  const Vec d = Minus(a, b);
  return Dot(d, d) / 65536.0;
}

// Four times the area of a triangle from its squared sides a and b, which
// meet at one vertex, and c opposite. Rounding can take the radicand of a
// degenerate triangle just below 0, which counts as no area.
double FaceArea4(double a, double b, double c) {
  // A right triangle with a = b = 1 and c = 2 gives s = 0 and r = 4, so the result 2 is four times
  // the area 0.5.
  const double s = a + b - c;
  const double r = 4.0 * a * b - s * s;
  return r > 0.0 ? std::sqrt(r) : 0.0;
}

uint64_t TruncateToU64(double v) {
  // The negated test also sends NaN to 0; together with the upper bound it keeps the cast within
  // the range where it is defined.
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

bool SameTriple(const CMM_TRIPLE& a, const CMM_TRIPLE& b) {
  int64_t d = 0;
  for (int c = 0; c < 3; ++c) d += std::llabs(int64_t{a.v[c]} - b.v[c]);
  return d == 0;
}

bool AllDistinct(const CMM_TRIPLE* t, int n) {
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (SameTriple(t[a], t[b])) return false;
  return true;
}

}  // namespace

void GatherCellCorners5(int32_t i, int32_t j, int32_t k, const CMM_TRIPLE* const* rows, CMM_TRIPLE* corners) {
  for (int c = 0; c < kCellCorners; ++c)
    corners[c] = rows[(i + (c & 1)) * 5 + j + ((c >> 1) & 1)][k + ((c >> 2) & 1)];
}

void GatherCellCorners3(int32_t i, int32_t j, int32_t k, const CMM_TRIPLE* block, CMM_TRIPLE* corners) {
  for (int c = 0; c < kCellCorners; ++c)
    corners[c] = block[((i + (c & 1)) * 3 + j + ((c >> 1) & 1)) * 3 + k + ((c >> 2) & 1)];
}

void CellCornerInputs(int32_t g, int32_t i, int32_t j, int32_t k, CMM_TRIPLE* corners) {
  auto input = [g](int32_t n) -> int32_t {
    if (g == 9) return n << 13;
    if (g == 17) return n << 12;
    // For g = 5 the nodes become 0, 16384, 32768, 49151 and 65535. The shifted grids above end at
    // 65536 instead (8 << 13), so users of those corners must cap them at 65535 themselves.
    return static_cast<int32_t>(n * 65535.0 / (g - 1) + 0.5);
  };
  for (int c = 0; c < kCellCorners; ++c)
    corners[c] = {{input(i + (c & 1)), input(j + ((c >> 1) & 1)), input(k + ((c >> 2) & 1))}};
}

int32_t CornersDistinct8(const CMM_TRIPLE* corners) { return AllDistinct(corners, kCellCorners) ? 1 : 0; }

int32_t CornersDistinct4(CMM_TRIPLE p0, CMM_TRIPLE p1, CMM_TRIPLE p2, CMM_TRIPLE p3) {
  const CMM_TRIPLE t[4] = {p0, p1, p2, p3};
  return AllDistinct(t, 4) ? 1 : 0;
}

int32_t PointInTetrahedron(CMM_TRIPLE p, CMM_TRIPLE p0, CMM_TRIPLE p1, CMM_TRIPLE p2, CMM_TRIPLE p3,
                           CMM_CONTAINMENT* result) {
  const double h = FaceDistance(p0, p1, p2, p3);
  const double d3 = FaceDistance(p0, p1, p2, p);
  const double d2 = FaceDistance(p0, p1, p3, p);
  const double d1 = FaceDistance(p0, p2, p3, p);
  const double d0 = FaceDistance(p1, p2, p3, p);
  const double e01 = ScaledSquare(p0, p1), e02 = ScaledSquare(p0, p2), e03 = ScaledSquare(p0, p3);
  const double e12 = ScaledSquare(p1, p2), e13 = ScaledSquare(p1, p3), e23 = ScaledSquare(p2, p3);
  const double f012 = FaceArea4(e02, e01, e12);
  const double f013 = FaceArea4(e03, e01, e13);
  const double f023 = FaceArea4(e02, e03, e23);
  const double f123 = FaceArea4(e12, e13, e23);
  result->weights[3] = TruncateToU64(f012 * d3);
  result->weights[2] = TruncateToU64(f013 * d2);
  result->weights[1] = TruncateToU64(f023 * d1);
  result->weights[0] = TruncateToU64(f123 * d0);
  // The added 1.0 offsets rounding in the distances and areas, so a point on a face is less likely
  // to be rejected.
  result->volume = TruncateToU64(f012 * h + 1.0);
  uint64_t sum = 0;
  for (uint64_t w : result->weights) sum += w;
  // A sum of 0 carries no position, so it is replaced by a value above volume, which makes the
  // test below fail.
  result->sum = sum == 0 ? result->volume + 1 : sum;
  return result->sum <= result->volume && CornersDistinct4(p0, p1, p2, p3) == 1 ? 1 : 0;
}

}  // namespace vorn::colour
