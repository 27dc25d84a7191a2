// The one instantiation of the first generation's RGB replicate, block,
// halve and attribute members.
#include "halftone/ruk/kernels/rgb_sep_kernels.h"

namespace vorn::ht {

#define VORN_RGB_SEP_INSTANCES(N)                                               \
  template uint32_t sep::Replicate<sep::RgbFirstGen<N>>(VORN_SEP_KERNEL_PARAMS); \
  template uint32_t sep::Block<sep::RgbFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Halve<sep::RgbFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  template uint32_t sep::Block<sep::RgbFirstGenDirectInk<N>>(VORN_SEP_KERNEL_PARAMS);

VORN_RGB_SEP_INSTANCES(1)
VORN_RGB_SEP_INSTANCES(4)
VORN_RGB_SEP_INSTANCES(5)
VORN_RGB_SEP_INSTANCES(6)
VORN_RGB_SEP_INSTANCES(7)
VORN_RGB_SEP_INSTANCES(8)
VORN_RGB_SEP_INSTANCES(9)
VORN_RGB_SEP_INSTANCES(10)
VORN_RGB_SEP_INSTANCES(11)
VORN_RGB_SEP_INSTANCES(12)
VORN_RGB_SEP_INSTANCES(16)

}  // namespace vorn::ht
