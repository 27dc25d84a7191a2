// The one instantiation of the second generation's CMYK replicate, block
// and halve members with 16-bit output.
#include "halftone/ruk_dvn/kernels/cmyk16/cmyk16_sep_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_CMYK16_PLAIN(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
