// The one instantiation of the second generation's RGB extra-ink replicate
// and block members.
#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"

namespace vorn::ht {

VORN_DVN_SEP_RGB_EXTRA_INK(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
