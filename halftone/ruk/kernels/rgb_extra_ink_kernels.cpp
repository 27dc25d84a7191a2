// The one instantiation of the first generation's RGB extra-ink replicate
// and block members.
#include "halftone/ruk/kernels/rgb_sep_kernels.h"

namespace vorn::ht {

VORN_RUK_SEP_RGB_EXTRA_INK(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
