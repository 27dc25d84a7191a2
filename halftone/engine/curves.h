// The curve format of the separation kernels of both engine generations: 257
// entries on a scale where 32 units make one output step; entry i is the
// curve's value at input i x 256 (input in 8.8 fixed point, 0..0xFFFF) and
// entry 256 closes the last segment. A lookup interpolates linearly between
// two entries, which must not decrease between them.
#ifndef VORN_HALFTONE_ENGINE_CURVES_H
#define VORN_HALFTONE_ENGINE_CURVES_H

#include <cstdint>

namespace vorn::ht {

inline constexpr int kCurveEntries = 257;

// i = x >> 8, f = x & 255: (((curve[i+1] - curve[i]) x f >> 8) + curve[i] +
// 16) >> 5, in unsigned 32-bit arithmetic. No checks: x must lie in
// 0..0xFFFF and the curve hold 257 entries. It runs once per ink and pixel.
inline uint32_t LookupCurve(const uint32_t* curve, uint32_t x) {
  const uint32_t i = x >> 8;
  const uint32_t f = x & 255u;
  return ((((curve[i + 1] - curve[i]) * f) >> 8) + curve[i] + 16u) >> 5;
}

// The inverse of the tone curve ToneTableValue(a, b, u) on u = 0..8160:
// curve[k] is the smallest u, not below curve[k - 1], whose tone value
// reaches min(k x 256, tone value at 8160); curve[256] = curve[255]. 0, or 1
// for a NULL curve or when a target cannot be reached within u <= 8160 (the
// entries already written stay).
int32_t BuildInverseCurve(uint32_t* curve, int32_t a, int32_t b);

}  // namespace vorn::ht

#endif
