// The one instantiation of the first generation's CMYK blank threshold
// replicate, block and attribute members.
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"

namespace vorn::ht {

VORN_RUK_SEP_CMYK_BLANK_THRESHOLD(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
