// The one instantiation of the first generation's CMYK replicate, block,
// halve and attribute members, plain and blank-pixel.
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"

namespace vorn::ht {

#define VORN_CMYK_SEP_INSTANCES(N)                                                \
  template uint32_t sep::Replicate<sep::CmykFirstGen<N>>(VORN_SEP_KERNEL_PARAMS); \
  template uint32_t sep::Block<sep::CmykFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Halve<sep::CmykFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Block<sep::CmykFirstGenDirectInk<N>>(VORN_SEP_KERNEL_PARAMS);
#define VORN_CMYK_BLANK_SEP_INSTANCES(N)                                               \
  template uint32_t sep::Replicate<sep::CmykBlankFirstGen<N>>(VORN_SEP_KERNEL_PARAMS); \
  template uint32_t sep::Block<sep::CmykBlankFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Block<sep::CmykBlankFirstGenDirectInk<N>>(VORN_SEP_KERNEL_PARAMS);
#define VORN_CMYK_SEP_BOTH(N) VORN_CMYK_SEP_INSTANCES(N) VORN_CMYK_BLANK_SEP_INSTANCES(N)

VORN_CMYK_SEP_BOTH(4)
VORN_CMYK_SEP_BOTH(5)
VORN_CMYK_SEP_BOTH(6)
VORN_CMYK_SEP_BOTH(7)
VORN_CMYK_SEP_BOTH(8)
VORN_CMYK_SEP_BOTH(9)
VORN_CMYK_SEP_BOTH(10)
VORN_CMYK_SEP_BOTH(11)
VORN_CMYK_SEP_BOTH(12)
VORN_CMYK_SEP_INSTANCES(16)

}  // namespace vorn::ht
