// The first generation's screen dither kernels: the DITHER_KERNEL
// signature, the screen access of its SCREEN records (16-bit entries packed
// two a word, low half first, rows of rowLength entries that continue into
// the tile to the right) with the ink's phase, and the six members, each an
// instance of the shared ordered-dither kernel (dither_roles.h). They are
// instantiated once, in screen_kernels.cpp.
#ifndef VORN_HALFTONE_RUK_KERNELS_SCREEN_KERNELS_H
#define VORN_HALFTONE_RUK_KERNELS_SCREEN_KERNELS_H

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
// kernels of both tables.
VORN_SCREEN_KERNEL(ScreenKernel2Bit, 2, uint8_t, true)
VORN_SCREEN_KERNEL(ScreenKernel1Bit, 1, uint8_t, true)
VORN_SCREEN_KERNEL(ScreenKernel2Bit16, 2, uint16_t, true)
VORN_SCREEN_KERNEL(ScreenKernel1Bit16, 1, uint16_t, true)
// Every group looked up: the 8-bit kernels of DitherKernelTableGrey.
VORN_SCREEN_KERNEL(ScreenKernel2BitGrey, 2, uint8_t, false)
VORN_SCREEN_KERNEL(ScreenKernel1BitGrey, 1, uint8_t, false)

#undef VORN_SCREEN_KERNEL

}  // namespace vorn::ht

#endif
