// The one instantiation of the second generation's CMYK threshold and blank
// threshold attribute members with 8-bit output.
#include "halftone/ruk_dvn/kernels/cmyk_threshold/cmyk_threshold_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_CMYK_THRESHOLD_ATTRIBUTE(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
