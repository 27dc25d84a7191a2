// The one instantiation of the first generation's diffusion dither kernels.
#include "halftone/ruk/kernels/diffusion_kernels.h"

namespace vorn::ht {

#define VORN_DIFFUSION_INSTANTIATE(Name, Bits, Set, Bank)                                  \
  template void                                                                            \
  dither::DiffusionKernel<dither::FirstGenScreen, Bits, Set, dither::DiffusionBank##Bank>( \
      VORN_DIFFUSION_KERNEL_PARAMS);

VORN_DIFFUSION_MEMBERS(VORN_DIFFUSION_INSTANTIATE)

#undef VORN_DIFFUSION_INSTANTIATE

}  // namespace vorn::ht
