// The tables of the RGB family with 16-bit output.
// The rows come from the generator lines below, as for the RGB tables; until
// a family's kernels are written its rows hold NULL cells (layout NUL), so a
// job that would need them is refused at its start.
#include "halftone/ruk/kernels/sep_table_rows.h"
#include "halftone/ruk_dvn/sep_kernel.h"

// clang-format off
#define VORN_DVN_SEP_RGB16_TABLES(T) \
  T(VORN_DVN, RukDvnSepRgb16Table, , , NUL, , VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE) \
  T(VORN_DVN, RukDvnSepRgb16AttributeTable, , , NUL, , VORN_SEP_INKS_1_16, VORN_SEP_INKS_NONE)
// clang-format on

namespace vorn::ht::dvn {

VORN_DVN_SEP_RGB16_TABLES(VORN_SEP_DEFINE_TABLE)

}  // namespace vorn::ht::dvn
