#include "halftone/colour/tables/direct_lanes.h"

#include "halftone/colour/kernels/wide_rows.h"

namespace vorn::colour {

namespace {

// One body for both machines. The sum starts at 0 and takes the columns in
// order, as MatrixStepRow does.
#define VORN_DIRECT_LANES_BODY                                                                         \
  void MatrixLanes(double scale, const double* const* rows, const CMM_DIRECT_LANES& in, int32_t n,    \
                   CMM_DIRECT_LANES* out) {                                                            \
    for (int32_t r = 0; r < 3; ++r) {                                                                  \
      const double m0 = rows[r][0], m1 = rows[r][1], m2 = rows[r][2];                                  \
      int32_t* to = out->v[r];                                                                         \
      for (int32_t q = 0; q < n; ++q) {                                                                \
        double sum = 0;                                                                                \
        sum += in.v[0][q] * m0;                                                                        \
        sum += in.v[1][q] * m1;                                                                        \
        sum += in.v[2][q] * m2;                                                                        \
        to[q] = TruncateLaneToI32(scale * sum + 0.5);                                                  \
      }                                                                                                \
    }                                                                                                  \
  }                                                                                                    \
  void ScaleLanes(const double* factors, const CMM_DIRECT_LANES& in, int32_t n, CMM_DIRECT_LANES* out) { \
    for (int32_t k = 0; k < 3; ++k) {                                                                  \
      const double f = factors[k];                                                                     \
      for (int32_t q = 0; q < n; ++q) out->v[k][q] = TruncateLaneToI32(f * in.v[k][q]);                \
    }                                                                                                  \
  }

namespace plain {
VORN_DIRECT_LANES_BODY
}  // namespace plain

VORN_WIDE_ROWS_BEGIN
namespace wide {
VORN_DIRECT_LANES_BODY
}  // namespace wide
VORN_WIDE_ROWS_END

#undef VORN_DIRECT_LANES_BODY

const bool kWideLanes = __builtin_cpu_supports("avx2");

}  // namespace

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
