// The one instantiation of the first generation's CMYK replicate, block,
// halve and attribute members, plain and blank-pixel.
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"

namespace vorn::ht {

VORN_RUK_SEP_CMYK_PLAIN(VORN_SEP_INSTANTIATE_TABLE)

}  // namespace vorn::ht
