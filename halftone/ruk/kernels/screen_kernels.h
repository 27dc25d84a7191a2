// The screen dither kernels of both generations: the DITHER_KERNEL
// signature, the screen access of the SCREEN records (16-bit entries packed
// two a word, low half first, rows of rowLength entries that continue into
// the tile to the right) with the ink's phase, and the eight members, each an
// instance of the shared ordered-dither kernel (dither_roles.h), with their
// prepared-cell forms. They are instantiated once, in screen_kernels.cpp.
#ifndef VORN_HALFTONE_RUK_KERNELS_SCREEN_KERNELS_H
#define VORN_HALFTONE_RUK_KERNELS_SCREEN_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/dither_roles.h"
#include "halftone/ruk/tables/screens.h"

namespace vorn::ht {

// out: the ink's packed output line; fill: passed on, not read; in: the
// ink's line of 8-bit (uint8_t) or 16-bit (uint16_t) samples, by pixel;
// attr: not read; levels: the class 0 and 1 level tables (only class 0 is
// read), one entry per sample value, three thresholds for 2-bit kernels and
// one for 1-bit kernels; screen, phase: the ink's screen and offset; the
// pixels first .. first + count - 1 of screen row y are dithered.
using DITHER_KERNEL = void (*)(uint8_t* out, uint32_t fill, const void* in, const uint8_t* attr,
                               const uint32_t* const* levels, const SCREEN* screen,
                               const SCREEN_PHASE* phase, int32_t first, int32_t count, int32_t y);

namespace dither {

struct FirstGenScreen {
  using Screen = SCREEN;
  using Origin = SCREEN_PHASE;
  static ScreenGeometry Geometry(const SCREEN* s, const SCREEN_PHASE* p) {
    return {reinterpret_cast<const uint8_t*>(s->thresholds),
            s->width,
            s->height,
            s->xShift,
            s->yShift,
            s->rowLength,
            p->x,
            p->y};
  }
};

}  // namespace dither

#define VORN_SCREEN_KERNEL_PARAMS                                                         \
  uint8_t*, uint32_t, const void*, const uint8_t*, const uint32_t* const*, const SCREEN*, \
      const SCREEN_PHASE*, int32_t, int32_t, int32_t

#define VORN_SCREEN_KERNEL(Name, Bits, Sample, Skip)                                     \
  extern template void dither::ScreenKernel<dither::FirstGenScreen, Bits, Sample, Skip>( \
      VORN_SCREEN_KERNEL_PARAMS);                                                        \
  inline constexpr DITHER_KERNEL Name =                                                  \
      &dither::ScreenKernel<dither::FirstGenScreen, Bits, Sample, Skip>;

// Zero groups skipped: the kernels of DitherKernelTable, and the 16-bit
// kernels of DitherKernelTableGrey.
VORN_SCREEN_KERNEL(ScreenKernel2Bit, 2, uint8_t, true)
VORN_SCREEN_KERNEL(ScreenKernel1Bit, 1, uint8_t, true)
VORN_SCREEN_KERNEL(ScreenKernel2Bit16, 2, uint16_t, true)
VORN_SCREEN_KERNEL(ScreenKernel1Bit16, 1, uint16_t, true)
// Every group looked up: the 8-bit kernels of DitherKernelTableGrey, and
// the kernels of both sample widths of the second generation's table for
// conversion kinds 4 and 6.
VORN_SCREEN_KERNEL(ScreenKernel2BitGrey, 2, uint8_t, false)
VORN_SCREEN_KERNEL(ScreenKernel1BitGrey, 1, uint8_t, false)
VORN_SCREEN_KERNEL(ScreenKernel2Bit16Grey, 2, uint16_t, false)
VORN_SCREEN_KERNEL(ScreenKernel1Bit16Grey, 1, uint16_t, false)

#undef VORN_SCREEN_KERNEL

// The prepared-cell forms (dither_roles.h): the kernel's arguments with the
// plan of its screen and class 0 level table in place of attr and levels;
// one per output bits and sample type, for zero groups skipped or not alike
// (a zero sample exceeds no bound).
using PLANNED_DITHER_KERNEL = void (*)(uint8_t* out, uint32_t fill, const void* in,
                                       const dither::CellPlan* plan, const SCREEN* screen,
                                       const SCREEN_PHASE* phase, int32_t first, int32_t count,
                                       int32_t y);
// BuildCellPlan and CellPlanBytes of the same output bits and sample type.
using CELL_PLAN_BUILDER = bool (*)(const dither::ScreenGeometry& g, const uint32_t* table,
                                   uint8_t* storage, size_t room, dither::CellPlan* plan);
using CELL_PLAN_SIZE = size_t (*)(int32_t width, int32_t height);

struct PLANNED_DITHER_ROW {
  PLANNED_DITHER_KERNEL kernel;
  CELL_PLAN_BUILDER build;
  CELL_PLAN_SIZE bytes;
};

#define VORN_SCREEN_KERNEL_PLANNED_PARAMS                                              \
  uint8_t*, uint32_t, const void*, const dither::CellPlan*, const SCREEN*,             \
      const SCREEN_PHASE*, int32_t, int32_t, int32_t
#define VORN_SCREEN_KERNEL_PLAN_PARAMS \
  const dither::ScreenGeometry&, const uint32_t*, uint8_t*, size_t, dither::CellPlan*

#define VORN_SCREEN_KERNEL_PLANNED(Bits, Sample)                                              \
  extern template void dither::PlannedScreenKernel<dither::FirstGenScreen, Bits, Sample>(     \
      VORN_SCREEN_KERNEL_PLANNED_PARAMS);                                                     \
  extern template bool dither::BuildCellPlan<Bits, Sample>(VORN_SCREEN_KERNEL_PLAN_PARAMS);   \
  extern template size_t dither::CellPlanBytes<Bits, Sample>(int32_t, int32_t);

VORN_SCREEN_KERNEL_PLANNED(2, uint8_t)
VORN_SCREEN_KERNEL_PLANNED(1, uint8_t)
VORN_SCREEN_KERNEL_PLANNED(2, uint16_t)
VORN_SCREEN_KERNEL_PLANNED(1, uint16_t)

#undef VORN_SCREEN_KERNEL_PLANNED

// The prepared-cell row for output bits 1 or 2 and 8-bit (wide false) or
// 16-bit samples.
template <int Bits, class Sample>
constexpr PLANNED_DITHER_ROW PlannedDitherRowOf() {
  return {&dither::PlannedScreenKernel<dither::FirstGenScreen, Bits, Sample>,
          &dither::BuildCellPlan<Bits, Sample>, &dither::CellPlanBytes<Bits, Sample>};
}
inline PLANNED_DITHER_ROW PlannedDitherRow(uint32_t bits, bool wide) {
  if (bits == 2) return wide ? PlannedDitherRowOf<2, uint16_t>() : PlannedDitherRowOf<2, uint8_t>();
  return wide ? PlannedDitherRowOf<1, uint16_t>() : PlannedDitherRowOf<1, uint8_t>();
}

}  // namespace vorn::ht

#endif
