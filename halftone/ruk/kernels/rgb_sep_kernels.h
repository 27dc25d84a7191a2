// The first generation's RGB separation kernels: for each ink count of
// RukSepRgbTable (1, 4..12, 16) the replicate member (column A), the block
// member (column B) and the halve member (column C), and the attribute
// member of RukSepRgbAttributeTable (the block role with direct inks),
// instances of the role templates over the RGB policy of that count; for
// 4..12 inks the same four roles with the threshold step; for 1, 4..12 inks
// the replicate and block roles with the extra-ink rewrite. They are
// instantiated once, in rgb_sep_kernels.cpp, rgb_threshold_kernels.cpp and
// rgb_extra_ink_kernels.cpp, from the table lines below.
#ifndef VORN_HALFTONE_RUK_KERNELS_RGB_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_KERNELS_RGB_SEP_KERNELS_H

#include "halftone/ruk/kernels/sep_options.h"
#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/ruk/kernels/sep_table_rows.h"

namespace vorn::ht {

// The parameter types of SEP_KERNEL, for instantiating role templates.
#define VORN_SEP_KERNEL_PARAMS                                                             \
  const SEP_LUT_BLOCK*, const void*, BAND_BUFFER*, uint32_t, int32_t, int32_t, int32_t, \
      const uint8_t***, const uint8_t**, int32_t, int32_t, int32_t

// The RGB tables, one line a table (see sep_table_rows.h), by the unit that
// instantiates their members.
// clang-format off
#define VORN_RUK_SEP_RGB_PLAIN(T) \
  T(VORN, RukSepRgbTable, RukSepRgb, , RBH, RgbFirstGen, VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE) \
  T(VORN, RukSepRgbAttributeTable, RukSepRgb, , AAS, RgbFirstGenDirectInk, VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE)
#define VORN_RUK_SEP_RGB_THRESHOLD(T) \
  T(VORN, RukSepRgbThresholdTable, RukSepRgbThreshold, , RBH, RgbFirstGenThreshold, VORN_SEP_INKS_4_12, VORN_SEP_INKS_1) \
  T(VORN, RukSepRgbThresholdAttributeTable, RukSepRgbThreshold, , AAS, RgbFirstGenThresholdDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_1)
#define VORN_RUK_SEP_RGB_EXTRA_INK(T) \
  T(VORN, RukSepRgbExtraInkTable, RukSepRgb, ExtraInk, RBS, RgbFirstGenExtraInk, VORN_SEP_INKS_1_12, VORN_SEP_INKS_NONE)
#define VORN_RUK_SEP_RGB_TABLES(T) \
  VORN_RUK_SEP_RGB_PLAIN(T) VORN_RUK_SEP_RGB_THRESHOLD(T) VORN_RUK_SEP_RGB_EXTRA_INK(T)
// clang-format on

VORN_RUK_SEP_RGB_TABLES(VORN_SEP_DECLARE_TABLE)

}  // namespace vorn::ht

#endif
