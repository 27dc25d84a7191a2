// The second generation's RGB separation kernels with 16-bit output: for
// each ink count of RukDvnSepRgb16Table (1, 4..12, 16) the replicate, block
// and halve members, and the attribute member of
// RukDvnSepRgb16AttributeTable (the block role with direct inks
// interpolated by the B component). They are the role templates at the
// 16-bit value depth over the second generation's colour-table record;
// the halve member takes the plain mean of neighbours and never reads the
// band's pair-combine flag. Instantiated once, in rgb16_sep_kernels.cpp and
// rgb16_attribute_kernels.cpp, from the table lines below. Member names are
// RukDvnSepRgb16Bit<N>Ink<Role>, apart from the 8-bit family's
// RukDvnSepRgb<N><Role>.
#ifndef VORN_HALFTONE_RUK_DVN_KERNELS_RGB16_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_DVN_KERNELS_RGB16_SEP_KERNELS_H

#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"

namespace vorn::ht::sep {

template <int N>
using Rgb16SecondGen =
    Policy<Rgb64, SecondGenRgbLuts, Samples16<N>, NoHooks, NoDirectInk, PlainMerge, Depth16>;
template <int N>
using Rgb16SecondGenDirectInk = Policy<Rgb64, SecondGenRgbLuts, Samples16<N>, NoHooks,
                                       InterpolatedDirectInk, PlainMerge, Depth16>;

}  // namespace vorn::ht::sep

// clang-format off
#define VORN_DVN_SEP_RGB16_PLAIN(T) \
  T(VORN_DVN, RukDvnSepRgb16Table, RukDvnSepRgb16Bit, Ink, RBH, Rgb16SecondGen, VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_RGB16_ATTRIBUTE(T) \
  T(VORN_DVN, RukDvnSepRgb16AttributeTable, RukDvnSepRgb16Bit, Ink, AAS, Rgb16SecondGenDirectInk, VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_RGB16_TABLES(T) VORN_DVN_SEP_RGB16_PLAIN(T) VORN_DVN_SEP_RGB16_ATTRIBUTE(T)
// clang-format on

namespace vorn::ht {
VORN_DVN_SEP_RGB16_TABLES(VORN_SEP_EXTERN_TABLE)
}  // namespace vorn::ht

namespace vorn::ht::dvn {
VORN_DVN_SEP_RGB16_TABLES(VORN_SEP_NAME_TABLE)
}  // namespace vorn::ht::dvn

#endif
