// The one instantiation of the second generation's CMYK attribute members
// with 16-bit output.
#include "halftone/ruk_dvn/kernels/cmyk16/cmyk16_sep_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_CMYK16_ATTRIBUTE(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
