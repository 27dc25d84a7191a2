// The first generation's RGB separation kernels: for each ink count of
// RukSepRgbTable (1, 4..12, 16) the replicate member (column A), the block
// member (column B) and the halve member (column C), and the attribute
// member of RukSepRgbAttributeTable (the block role with direct inks),
// instances of the role templates over the RGB policy of that count; for
// 4..12 inks the same four roles with the threshold step; for 1, 4..12 inks
// the replicate and block roles with the extra-ink rewrite. They are
// instantiated once, in rgb_sep_kernels.cpp, rgb_threshold_kernels.cpp and
// rgb_extra_ink_kernels.cpp.
#ifndef VORN_HALFTONE_RUK_KERNELS_RGB_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_KERNELS_RGB_SEP_KERNELS_H

#include "halftone/ruk/kernels/sep_options.h"
#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

// The parameter types of SEP_KERNEL, for instantiating role templates.
#define VORN_SEP_KERNEL_PARAMS                                                             \
  const SEP_LUT_BLOCK*, const void*, BAND_BUFFER*, uint32_t, int32_t, int32_t, int32_t, \
      const uint8_t***, const uint8_t**, int32_t, int32_t, int32_t

#define VORN_RGB_SEP_MEMBERS(N)                                                        \
  extern template uint32_t sep::Replicate<sep::RgbFirstGen<N>>(VORN_SEP_KERNEL_PARAMS); \
  extern template uint32_t sep::Block<sep::RgbFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  extern template uint32_t sep::Halve<sep::RgbFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  extern template uint32_t sep::Block<sep::RgbFirstGenDirectInk<N>>(VORN_SEP_KERNEL_PARAMS); \
  inline constexpr SEP_KERNEL RukSepRgb##N##Replicate = &sep::Replicate<sep::RgbFirstGen<N>>; \
  inline constexpr SEP_KERNEL RukSepRgb##N##Block = &sep::Block<sep::RgbFirstGen<N>>;         \
  inline constexpr SEP_KERNEL RukSepRgb##N##Halve = &sep::Halve<sep::RgbFirstGen<N>>;         \
  inline constexpr SEP_KERNEL RukSepRgb##N##Attribute = &sep::Block<sep::RgbFirstGenDirectInk<N>>;

VORN_RGB_SEP_MEMBERS(1)
VORN_RGB_SEP_MEMBERS(4)
VORN_RGB_SEP_MEMBERS(5)
VORN_RGB_SEP_MEMBERS(6)
VORN_RGB_SEP_MEMBERS(7)
VORN_RGB_SEP_MEMBERS(8)
VORN_RGB_SEP_MEMBERS(9)
VORN_RGB_SEP_MEMBERS(10)
VORN_RGB_SEP_MEMBERS(11)
VORN_RGB_SEP_MEMBERS(12)
VORN_RGB_SEP_MEMBERS(16)

#undef VORN_RGB_SEP_MEMBERS

#define VORN_RGB_THRESHOLD_MEMBERS(N)                                                         \
  extern template uint32_t sep::Replicate<sep::RgbFirstGenThreshold<N>>(                    \
      VORN_SEP_KERNEL_PARAMS);                                                              \
  extern template uint32_t sep::Block<sep::RgbFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS); \
  extern template uint32_t sep::Halve<sep::RgbFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS); \
  extern template uint32_t sep::Block<sep::RgbFirstGenThresholdDirectInk<N>>(               \
      VORN_SEP_KERNEL_PARAMS);                                                              \
  inline constexpr SEP_KERNEL RukSepRgbThreshold##N##Replicate =                             \
      &sep::Replicate<sep::RgbFirstGenThreshold<N>>;                                        \
  inline constexpr SEP_KERNEL RukSepRgbThreshold##N##Block =                                 \
      &sep::Block<sep::RgbFirstGenThreshold<N>>;                                            \
  inline constexpr SEP_KERNEL RukSepRgbThreshold##N##Halve =                                 \
      &sep::Halve<sep::RgbFirstGenThreshold<N>>;                                            \
  inline constexpr SEP_KERNEL RukSepRgbThreshold##N##Attribute =                             \
      &sep::Block<sep::RgbFirstGenThresholdDirectInk<N>>;

VORN_RGB_THRESHOLD_MEMBERS(4)
VORN_RGB_THRESHOLD_MEMBERS(5)
VORN_RGB_THRESHOLD_MEMBERS(6)
VORN_RGB_THRESHOLD_MEMBERS(7)
VORN_RGB_THRESHOLD_MEMBERS(8)
VORN_RGB_THRESHOLD_MEMBERS(9)
VORN_RGB_THRESHOLD_MEMBERS(10)
VORN_RGB_THRESHOLD_MEMBERS(11)
VORN_RGB_THRESHOLD_MEMBERS(12)

#undef VORN_RGB_THRESHOLD_MEMBERS

#define VORN_RGB_EXTRA_INK_MEMBERS(N)                                                        \
  extern template uint32_t sep::Replicate<sep::RgbFirstGenExtraInk<N>>(                    \
      VORN_SEP_KERNEL_PARAMS);                                                             \
  extern template uint32_t sep::Block<sep::RgbFirstGenExtraInk<N>>(VORN_SEP_KERNEL_PARAMS); \
  inline constexpr SEP_KERNEL RukSepRgb##N##ExtraInkReplicate =                             \
      &sep::Replicate<sep::RgbFirstGenExtraInk<N>>;                                        \
  inline constexpr SEP_KERNEL RukSepRgb##N##ExtraInkBlock = &sep::Block<sep::RgbFirstGenExtraInk<N>>;

VORN_RGB_EXTRA_INK_MEMBERS(1)
VORN_RGB_EXTRA_INK_MEMBERS(4)
VORN_RGB_EXTRA_INK_MEMBERS(5)
VORN_RGB_EXTRA_INK_MEMBERS(6)
VORN_RGB_EXTRA_INK_MEMBERS(7)
VORN_RGB_EXTRA_INK_MEMBERS(8)
VORN_RGB_EXTRA_INK_MEMBERS(9)
VORN_RGB_EXTRA_INK_MEMBERS(10)
VORN_RGB_EXTRA_INK_MEMBERS(11)
VORN_RGB_EXTRA_INK_MEMBERS(12)

#undef VORN_RGB_EXTRA_INK_MEMBERS

}  // namespace vorn::ht

#endif
