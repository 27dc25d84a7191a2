// The kernel tables the second generation's job start selects from: the
// seventeen separation-kernel tables and the two threshold dither-kernel
// tables, read through one record of table pointers, and the four
// error-diffusion tables. The module's own record names the built-in
// tables; tests of the engine may put another in its place.
#ifndef VORN_HALFTONE_RUK_DVN_KERNEL_TABLES_H
#define VORN_HALFTONE_RUK_DVN_KERNEL_TABLES_H

#include "halftone/ruk/band/diffusion_state.h"
#include "halftone/ruk/band/dither_selection.h"
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::dvn {

// Threshold dither kernels by bit_per_color (keys 1, 2 and 0x22): for
// conversion kinds other than 4 and 6 (zero groups skipped), and for kinds 4
// and 6 (every group looked up). Rows {key, kernel8 for dither mode 1,
// kernel16 for dither mode 2}, ended by key -1.
extern const DITHER_KERNEL_ROW RukDvnDitherTable[];
extern const DITHER_KERNEL_ROW RukDvnDitherTableKind46[];

// Error-diffusion kernels, rows {level set, ratio code, kernel} ended by
// ratio 0: one bit for halftone types other than 6 and for type 6 (one row
// per ratio code), two bits likewise (one row per level set and ratio
// code); the tables differ only in the rows of ratio code 1. They are the
// first generation's tables, row for row.
inline constexpr const DIFFUSION_KERNEL_ROW* RukDvnDiffusionTable = DiffusionKernelTable1;
inline constexpr const DIFFUSION_KERNEL_ROW* RukDvnDiffusionTableType6 = DiffusionKernelTable1Type6;
inline constexpr const DIFFUSION_KERNEL_ROW* RukDvnDiffusionSetTable = DiffusionKernelTable2;
inline constexpr const DIFFUSION_KERNEL_ROW* RukDvnDiffusionSetTableType6 =
    DiffusionKernelTable2Type6;
// The four as SelectDiffusionKernel takes them.
inline constexpr DIFFUSION_KERNEL_TABLES kRukDvnDiffusionTables{
    RukDvnDiffusionTable, RukDvnDiffusionTableType6, RukDvnDiffusionSetTable,
    RukDvnDiffusionSetTableType6};

struct RUK_DVN_KERNEL_TABLES {
  const KERNEL_ROW* rgb;
  const KERNEL_ROW* rgbAttribute;
  const KERNEL_ROW* rgbExtraInk;
  const KERNEL_ROW* rgbThreshold;
  const KERNEL_ROW* rgbThresholdAttribute;
  const KERNEL_ROW* rgb16;
  const KERNEL_ROW* rgb16Attribute;
  const KERNEL_ROW* cmyk;
  const KERNEL_ROW* cmykAttribute;
  const KERNEL_ROW* cmykBlank;
  const KERNEL_ROW* cmykBlankAttribute;
  const KERNEL_ROW* cmykThreshold;
  const KERNEL_ROW* cmykThresholdAttribute;
  const KERNEL_ROW* cmykBlankThreshold;
  const KERNEL_ROW* cmykBlankThresholdAttribute;
  const KERNEL_ROW* cmyk16;
  const KERNEL_ROW* cmyk16Attribute;
  const DITHER_KERNEL_ROW* dither;
  const DITHER_KERNEL_ROW* ditherKind46;
};

// The built-in tables.
extern const RUK_DVN_KERNEL_TABLES kRukDvnKernelTables;

// The record the selections read now.
const RUK_DVN_KERNEL_TABLES& KernelTables();
// Puts tables in the module's place; nullptr restores kRukDvnKernelTables.
// The record must outlive every job start that reads it.
void SetKernelTables(const RUK_DVN_KERNEL_TABLES* tables);

}  // namespace vorn::ht::dvn

#endif
