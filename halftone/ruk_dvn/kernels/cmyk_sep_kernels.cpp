// The one instantiation of the second generation's CMYK replicate, block and
// halve members with 8-bit output.
#include "halftone/ruk_dvn/kernels/cmyk_sep_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_CMYK_PLAIN(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
