// The diffusion dither kernels of both generations: the DIFFUSION_KERNEL
// signature and its twenty members, each an instance of the shared
// error-diffusion kernel (diffusion_roles.h) over the output bits, the level
// set and the filter bank (A square pixels of halftone type 6, B square
// pixels otherwise, C horizontal resolution twice the vertical, D four
// times, E vertical twice the horizontal). They are instantiated once, in
// diffusion_kernels.cpp.
#ifndef VORN_HALFTONE_RUK_KERNELS_DIFFUSION_KERNELS_H
#define VORN_HALFTONE_RUK_KERNELS_DIFFUSION_KERNELS_H

#include <cstdint>

#include "halftone/ruk/kernels/diffusion_roles.h"
#include "halftone/ruk/kernels/screen_kernels.h"

namespace vorn::ht {

// out: the ink's packed output line; fill, attr: not read; in: the ink's
// 8-bit line by pixel; errors: the output's error line by pixel, with 15
// entries of room on either side of the run; levels: the class 0 and 1
// level tables (class 0 read); screen, phase: the ink's screen and offset;
// tables: tables A, B and C of the ink's diffusion state; pixels first ..
// first + count - 1 of screen row y are dithered.
using DIFFUSION_KERNEL = void (*)(uint8_t* out, uint32_t fill, const uint8_t* in,
                                  const uint8_t* attr, int32_t* errors,
                                  const uint32_t* const* levels, const SCREEN* screen,
                                  const SCREEN_PHASE* phase, const int32_t* tables, int32_t first,
                                  int32_t count, int32_t y);

#define VORN_DIFFUSION_KERNEL_PARAMS                                                    \
  uint8_t*, uint32_t, const uint8_t*, const uint8_t*, int32_t*, const uint32_t* const*, \
      const SCREEN*, const SCREEN_PHASE*, const int32_t*, int32_t, int32_t, int32_t

#define VORN_DIFFUSION_MEMBERS(X)                  \
  X(DiffusionKernel1BitR1Type6, 1, 0, A)           \
  X(DiffusionKernel1BitR1, 1, 0, B)                \
  X(DiffusionKernel1BitR2, 1, 0, C)                \
  X(DiffusionKernel1BitR3, 1, 0, D)                \
  X(DiffusionKernel1BitR4, 1, 0, E)                \
  X(DiffusionKernel2BitS0R1Type6, 2, 0, A)         \
  X(DiffusionKernel2BitS0R1, 2, 0, B)              \
  X(DiffusionKernel2BitS0R2, 2, 0, C)              \
  X(DiffusionKernel2BitS0R3, 2, 0, D)              \
  X(DiffusionKernel2BitS0R4, 2, 0, E)              \
  X(DiffusionKernel2BitS1R1Type6, 2, 1, A)         \
  X(DiffusionKernel2BitS1R1, 2, 1, B)              \
  X(DiffusionKernel2BitS1R2, 2, 1, C)              \
  X(DiffusionKernel2BitS1R3, 2, 1, D)              \
  X(DiffusionKernel2BitS1R4, 2, 1, E)              \
  X(DiffusionKernel2BitS2R1Type6, 2, 2, A)         \
  X(DiffusionKernel2BitS2R1, 2, 2, B)              \
  X(DiffusionKernel2BitS2R2, 2, 2, C)              \
  X(DiffusionKernel2BitS2R3, 2, 2, D)              \
  X(DiffusionKernel2BitS2R4, 2, 2, E)

#define VORN_DIFFUSION_DECLARE(Name, Bits, Set, Bank)                                       \
  extern template void                                                                      \
  dither::DiffusionKernel<dither::FirstGenScreen, Bits, Set, dither::DiffusionBank##Bank>(  \
      VORN_DIFFUSION_KERNEL_PARAMS);                                                        \
  inline constexpr DIFFUSION_KERNEL Name =                                                  \
      &dither::DiffusionKernel<dither::FirstGenScreen, Bits, Set, dither::DiffusionBank##Bank>;

VORN_DIFFUSION_MEMBERS(VORN_DIFFUSION_DECLARE)

#undef VORN_DIFFUSION_DECLARE

}  // namespace vorn::ht

#endif
