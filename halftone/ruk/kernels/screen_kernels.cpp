// The one instantiation of the first generation's screen dither kernels.
#include "halftone/ruk/kernels/screen_kernels.h"

namespace vorn::ht {

template void dither::ScreenKernel<dither::FirstGenScreen, 2, uint8_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 1, uint8_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 2, uint16_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 1, uint16_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 2, uint8_t, false>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 1, uint8_t, false>(
    VORN_SCREEN_KERNEL_PARAMS);

}  // namespace vorn::ht
