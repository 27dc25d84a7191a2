// The second generation's RGB separation kernels with 8-bit output: for
// each ink count of RukDvnSepRgbTable (1, 4..12, 16) the replicate, block
// and halve members, and the attribute member of RukDvnSepRgbAttributeTable
// (the block role with direct inks); for 4..12 inks the same four roles
// with the threshold step (the 1-ink rows of the threshold tables hold no
// kernels); for 1, 4..12 inks the replicate and block roles with the
// extra-ink rewrite. They are the first generation's role templates and
// hooks over the second generation's colour-table and extra-ink records,
// instantiated once, in rgb_sep_kernels.cpp, rgb_attribute_kernels.cpp,
// rgb_threshold_kernels.cpp, rgb_threshold_attribute_kernels.cpp and
// rgb_extra_ink_kernels.cpp, from the table lines below.
#ifndef VORN_HALFTONE_RUK_DVN_KERNELS_RGB_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_DVN_KERNELS_RGB_SEP_KERNELS_H

#include "halftone/ruk/kernels/sep_options.h"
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

// The threshold step over the second generation's record: the thresholds
// of inks 0 and 2 are positions 0 and 2 of the class's inkThreshold.
template <int N>
using RgbSecondGenThresholdStep = ThresholdStep<SecondGenRgbLuts, Samples8<N>, HalvingRedo>;
template <int N>
using RgbSecondGenThreshold =
    Policy<Rgb64, SecondGenRgbLuts, Samples8<N>, RgbSecondGenThresholdStep<N>>;
template <int N>
using RgbSecondGenThresholdDirectInk =
    Policy<Rgb64, SecondGenRgbLuts, Samples8<N>, RgbSecondGenThresholdStep<N>, DirectInk>;

// The second generation's extra-ink record under the names the hook reads.
struct SecondGenExtraInkFields {
  using Record = dvn::EXTRA_INK_PARAMS;
  static int32_t OutputMode(const Record& p) { return p.outputMode; }
  static int32_t Flags(const Record& p) { return p.extraFlags; }
  static int32_t ExtraIndex(const Record& p) { return p.extraInkIndex; }
  static uint32_t Weight(const Record& p, int i) { return p.inkWeight[i]; }
  static uint32_t Cap(const Record& p, int i) { return p.inkCap[i]; }
  static uint32_t TotalLimit(const Record& p) { return p.totalLimit; }
  static uint32_t RemainderFloor(const Record& p) { return p.remainderFloor; }
  static uint32_t UpperClamp(const Record& p) { return p.upperClamp; }
  static uint32_t LowerClamp(const Record& p) { return p.lowerClamp; }
  static uint32_t Factor(const Record& p) { return p.extraFactor; }
  static int32_t BrightThreshold(const Record& p) { return p.brightThreshold; }
  static const uint32_t* ScaleTable(const Record& p) { return p.scaleTable; }
  static const uint32_t* ExtraScaleTable(const Record& p) { return p.extraScaleTable; }
  // The tables are read only when bit 1 is set and the threshold is
  // positive: a threshold of 0 or less scales with no table.
  static bool NeedsScaleTables(const Record& p) {
    return (p.extraFlags & 2) != 0 && p.brightThreshold > 0;
  }
};
template <int N>
using RgbSecondGenExtraInk =
    Policy<Rgb64, SecondGenRgbLuts, Samples8<N>,
           ExtraInk<SecondGenRgbLuts, Samples8<N>, SecondGenExtraInkFields>>;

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
#define VORN_DVN_SEP_RGB_THRESHOLD(T) \
  T(VORN_DVN, RukDvnSepRgbThresholdTable, RukDvnSepRgbThreshold, , RBH, RgbSecondGenThreshold, VORN_SEP_INKS_4_12, VORN_SEP_INKS_1)
#define VORN_DVN_SEP_RGB_THRESHOLD_ATTRIBUTE(T) \
  T(VORN_DVN, RukDvnSepRgbThresholdAttributeTable, RukDvnSepRgbThreshold, , AAS, RgbSecondGenThresholdDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_1)
#define VORN_DVN_SEP_RGB_EXTRA_INK(T) \
  T(VORN_DVN, RukDvnSepRgbExtraInkTable, RukDvnSepRgb, ExtraInk, RBS, RgbSecondGenExtraInk, VORN_SEP_INKS_1_12, VORN_SEP_INKS_NONE)
#define VORN_DVN_SEP_RGB_TABLES(T) \
  VORN_DVN_SEP_RGB_PLAIN(T) VORN_DVN_SEP_RGB_ATTRIBUTE(T) VORN_DVN_SEP_RGB_THRESHOLD(T) \
  VORN_DVN_SEP_RGB_THRESHOLD_ATTRIBUTE(T) VORN_DVN_SEP_RGB_EXTRA_INK(T)
// clang-format on

namespace vorn::ht {
VORN_DVN_SEP_RGB_TABLES(VORN_SEP_EXTERN_TABLE)
}  // namespace vorn::ht

namespace vorn::ht::dvn {
VORN_DVN_SEP_RGB_TABLES(VORN_SEP_NAME_TABLE)
}  // namespace vorn::ht::dvn

#endif
