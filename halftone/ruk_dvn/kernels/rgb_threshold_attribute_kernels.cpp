// The one instantiation of the second generation's RGB threshold attribute
// members with 8-bit output.
#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_RGB_THRESHOLD_ATTRIBUTE(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
