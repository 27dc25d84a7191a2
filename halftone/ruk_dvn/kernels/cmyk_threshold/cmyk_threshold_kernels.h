// The second generation's CMYK separation kernels with per-ink thresholds
// and 8-bit output: for each ink count of RukDvnSepCmykThresholdTable
// (4..12) the four roles with the threshold step; for each ink count of
// RukDvnSepCmykBlankThresholdTable (4..12) the blank-pixel replicate, block
// and attribute members with the threshold step (no halve member). They are
// the CMYK members of cmyk_sep_kernels.h with the threshold step of the
// first generation's hooks (thresholds from the colour-table record's
// inkThreshold words), instantiated once, in cmyk_threshold_kernels.cpp,
// cmyk_blank_threshold_kernels.cpp and cmyk_threshold_attribute_kernels.cpp,
// from the table lines below.
#ifndef VORN_HALFTONE_RUK_DVN_KERNELS_CMYK_THRESHOLD_CMYK_THRESHOLD_KERNELS_H
#define VORN_HALFTONE_RUK_DVN_KERNELS_CMYK_THRESHOLD_CMYK_THRESHOLD_KERNELS_H

#include "halftone/ruk/kernels/sep_options.h"
#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/kernels/sep_table_rows.h"
#include "halftone/ruk_dvn/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::sep {

// The threshold step for N inks (redo offsets 16, 4, 1, 0, ...), and the
// threshold members; the blank test comes after the step, at the writes.
template <int N>
using CmykSecondGenThresholdStep = ThresholdStep<SecondGenCmykLuts, Samples8<N>, QuarteringRedo>;
template <int N>
using CmykSecondGenThreshold =
    Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>, CmykSecondGenThresholdStep<N>>;
template <int N>
using CmykSecondGenThresholdDirectInk =
    Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>, CmykSecondGenThresholdStep<N>, DirectInk>;
template <int N>
using CmykSecondGenBlankThresholdHooks =
    Chain<CmykSecondGenThresholdStep<N>, BlankInk<Samples8<N>>>;
template <int N>
using CmykSecondGenBlankThreshold =
    Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>, CmykSecondGenBlankThresholdHooks<N>>;
template <int N>
using CmykSecondGenBlankThresholdDirectInk =
    Policy<Cmyk32, SecondGenCmykLuts, Samples8<N>, CmykSecondGenBlankThresholdHooks<N>, DirectInk>;

}  // namespace vorn::ht::sep

// The threshold tables, one line a table (see sep_table_rows.h), by the
// unit that instantiates their members.
// clang-format off
#define VORN_DVN_SEP_CMYK_THRESHOLD(T) \
  T(VORN_DVN, RukDvnSepCmykThresholdTable, RukDvnSepCmykThreshold, , RBH, CmykSecondGenThreshold, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_CMYK_BLANK_THRESHOLD(T) \
  T(VORN_DVN, RukDvnSepCmykBlankThresholdTable, RukDvnSepCmykBlankThreshold, , RBS, CmykSecondGenBlankThreshold, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_CMYK_THRESHOLD_ATTRIBUTE(T) \
  T(VORN_DVN, RukDvnSepCmykThresholdAttributeTable, RukDvnSepCmykThreshold, , AAS, CmykSecondGenThresholdDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepCmykBlankThresholdAttributeTable, RukDvnSepCmykBlankThreshold, , AAS, CmykSecondGenBlankThresholdDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
// The tables of cmyk_threshold_tables.cpp.
#define VORN_DVN_SEP_CMYK_THRESHOLD_TABLES(T) \
  VORN_DVN_SEP_CMYK_THRESHOLD(T) VORN_DVN_SEP_CMYK_BLANK_THRESHOLD(T) VORN_DVN_SEP_CMYK_THRESHOLD_ATTRIBUTE(T)
// clang-format on

namespace vorn::ht {
VORN_DVN_SEP_CMYK_THRESHOLD_TABLES(VORN_SEP_EXTERN_TABLE)
}  // namespace vorn::ht

namespace vorn::ht::dvn {
VORN_DVN_SEP_CMYK_THRESHOLD_TABLES(VORN_SEP_NAME_TABLE)
}  // namespace vorn::ht::dvn

#endif
