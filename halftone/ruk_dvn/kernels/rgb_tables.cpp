// The tables of the RGB families with 8-bit output: plain, attribute,
// extra-ink and threshold. Column A holds the replicate kernel, B the block
// kernel, C the halve kernel; the attribute tables hold their attribute
// kernel in A and B and the do-nothing kernel in C. The rows and cells come
// from the table lines of rgb_sep_kernels.h; the threshold tables' 1-ink
// rows have NULL cells (the family has no 1-ink members).
#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"

namespace vorn::ht::dvn {

uint32_t SkipSepKernel(const SEP_LUT* const*, const void*, BAND_BUFFER*, uint32_t, int32_t,
                       int32_t, int32_t, const uint8_t***, const uint8_t**, int32_t, int32_t,
                       int32_t) {
  return 0;
}

VORN_DVN_SEP_RGB_TABLES(VORN_SEP_DEFINE_TABLE)

}  // namespace vorn::ht::dvn
