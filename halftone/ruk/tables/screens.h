// The threshold screens the dither kernels read, built at job start from
// the job's screen table set: a SCREEN per ink and set (the matrix tiled in
// one of two layouts, each value plus an offset), a phase table per set
// (each ink's screen offset), and for cell screening a PATTERN_CELL per ink
// and set. Screens that the set reports as shared are built once.
//
// Layout 1 (row-extended): each stored row y holds the W values of row y,
// then rowLength - W values continuing into the tile to the right, which is
// shifted down by yShift (row (y + yShift) mod H). 16-bit entries are
// packed two per word, low half first, continuing across rows; 32-bit
// entries one per word. Layout 2 (row pairs, even W and H): per pair of rows
// and column one word (low half row y, high half row y + 1) for 16-bit
// entries, two words for 32-bit entries.
#ifndef VORN_HALFTONE_RUK_TABLES_SCREENS_H
#define VORN_HALFTONE_RUK_TABLES_SCREENS_H

#include <cstdint>

#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/tables/screen_set.h"

namespace vorn::ht {

inline constexpr int32_t kScreenRowExtended = 1;
inline constexpr int32_t kScreenRowPairs = 2;
inline constexpr uint32_t kScreenErrOddPairs = 6951;

// Modes of BuildSetScreens.
inline constexpr int32_t kBuildScreens = 1;
inline constexpr int32_t kBuildCells = 2;
inline constexpr int32_t kBuildBoth = 3;

struct SCREEN {
  int32_t width;
  int32_t height;
  int32_t xShift;
  int32_t yShift;  // 0..height - 1
  uint32_t* thresholds;
  int32_t rowLength;  // entries per stored row
};

struct PATTERN_CELL {
  int32_t cellWidth;
  int32_t cellHeight;
  int32_t across;
  int32_t down;
  int32_t xShift;
  int32_t yShift;
  uint32_t* thresholds;  // cells x cell pixels
  uint32_t* pixels;      // per pixel its place 0 .. cell pixels - 1
};

// The screens and cells of one set by ink-list index, NULL where not built.
struct SCREEN_TABLE {
  SCREEN* screens[kRukInkMax];
  PATTERN_CELL* cells[kRukInkMax];
};

struct SCREEN_PHASE {
  int32_t x;
  int32_t y;
};
// Per ink-list index; 0 beyond the ink count.
struct PHASE_TABLE {
  SCREEN_PHASE entry[kRukInkMax];
};

// The screens and phases of a job (assembled by the job's bridges).
struct SCREEN_SET {
  int32_t sets;
  int32_t built;
  SCREEN_TABLE* tables[kScreenSetsMax];
  PHASE_TABLE* phases[kScreenSetsMax];
};

// Entries of a stored row of layout 1: W, or (W + extension) rounded down
// to even when extension > 1.
int32_t ScreenRowLength(int32_t width, int32_t extension);

// The screen of (set, ink-list index). NULL for a missing value, a layout
// other than 1 or 2, an element size other than 2 or 4, a yShift outside
// 0..H - 1 or a negative xShift, odd W or H in layout 2 (6951), or an
// exhausted pool.
SCREEN* BuildScreen(const RUK_SCREEN_SET* module, int32_t layout, uint32_t offset,
                    int32_t elementSize, int32_t extension, int32_t set, int32_t ink,
                    RUK_MEM_POOL* pool);
// The cells of (set, ink) by cell kind: 1 the screen's own cells, 2 4 x 4,
// 3 4 x 2, 4 2 x 4. Filled only for element size 2; NULL otherwise, for a
// missing value or an exhausted pool.
PATTERN_CELL* BuildPatternCell(const RUK_SCREEN_SET* module, int32_t elementSize, int32_t cellKind,
                               int32_t set, int32_t ink, RUK_MEM_POOL* pool);

// The screen table of a set: each ink takes the screen and cell of the
// latest earlier (set, ink) the module reports shared, or gets its own by
// mode (1 screens, 2 cells, 3 both), counted in *counter. earlier holds the
// tables of the sets before this one. NULL on a bad argument or a failed
// build.
SCREEN_TABLE* BuildSetScreens(const RUK_SCREEN_SET* module, SCREEN_TABLE* const* earlier,
                              int32_t set, int32_t layout, uint32_t offset, int32_t elementSize,
                              int32_t extension, int32_t cellKind, int32_t mode, int32_t* counter,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Per ink its screen's x and y offsets in the set from the screen
// information: x = value A of (set, rank, W), y = value B of (set, rank, H).
PHASE_TABLE* BuildScreenPhaseTable(const RUK_SCREEN_SET* module, int32_t set,
                                   const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);

// Entry i of a table, NULL for NULL or i outside 0..15.
SCREEN* GetSetScreen(const SCREEN_TABLE* table, int32_t i);
PATTERN_CELL* GetSetCell(const SCREEN_TABLE* table, int32_t i);
SCREEN_PHASE* GetPhaseEntry(PHASE_TABLE* table, int32_t i);

// Frees every screen and cell of the six tables once (clearing the other
// references to it), then the tables: 0, the pool's error, or 6901 for NULL.
uint32_t FreeSetTables(SCREEN_TABLE** tables, RUK_MEM_POOL* pool);
// 7001 for NULL, else the pool's result.
uint32_t FreePhaseTable(PHASE_TABLE* table, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif
