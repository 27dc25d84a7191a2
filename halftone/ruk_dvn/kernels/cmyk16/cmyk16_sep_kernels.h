// The second generation's CMYK separation kernels with 16-bit output: for
// each ink count of RukDvnSepCmyk16Table (4..12, 16) the replicate, block
// and halve members, and the attribute member of
// RukDvnSepCmyk16AttributeTable (the block role with direct inks
// interpolated by the K component). They are the role templates at the
// 16-bit value depth over the second generation's colour-table record;
// the halve member takes the plain mean of neighbours and never reads the
// band's pair-combine flag. Instantiated once, in cmyk16_sep_kernels.cpp and
// cmyk16_attribute_kernels.cpp, from the table lines below. Member names are
// RukDvnSepCmyk16Bit<N>Ink<Role>, apart from the 8-bit family's.
#ifndef VORN_HALFTONE_RUK_DVN_KERNELS_CMYK16_CMYK16_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_DVN_KERNELS_CMYK16_CMYK16_SEP_KERNELS_H

#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/kernels/sep_table_rows.h"
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::sep {

template <int N>
using Cmyk16SecondGen = Policy<Cmyk32, SecondGenLuts<dvn::SEP_LUT>, Samples16<N>, NoHooks,
                               NoDirectInk, PlainMerge, Depth16>;
template <int N>
using Cmyk16SecondGenDirectInk = Policy<Cmyk32, SecondGenLuts<dvn::SEP_LUT>, Samples16<N>,
                                        NoHooks, InterpolatedDirectInk, PlainMerge, Depth16>;

}  // namespace vorn::ht::sep

// The parameter types of dvn::SEP_KERNEL, for instantiating role templates.
#ifndef VORN_DVN_SEP_KERNEL_PARAMS
#define VORN_DVN_SEP_KERNEL_PARAMS                                                             \
  const dvn::SEP_LUT* const*, const void*, BAND_BUFFER*, uint32_t, int32_t, int32_t, int32_t, \
      const uint8_t***, const uint8_t**, int32_t, int32_t, int32_t
#endif

// clang-format off
#define VORN_DVN_SEP_CMYK16_PLAIN(T) \
  T(VORN_DVN, RukDvnSepCmyk16Table, RukDvnSepCmyk16Bit, Ink, RBH, Cmyk16SecondGen, VORN_SEP_INKS_4_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_CMYK16_ATTRIBUTE(T) \
  T(VORN_DVN, RukDvnSepCmyk16AttributeTable, RukDvnSepCmyk16Bit, Ink, AAS, Cmyk16SecondGenDirectInk, VORN_SEP_INKS_4_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_CMYK16_TABLES(T) VORN_DVN_SEP_CMYK16_PLAIN(T) VORN_DVN_SEP_CMYK16_ATTRIBUTE(T)
// clang-format on

namespace vorn::ht {
VORN_DVN_SEP_CMYK16_TABLES(VORN_SEP_EXTERN_TABLE)
}  // namespace vorn::ht

namespace vorn::ht::dvn {
VORN_DVN_SEP_CMYK16_TABLES(VORN_SEP_NAME_TABLE)
}  // namespace vorn::ht::dvn

#endif
