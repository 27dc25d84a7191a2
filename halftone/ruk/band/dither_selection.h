// The choice of the screen dither kernel and the callers that check and
// pass its arguments. A halftoner keeps one DITHER_SELECTION: the kernel of
// its bits-per-colour code for its input sample size, from
// DitherKernelTableGrey for grey conversions (kinds 4 and 6) and from
// DitherKernelTable for the others.
#ifndef VORN_HALFTONE_RUK_BAND_DITHER_SELECTION_H
#define VORN_HALFTONE_RUK_BAND_DITHER_SELECTION_H

#include <cstdint>

#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/kernels/screen_kernels.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/tables/screens.h"

namespace vorn::ht {

// A row of a kernel table; a row with code -1 ends the table.
struct DITHER_KERNEL_ROW {
  int32_t code;  // bit_per_color
  DITHER_KERNEL kernel8;
  DITHER_KERNEL kernel16;
};

// Conversion kinds other than 4 and 6.
inline constexpr DITHER_KERNEL_ROW DitherKernelTable[] = {
    {1, ScreenKernel1Bit, ScreenKernel1Bit16},
    {2, ScreenKernel2Bit, ScreenKernel2Bit16},
    {0x22, ScreenKernel2Bit, ScreenKernel2Bit16},
    {-1, nullptr, nullptr},
};
// Conversion kinds 4 and 6 (grey): every 8-bit group is looked up.
inline constexpr DITHER_KERNEL_ROW DitherKernelTableGrey[] = {
    {1, ScreenKernel1BitGrey, ScreenKernel1Bit16},
    {2, ScreenKernel2BitGrey, ScreenKernel2Bit16},
    {0x22, ScreenKernel2BitGrey, ScreenKernel2Bit16},
    {-1, nullptr, nullptr},
};

struct DITHER_SELECTION {
  uint32_t conversionKind;
  uint32_t sampleSize;     // 1 or 2 bytes
  DITHER_KERNEL kernel8;   // NULL unless sampleSize is 1
  DITHER_KERNEL kernel16;  // NULL unless sampleSize is 2
  // Bits per output pixel of the kernel (the code's low four bits): a
  // level entry holds three thresholds for 2 and one for 1.
  uint32_t outputBits;
};

// The selection for the first row of the kind's table whose code is
// bitPerColor: its 8-bit kernel for sample size 1, its 16-bit kernel for 2.
// NULL for a code without a row, another sample size, or an exhausted pool.
DITHER_SELECTION* CreateDitherSelection(uint32_t conversionKind, uint32_t sampleSize,
                                        int32_t bitPerColor, RUK_MEM_POOL* pool);
// The same over another generation's tables: table for the conversion kinds
// other than 4 and 6, tableKind46 for those two.
DITHER_SELECTION* CreateDitherSelection(uint32_t conversionKind, uint32_t sampleSize,
                                        int32_t bitPerColor, RUK_MEM_POOL* pool,
                                        const DITHER_KERNEL_ROW* table,
                                        const DITHER_KERNEL_ROW* tableKind46);

// True when a kernel may walk screen from phase over pixels first ..
// first + count - 1 of screen row y: a screen of at least one row and
// column, 0 <= yShift < height, xShift >= 0, rows of at least width + 3
// entries, and no negative position.
bool ScreenRunUsable(const SCREEN* screen, const SCREEN_PHASE* phase, int32_t first, int32_t count,
                     int32_t y);

// True when the class 0 table t holds an entry of the kernel's thresholds
// (three for 2-bit output, one for 1-bit) for each of rows sample values.
bool LevelTableCovers(const DOT_LEVEL_TABLE* t, int64_t rows, uint32_t outputBits);

// What a halftoner keeps per variant for the prepared-cell kernels: the
// plan of the screen and class 0 level table (with its cache stamp) of the
// last run, in pool storage of room bytes, or the note that this key keeps
// the plain kernel. Zero-filled: nothing tried yet.
struct SCREEN_CELL_CACHE {
  const SCREEN* screen;
  const DOT_LEVEL_TABLE* table;
  uint64_t stamp;
  uint32_t outputBits;
  uint32_t sampleSize;
  int32_t state;  // kCellPlan* below
  int32_t builds;
  int64_t runs;  // runs since the cache was made
  uint8_t* storage;
  size_t room;
  dither::CellPlan plan;
};
inline constexpr int32_t kCellPlanNone = 0;
inline constexpr int32_t kCellPlanReady = 1;
inline constexpr int32_t kCellPlanPlain = 2;
// A variant whose key changes this often (more than kCellPlanFreeBuilds
// plans, fewer than kCellPlanRunsPerBuild runs per plan) keeps the plain
// kernel from then on: forming a plan costs about as much as dithering a
// screen's worth of pixels.
inline constexpr int32_t kCellPlanFreeBuilds = 4;
inline constexpr int64_t kCellPlanRunsPerBuild = 64;

// Dither one run of an 8-bit (16-bit) ink line with the selection's kernel.
// 1 for a NULL selection; 0 without a call when out or in is NULL or count
// is 0; 1 when screen, phase, levelDescs or either descriptor is NULL, the
// selection has no kernel for this sample size, the run or the screen
// cannot be walked (ScreenRunUsable), or the class 0 table holds no entry
// for every sample value (256 rows for 8-bit, 65536 for 16-bit input, of
// three thresholds for 2-bit output). Otherwise 0 after the call.
// With cells (the variant's cache) and stamp (the class 0 table's
// GetLevelTableStamp) the run goes, after the same checks, through the
// prepared-cell kernel when cells holds, or can form from pool, the plan of
// screen and levelDescs[0] at stamp, and through the selection's kernel
// otherwise; both give the same bytes. cells NULL or stamp 0: the
// selection's kernel.
int32_t RunScreenKernel8(const DITHER_SELECTION* selection, uint8_t* out, uint32_t fill,
                         const uint8_t* in, const uint8_t* attr, int32_t first, int32_t count,
                         const SCREEN* screen, const SCREEN_PHASE* phase,
                         const DOT_LEVEL_TABLE* const* levelDescs, int32_t y,
                         SCREEN_CELL_CACHE* cells = nullptr, uint64_t stamp = 0,
                         RUK_MEM_POOL* pool = nullptr);
int32_t RunScreenKernel16(const DITHER_SELECTION* selection, uint8_t* out, uint32_t fill,
                          const uint16_t* in, const uint8_t* attr, int32_t first, int32_t count,
                          const SCREEN* screen, const SCREEN_PHASE* phase,
                          const DOT_LEVEL_TABLE* const* levelDescs, int32_t y,
                          SCREEN_CELL_CACHE* cells = nullptr, uint64_t stamp = 0,
                          RUK_MEM_POOL* pool = nullptr);

}  // namespace vorn::ht

#endif
