// The one instantiation of the second generation's CMYK blank-pixel
// replicate, block and attribute members with 8-bit output.
#include "halftone/ruk_dvn/kernels/cmyk_sep_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_CMYK_BLANK(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
