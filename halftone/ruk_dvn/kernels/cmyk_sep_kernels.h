// The second generation's CMYK separation kernels with 8-bit output: for
// each ink count of RukDvnSepCmykTable (4..12, 16) the replicate, block and
// halve members, and the attribute member of RukDvnSepCmykAttributeTable
// (the block role with direct inks); for each ink count of
// RukDvnSepCmykBlankTable (4..12) the blank-pixel replicate, block and
// attribute members (no halve member). They are the bundles of the first
// generation's CMYK members over the second generation's colour-table
// record, instantiated once, in cmyk_sep_kernels.cpp,
// cmyk_attribute_kernels.cpp and cmyk_blank_kernels.cpp, from the table
// lines below. The families with per-ink thresholds build on them in
// cmyk_threshold/.
#ifndef VORN_HALFTONE_RUK_DVN_KERNELS_CMYK_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_DVN_KERNELS_CMYK_SEP_KERNELS_H

#include "halftone/ruk/kernels/sep_options.h"
#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/kernels/sep_table_rows.h"
#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::sep {

using SecondGenCmykLuts = SecondGenLuts<dvn::SEP_LUT>;

// Plain and blank-pixel members for N inks, and their attribute members.
template <int N>
using CmykSecondGen = Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>>;
template <int N>
using CmykBlankSecondGen = Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>, BlankInk<Samples8<N>>>;
template <int N>
using CmykSecondGenDirectInk = Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>, NoHooks, DirectInk>;
template <int N>
using CmykBlankSecondGenDirectInk =
    Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>, BlankInk<Samples8<N>>, DirectInk>;

}  // namespace vorn::ht::sep

// The CMYK tables with 8-bit output, one line a table (see
// sep_table_rows.h), by the unit that instantiates their members.
// clang-format off
#define VORN_DVN_SEP_CMYK_PLAIN(T) \
  T(VORN_DVN, RukDvnSepCmykTable, RukDvnSepCmyk, , RBH, CmykSecondGen, VORN_SEP_INKS_4_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_CMYK_ATTRIBUTE(T) \
  T(VORN_DVN, RukDvnSepCmykAttributeTable, RukDvnSepCmyk, , AAS, CmykSecondGenDirectInk, VORN_SEP_INKS_4_16, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_CMYK_BLANK(T) \
  T(VORN_DVN, RukDvnSepCmykBlankTable, RukDvnSepCmykBlank, , RBS, CmykBlankSecondGen, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepCmykBlankAttributeTable, RukDvnSepCmykBlank, , AAS, CmykBlankSecondGenDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
// The tables of cmyk_tables.cpp.
#define VORN_DVN_SEP_CMYK_TABLES(T) \
  VORN_DVN_SEP_CMYK_PLAIN(T) VORN_DVN_SEP_CMYK_ATTRIBUTE(T) VORN_DVN_SEP_CMYK_BLANK(T)
// clang-format on

namespace vorn::ht {
VORN_DVN_SEP_CMYK_TABLES(VORN_SEP_EXTERN_TABLE)
}  // namespace vorn::ht

namespace vorn::ht::dvn {
VORN_DVN_SEP_CMYK_TABLES(VORN_SEP_NAME_TABLE)
}  // namespace vorn::ht::dvn

#endif
