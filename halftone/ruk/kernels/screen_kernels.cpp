// The one instantiation of the first generation's screen dither kernels.
#include "halftone/ruk/kernels/screen_kernels.h"

namespace vorn::ht {

// The header declares these instances extern and takes their addresses, so units that include it
// rely on the definitions here; a missing one fails at link time.
template void dither::ScreenKernel<dither::FirstGenScreen, 2, uint8_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 1, uint8_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 2, uint16_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 1, uint16_t, true>(
    VORN_SCREEN_KERNEL_PARAMS);
// With the last argument false, groups of zero samples are looked up too instead of being skipped.
template void dither::ScreenKernel<dither::FirstGenScreen, 2, uint8_t, false>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 1, uint8_t, false>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 2, uint16_t, false>(
    VORN_SCREEN_KERNEL_PARAMS);
template void dither::ScreenKernel<dither::FirstGenScreen, 1, uint16_t, false>(
    VORN_SCREEN_KERNEL_PARAMS);

// PlannedDitherRowOf puts these three addresses in one row, so they are instantiated together for
// the same bits and sample type. No skip argument is needed, as a zero sample exceeds no bound.
#define VORN_SCREEN_KERNEL_PLANNED(Bits, Sample)                                       \
  template void dither::PlannedScreenKernel<dither::FirstGenScreen, Bits, Sample>(     \
      VORN_SCREEN_KERNEL_PLANNED_PARAMS);                                              \
  template bool dither::BuildCellPlan<Bits, Sample>(VORN_SCREEN_KERNEL_PLAN_PARAMS);   \
  template size_t dither::CellPlanBytes<Bits, Sample>(int32_t, int32_t);

// These are the four pairs PlannedDitherRow can return: bits 1 with wide true, for example, gives
// the 1-bit uint16_t row.
VORN_SCREEN_KERNEL_PLANNED(2, uint8_t)
VORN_SCREEN_KERNEL_PLANNED(1, uint8_t)
VORN_SCREEN_KERNEL_PLANNED(2, uint16_t)
VORN_SCREEN_KERNEL_PLANNED(1, uint16_t)

#undef VORN_SCREEN_KERNEL_PLANNED

}  // namespace vorn::ht
