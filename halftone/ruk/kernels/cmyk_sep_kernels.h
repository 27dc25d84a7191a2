// The first generation's CMYK separation kernels: for each ink count of
// RukSepCmykTable (4..12, 16) the replicate member (column A), the block
// member (column B), the halve member (column C) and the attribute member
// of RukSepCmykAttributeTable (the block role with direct inks); for each
// ink count of RukSepCmykBlankTable (4..12) the blank-pixel replicate,
// block and attribute members (the blank family has no halve member); for
// each ink count of RukSepCmykThresholdTable (4..12) the four roles with the
// threshold step; for each ink count of RukSepCmykBlankThresholdTable
// (4..12) the blank-pixel replicate, block and attribute members with the
// threshold step (no halve member either). All are instances of the role
// templates over the CMYK policy of that count, instantiated once, in
// cmyk_sep_kernels.cpp, cmyk_threshold_kernels.cpp and
// cmyk_blank_threshold_kernels.cpp.
#ifndef VORN_HALFTONE_RUK_KERNELS_CMYK_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_KERNELS_CMYK_SEP_KERNELS_H

#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

#define VORN_CMYK_SEP_MEMBERS(N)                                                                  \
  extern template uint32_t sep::Replicate<sep::CmykFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);          \
  extern template uint32_t sep::Block<sep::CmykFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);              \
  extern template uint32_t sep::Halve<sep::CmykFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);              \
  extern template uint32_t sep::Block<sep::CmykFirstGenDirectInk<N>>(VORN_SEP_KERNEL_PARAMS);     \
  inline constexpr SEP_KERNEL RukSepCmyk##N##Replicate = &sep::Replicate<sep::CmykFirstGen<N>>;   \
  inline constexpr SEP_KERNEL RukSepCmyk##N##Block = &sep::Block<sep::CmykFirstGen<N>>;           \
  inline constexpr SEP_KERNEL RukSepCmyk##N##Halve = &sep::Halve<sep::CmykFirstGen<N>>;           \
  inline constexpr SEP_KERNEL RukSepCmyk##N##Attribute =                                          \
      &sep::Block<sep::CmykFirstGenDirectInk<N>>;

#define VORN_CMYK_BLANK_SEP_MEMBERS(N)                                                            \
  extern template uint32_t sep::Replicate<sep::CmykBlankFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);     \
  extern template uint32_t sep::Block<sep::CmykBlankFirstGen<N>>(VORN_SEP_KERNEL_PARAMS);         \
  extern template uint32_t sep::Block<sep::CmykBlankFirstGenDirectInk<N>>(                        \
      VORN_SEP_KERNEL_PARAMS);                                                                    \
  inline constexpr SEP_KERNEL RukSepCmykBlank##N##Replicate =                                     \
      &sep::Replicate<sep::CmykBlankFirstGen<N>>;                                                 \
  inline constexpr SEP_KERNEL RukSepCmykBlank##N##Block = &sep::Block<sep::CmykBlankFirstGen<N>>; \
  inline constexpr SEP_KERNEL RukSepCmykBlank##N##Attribute =                                     \
      &sep::Block<sep::CmykBlankFirstGenDirectInk<N>>;

#define VORN_CMYK_THRESHOLD_SEP_MEMBERS(N)                                                  \
  extern template uint32_t sep::Replicate<sep::CmykFirstGenThreshold<N>>(                   \
      VORN_SEP_KERNEL_PARAMS);                                                              \
  extern template uint32_t sep::Block<sep::CmykFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS); \
  extern template uint32_t sep::Halve<sep::CmykFirstGenThreshold<N>>(VORN_SEP_KERNEL_PARAMS); \
  extern template uint32_t sep::Block<sep::CmykFirstGenThresholdDirectInk<N>>(               \
      VORN_SEP_KERNEL_PARAMS);                                                              \
  inline constexpr SEP_KERNEL RukSepCmykThreshold##N##Replicate =                           \
      &sep::Replicate<sep::CmykFirstGenThreshold<N>>;                                       \
  inline constexpr SEP_KERNEL RukSepCmykThreshold##N##Block =                               \
      &sep::Block<sep::CmykFirstGenThreshold<N>>;                                           \
  inline constexpr SEP_KERNEL RukSepCmykThreshold##N##Halve =                               \
      &sep::Halve<sep::CmykFirstGenThreshold<N>>;                                           \
  inline constexpr SEP_KERNEL RukSepCmykThreshold##N##Attribute =                           \
      &sep::Block<sep::CmykFirstGenThresholdDirectInk<N>>;

#define VORN_CMYK_BLANK_THRESHOLD_SEP_MEMBERS(N)                                            \
  extern template uint32_t sep::Replicate<sep::CmykFirstGenBlankThreshold<N>>(               \
      VORN_SEP_KERNEL_PARAMS);                                                              \
  extern template uint32_t sep::Block<sep::CmykFirstGenBlankThreshold<N>>(                   \
      VORN_SEP_KERNEL_PARAMS);                                                              \
  extern template uint32_t sep::Block<sep::CmykFirstGenBlankThresholdDirectInk<N>>(          \
      VORN_SEP_KERNEL_PARAMS);                                                              \
  inline constexpr SEP_KERNEL RukSepCmykBlankThreshold##N##Replicate =                      \
      &sep::Replicate<sep::CmykFirstGenBlankThreshold<N>>;                                  \
  inline constexpr SEP_KERNEL RukSepCmykBlankThreshold##N##Block =                          \
      &sep::Block<sep::CmykFirstGenBlankThreshold<N>>;                                      \
  inline constexpr SEP_KERNEL RukSepCmykBlankThreshold##N##Attribute =                      \
      &sep::Block<sep::CmykFirstGenBlankThresholdDirectInk<N>>;

#define VORN_CMYK_SEP_BOTH(N)                                                                   \
  VORN_CMYK_SEP_MEMBERS(N) VORN_CMYK_BLANK_SEP_MEMBERS(N) VORN_CMYK_THRESHOLD_SEP_MEMBERS(N) \
  VORN_CMYK_BLANK_THRESHOLD_SEP_MEMBERS(N)

VORN_CMYK_SEP_BOTH(4)
VORN_CMYK_SEP_BOTH(5)
VORN_CMYK_SEP_BOTH(6)
VORN_CMYK_SEP_BOTH(7)
VORN_CMYK_SEP_BOTH(8)
VORN_CMYK_SEP_BOTH(9)
VORN_CMYK_SEP_BOTH(10)
VORN_CMYK_SEP_BOTH(11)
VORN_CMYK_SEP_BOTH(12)
VORN_CMYK_SEP_MEMBERS(16)

#undef VORN_CMYK_SEP_BOTH
#undef VORN_CMYK_BLANK_THRESHOLD_SEP_MEMBERS
#undef VORN_CMYK_THRESHOLD_SEP_MEMBERS
#undef VORN_CMYK_BLANK_SEP_MEMBERS
#undef VORN_CMYK_SEP_MEMBERS

}  // namespace vorn::ht

#endif
