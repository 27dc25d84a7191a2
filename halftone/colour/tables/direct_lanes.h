// The matrix and scale steps of a prepared direct chain over a batch of
// pixels of three channels, kept channel by channel so that the pixels run
// side by side in vector registers. Each pixel gets exactly the operations
// of MatrixStepRow and ScaleValue in the same order; the rows are built for
// the baseline machine and for AVX2 (chosen when the library loads), and
// both give the same values.
#ifndef VORN_HALFTONE_COLOUR_TABLES_DIRECT_LANES_H
#define VORN_HALFTONE_COLOUR_TABLES_DIRECT_LANES_H

#include <cstdint>

namespace vorn::colour {

inline constexpr int32_t kDirectLanes = 64;

// Channel k of pixel q at v[k][q].
struct CMM_DIRECT_LANES {
  alignas(32) int32_t v[3][kDirectLanes];
};

// The lanes must be initialised in full: the rows may compute lanes up to
// the next multiple of four past n, whose outputs are not to be read.
// out.v[r][q] = MatrixStepRow(scale, rows[r], 3, {in.v[0][q], in.v[1][q], in.v[2][q]}) for the first n
// pixels (n at most kDirectLanes).
void CmmMatrixLanes(double scale, const double* const* rows, const CMM_DIRECT_LANES& in, int32_t n,
                    CMM_DIRECT_LANES* out);
// out.v[k][q] = ScaleValue(factors[k], in.v[k][q]).
void CmmScaleLanes(const double* factors, const CMM_DIRECT_LANES& in, int32_t n, CMM_DIRECT_LANES* out);

// The same on the baseline machine's instructions, whatever the processor.
void CmmPlainMatrixLanes(double scale, const double* const* rows, const CMM_DIRECT_LANES& in, int32_t n,
                         CMM_DIRECT_LANES* out);
void CmmPlainScaleLanes(const double* factors, const CMM_DIRECT_LANES& in, int32_t n, CMM_DIRECT_LANES* out);

// TruncateToI32 written as clamps that vectorise: NaN gives 0, values at
// or beyond either end of int32_t its end, others truncated toward 0.
inline int32_t TruncateLaneToI32(double v) {
  const double w = v == v ? v : 0.0;
  const double low = w < -2147483648.0 ? -2147483648.0 : w;
  return static_cast<int32_t>(low > 2147483647.0 ? 2147483647.0 : low);
}

}  // namespace vorn::colour

#endif
