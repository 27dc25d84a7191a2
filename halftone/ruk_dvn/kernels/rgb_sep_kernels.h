// The second generation's RGB separation kernels with 8-bit output: for
// each ink count of RukDvnSepRgbTable (1, 4..12, 16) the replicate, block
// and halve members, and the attribute member of RukDvnSepRgbAttributeTable
// (the block role with direct inks). They are the first generation's role
// templates over the second generation's colour-table record, instantiated
// once, in rgb_sep_kernels.cpp and rgb_attribute_kernels.cpp, from the
// table lines below. The other RGB tables have rows without kernels.
#ifndef VORN_HALFTONE_RUK_DVN_KERNELS_RGB_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_DVN_KERNELS_RGB_SEP_KERNELS_H

#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/kernels/sep_table_rows.h"
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::sep {

// The second generation's record: the kernel's luts argument.
using SecondGenRgbLuts = SecondGenLuts<dvn::SEP_LUT>;

template <int N>
using RgbSecondGen = Policy<Rgb64, SecondGenRgbLuts, Samples8<N>>;
template <int N>
using RgbSecondGenDirectInk = Policy<Rgb64, SecondGenRgbLuts, Samples8<N>, NoHooks, DirectInk>;

}  // namespace vorn::ht::sep

// The parameter types of dvn::SEP_KERNEL, for instantiating role templates.
#define VORN_DVN_SEP_KERNEL_PARAMS                                                             \
  const dvn::SEP_LUT* const*, const void*, BAND_BUFFER*, uint32_t, int32_t, int32_t, int32_t, \
      const uint8_t***, const uint8_t**, int32_t, int32_t, int32_t

// The RGB tables with 8-bit output, one line a table (see sep_table_rows.h),
// by the unit that instantiates their members.
// clang-format off
#define VORN_DVN_SEP_RGB_PLAIN(T) \
  T(VORN_DVN, RukDvnSepRgbTable, RukDvnSepRgb, , RBH, RgbSecondGen, VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_RGB_ATTRIBUTE(T) \
  T(VORN_DVN, RukDvnSepRgbAttributeTable, RukDvnSepRgb, , AAS, RgbSecondGenDirectInk, VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_RGB_PENDING(T) \
  T(VORN_DVN, RukDvnSepRgbExtraInkTable, , , NUL, , VORN_SEP_INKS_1_12, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepRgbThresholdTable, , , NUL, , VORN_SEP_INKS_1_12, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepRgbThresholdAttributeTable, , , NUL, , VORN_SEP_INKS_1_12, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_RGB_TABLES(T) \
  VORN_DVN_SEP_RGB_PLAIN(T) VORN_DVN_SEP_RGB_ATTRIBUTE(T) VORN_DVN_SEP_RGB_PENDING(T)
// clang-format on

namespace vorn::ht {
VORN_DVN_SEP_RGB_TABLES(VORN_SEP_EXTERN_TABLE)
}  // namespace vorn::ht

namespace vorn::ht::dvn {
VORN_DVN_SEP_RGB_TABLES(VORN_SEP_NAME_TABLE)
}  // namespace vorn::ht::dvn

#endif
