// The one instantiation of the first generation's RGB replicate, block,
// halve and attribute members.
#include "halftone/ruk/kernels/rgb_sep_kernels.h"

namespace vorn::ht {

VORN_RUK_SEP_RGB_PLAIN(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
