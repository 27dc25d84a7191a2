/*
 * Multiplies a batch of three-channel pixels by a 3x3 matrix or by one factor per channel, leaving
 * int32 lanes. Each operation has a scalar loop and an AVX2 loop; the dispatching entry points
 * choose by one flag, the plain ones go straight to the scalar loop. Order of additions, rounding
 * and clamps must change in both loops together, or results would depend on the processor.
 */
#include "halftone/colour/tables/direct_lanes.h"

#include <immintrin.h>

#include "halftone/colour/kernels/wide_rows.h"

namespace vorn::colour {

namespace {

// The plain rows: per pixel, the sum starts at 0 and takes the columns in
// order, as MatrixStepRow does.
namespace plain {

// out must not be the same record as in: row 0 is written before rows 1 and 2 read the inputs.
// ScaleLanes has no such limit, as channel k reads and writes channel k alone.
void MatrixLanes(double scale, const double* const* rows, const CMM_DIRECT_LANES& in, int32_t n,
                 CMM_DIRECT_LANES* out) {
  for (int32_t r = 0; r < 3; ++r) {
    const double m0 = rows[r][0], m1 = rows[r][1], m2 = rows[r][2];
    int32_t* to = out->v[r];
    for (int32_t q = 0; q < n; ++q) {
      double sum = 0;
      sum += in.v[0][q] * m0;
      sum += in.v[1][q] * m1;
      sum += in.v[2][q] * m2;
      to[q] = TruncateLaneToI32(scale * sum + 0.5);
    }
  }
}

void ScaleLanes(const double* factors, const CMM_DIRECT_LANES& in, int32_t n, CMM_DIRECT_LANES* out) {
  for (int32_t k = 0; k < 3; ++k) {
    const double f = factors[k];
    for (int32_t q = 0; q < n; ++q) out->v[k][q] = TruncateLaneToI32(f * in.v[k][q]);
  }
}

}  // namespace plain

// The AVX2 rows: four pixels at a time with the same operations in the
// same order (no fused multiply-add), the truncation as in
// TruncateLaneToI32. The lanes past n up to the next four are computed from
// whatever they hold and are not read.
VORN_WIDE_ROWS_BEGIN
namespace wide {

inline __m128i Truncate(__m256d v) {
  // Comparing v with itself clears the mask of a NaN lane, so it becomes 0. The clamps must come
  // before the conversion, which would turn 3e9 into INT32_MIN instead of INT32_MAX.
  const __m256d ordered = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
  const __m256d low = _mm256_max_pd(ordered, _mm256_set1_pd(-2147483648.0));
  return _mm256_cvttpd_epi32(_mm256_min_pd(low, _mm256_set1_pd(2147483647.0)));
}

inline __m256d Lanes(const int32_t* v) {
  // The aligned load holds because v is 32-byte aligned, a channel takes 256 bytes and q moves in
  // fours.
  return _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(v)));
}

void MatrixLanes(double scale, const double* const* rows, const CMM_DIRECT_LANES& in, int32_t n,
                 CMM_DIRECT_LANES* out) {
  const __m256d factor = _mm256_set1_pd(scale), half = _mm256_set1_pd(0.5);
  for (int32_t r = 0; r < 3; ++r) {
    const __m256d m0 = _mm256_set1_pd(rows[r][0]), m1 = _mm256_set1_pd(rows[r][1]), m2 = _mm256_set1_pd(rows[r][2]);
    // With n = 6 this writes lanes 0 to 7; kDirectLanes is a multiple of four, so n up to 64 stays
    // inside the row.
    for (int32_t q = 0; q < n; q += 4) {
      __m256d sum = _mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(Lanes(in.v[0] + q), m0));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(Lanes(in.v[1] + q), m1));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(Lanes(in.v[2] + q), m2));
      const __m256d v = _mm256_add_pd(_mm256_mul_pd(factor, sum), half);
      _mm_store_si128(reinterpret_cast<__m128i*>(out->v[r] + q), Truncate(v));
    }
  }
}

void ScaleLanes(const double* factors, const CMM_DIRECT_LANES& in, int32_t n, CMM_DIRECT_LANES* out) {
  for (int32_t k = 0; k < 3; ++k) {
    const __m256d f = _mm256_set1_pd(factors[k]);
    for (int32_t q = 0; q < n; q += 4) {
      _mm_store_si128(reinterpret_cast<__m128i*>(out->v[k] + q), Truncate(_mm256_mul_pd(f, Lanes(in.v[k] + q))));
    }
  }
}

}  // namespace wide
VORN_WIDE_ROWS_END

const bool kWideLanes = __builtin_cpu_supports("avx2");

}  // namespace

// A call made during static initialisation may still see kWideLanes as false; it then takes the
// scalar loop and gets the same values.
void CmmMatrixLanes(double scale, const double* const* rows, const CMM_DIRECT_LANES& in, int32_t n,
                    CMM_DIRECT_LANES* out) {
  if (kWideLanes) {
    wide::MatrixLanes(scale, rows, in, n, out);
  } else {
    plain::MatrixLanes(scale, rows, in, n, out);
  }
}

void CmmScaleLanes(const double* factors, const CMM_DIRECT_LANES& in, int32_t n, CMM_DIRECT_LANES* out) {
  if (kWideLanes) {
    wide::ScaleLanes(factors, in, n, out);
  } else {
    plain::ScaleLanes(factors, in, n, out);
  }
}

void CmmPlainMatrixLanes(double scale, const double* const* rows, const CMM_DIRECT_LANES& in, int32_t n,
                         CMM_DIRECT_LANES* out) {
  plain::MatrixLanes(scale, rows, in, n, out);
}

void CmmPlainScaleLanes(const double* factors, const CMM_DIRECT_LANES& in, int32_t n, CMM_DIRECT_LANES* out) {
  plain::ScaleLanes(factors, in, n, out);
}

}  // namespace vorn::colour
