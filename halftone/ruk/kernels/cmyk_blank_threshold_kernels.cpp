// The one instantiation of the first generation's CMYK blank threshold
// replicate, block and attribute members.
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"

namespace vorn::ht {

#define VORN_CMYK_BLANK_THRESHOLD_INSTANCES(N)                                                   \
  template uint32_t sep::Replicate<sep::CmykFirstGenBlankThreshold<N>>(VORN_SEP_KERNEL_PARAMS); \
  template uint32_t sep::Block<sep::CmykFirstGenBlankThreshold<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Block<sep::CmykFirstGenBlankThresholdDirectInk<N>>(                    \
      VORN_SEP_KERNEL_PARAMS);

VORN_CMYK_BLANK_THRESHOLD_INSTANCES(4)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(5)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(6)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(7)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(8)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(9)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(10)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(11)
VORN_CMYK_BLANK_THRESHOLD_INSTANCES(12)

#undef VORN_CMYK_BLANK_THRESHOLD_INSTANCES

}  // namespace vorn::ht
