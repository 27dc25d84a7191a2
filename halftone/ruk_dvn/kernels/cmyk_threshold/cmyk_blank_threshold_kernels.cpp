// The one instantiation of the second generation's CMYK blank threshold
// replicate and block members with 8-bit output.
#include "halftone/ruk_dvn/kernels/cmyk_threshold/cmyk_threshold_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_CMYK_BLANK_THRESHOLD(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
