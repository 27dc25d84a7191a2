// The one instantiation of the first generation's CMYK threshold replicate,
// block, halve and attribute members.
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"

namespace vorn::ht {

// One ink count N gives four explicit instantiations. The attribute member has no role template of
// its own: it is Block again, over the direct-ink policy.
#define VORN_CMYK_THRESHOLD_INSTANCES(N)                                                    \
  template uint32_t sep::Replicate<sep::CmykFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS); \
  template uint32_t sep::Block<sep::CmykFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Halve<sep::CmykFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Block<sep::CmykFirstGenThresholdDirectInk<N>>(VORN_SEP_KERNEL_PARAMS);

// These counts are written out by hand, not expanded from VORN_RUK_SEP_CMYK_THRESHOLD, so a change
// to that table's 4..12 range must be repeated here.
VORN_CMYK_THRESHOLD_INSTANCES(4)
VORN_CMYK_THRESHOLD_INSTANCES(5)
VORN_CMYK_THRESHOLD_INSTANCES(6)
VORN_CMYK_THRESHOLD_INSTANCES(7)
VORN_CMYK_THRESHOLD_INSTANCES(8)
VORN_CMYK_THRESHOLD_INSTANCES(9)
VORN_CMYK_THRESHOLD_INSTANCES(10)
VORN_CMYK_THRESHOLD_INSTANCES(11)
VORN_CMYK_THRESHOLD_INSTANCES(12)

#undef VORN_CMYK_THRESHOLD_INSTANCES

}  // namespace vorn::ht
