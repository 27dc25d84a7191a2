// The one instantiation of the second generation's RGB replicate, block and
// halve members with 16-bit output.
#include "halftone/ruk_dvn/kernels/rgb16_sep_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_RGB16_PLAIN(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
