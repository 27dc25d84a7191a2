// The one instantiation of the first generation's RGB threshold replicate,
// block, halve and attribute members.
#include "halftone/ruk/kernels/rgb_sep_kernels.h"

namespace vorn::ht {

// Block is instantiated twice because the attribute member is the same role over the direct-ink
// policy. The last line carries its own semicolon, so a use takes none.
#define VORN_RGB_THRESHOLD_INSTANCES(N)                                                     \
  template uint32_t sep::Replicate<sep::RgbFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS); \
  template uint32_t sep::Block<sep::RgbFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Halve<sep::RgbFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Block<sep::RgbFirstGenThresholdDirectInk<N>>(VORN_SEP_KERNEL_PARAMS);

// The threshold step reads and may replace inks 0 and 2, so a count below three would lack one.
VORN_RGB_THRESHOLD_INSTANCES(4)
VORN_RGB_THRESHOLD_INSTANCES(5)
VORN_RGB_THRESHOLD_INSTANCES(6)
VORN_RGB_THRESHOLD_INSTANCES(7)
VORN_RGB_THRESHOLD_INSTANCES(8)
VORN_RGB_THRESHOLD_INSTANCES(9)
VORN_RGB_THRESHOLD_INSTANCES(10)
VORN_RGB_THRESHOLD_INSTANCES(11)
VORN_RGB_THRESHOLD_INSTANCES(12)

}  // namespace vorn::ht
