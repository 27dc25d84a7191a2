// The tables of the CMYK family with 16-bit output. Column A holds the
// replicate kernel, B the block kernel, C the halve kernel; the attribute
// table holds its attribute kernel in A and B and the do-nothing kernel in
// C. The rows and cells come from the table lines of cmyk16_sep_kernels.h.
#include "halftone/ruk_dvn/kernels/cmyk16/cmyk16_sep_kernels.h"

namespace vorn::ht::dvn {

VORN_DVN_SEP_CMYK16_TABLES(VORN_SEP_DEFINE_TABLE)

}  // namespace vorn::ht::dvn
