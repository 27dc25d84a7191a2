// The tables of the CMYK families with per-ink thresholds and 8-bit output: threshold and blank-threshold.
// The rows come from the generator lines below, as for the RGB tables; until
// a family's kernels are written its rows hold NULL cells (layout NUL), so a
// job that would need them is refused at its start.
#include "halftone/ruk/kernels/sep_table_rows.h"
#include "halftone/ruk_dvn/sep_kernel.h"

// clang-format off
#define VORN_DVN_SEP_CMYK_THRESHOLD_TABLES(T) \
  T(VORN_DVN, RukDvnSepCmykThresholdTable, , , NUL, , VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepCmykThresholdAttributeTable, , , NUL, , VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepCmykBlankThresholdTable, , , NUL, , VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepCmykBlankThresholdAttributeTable, , , NUL, , VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
// clang-format on

namespace vorn::ht::dvn {

VORN_DVN_SEP_CMYK_THRESHOLD_TABLES(VORN_SEP_DEFINE_TABLE)

}  // namespace vorn::ht::dvn
