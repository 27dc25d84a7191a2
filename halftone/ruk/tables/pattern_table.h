// Pattern tables of cell screening: for each cell of an ink's cell screen
// and each input level, which dot composition the cell gets. A composition
// is a count triple (small s, medium m, large l) with s + m + l <= P, the
// cell's pixel count (8 or 16); its code is the base-4 number of s digits
// 1, then m digits 2, then l digits 3. Per cell the table lists up to L
// level bounds, each with the index of the composition used up to it.
#ifndef VORN_HALFTONE_RUK_TABLES_PATTERN_TABLE_H
#define VORN_HALFTONE_RUK_TABLES_PATTERN_TABLE_H

#include <cstdint>

#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/tables/level_curves.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/tables/screens.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

inline constexpr uint32_t kPatternErrCurves = 7651;

struct PATTERN_TABLE {
  uint8_t* bounds;     // levels per cell
  uint16_t* indexes;   // levels per cell
  uint32_t* codes;     // capacity
  uint8_t* order;      // 8 bytes per cell: the pixels' places, packed from bit 0
  int32_t cellWidth;
  int32_t cellHeight;
  int32_t across;
  int32_t down;
  int32_t xShift;
  int32_t yShift;
  int32_t capacity;  // 256 for 8-pixel cells, 1024 for 16-pixel cells
  int32_t levels;    // L: 32 or 64
};

// The pattern tables of a job by variant index (shared where equal).
struct INK_PATTERN_TABLES {
  PATTERN_TABLE* tables[kRukInkMax];
};

// The number of compositions of a P-pixel cell, (P + 1)(P + 2)(P + 3) / 6.
int32_t CompositionCount(int32_t pixels);
// Composition codes in index order (l slowest, then m, then s) into codes
// (capacity entries, zero after the last) and the index of each triple at
// (l (P + 1) + m) (P + 1) + s into index ((P + 1)^3 entries, 0 for
// impossible triples). The composition count.
int32_t BuildCompositions(int32_t pixels, uint32_t* codes, int32_t capacity, uint16_t* index);

// Reduces count bounds (count <= 2L - 1) to L: the first 2L - 1 - count
// stay, the following ones merge in pairs (level LookupCurve(curve B, mean
// of curve A at both), the first one's index), the last stays. The count
// written: L, count when it is not above L, or -1 for more than 2L - 1.
int32_t MergeBreakpoints(const uint8_t* bounds, const uint16_t* indexes, int32_t count,
                         int32_t levels, const uint32_t* curveA, const uint32_t* curveB,
                         uint8_t* outBounds, uint16_t* outIndexes);

// The pattern table of a cell screen for a prepared level table of one or
// three columns (suffix sums) and at least 256 rows; table kind 1 (L 32
// for 8-pixel cells, 64 for 16), 2 (L 32) or 3 (L 64). NULL for a bad
// argument, a cell of other than 8 or 16 pixels, more bounds than can be
// merged, or an exhausted pool.
PATTERN_TABLE* BuildPatternTable(const PATTERN_CELL* cell, const uint32_t* curveB,
                                 const uint32_t* curveA, const DOT_LEVEL_TABLE* levelTable,
                                 int32_t tableKind, RUK_MEM_POOL* pool);

// The level table of variant index v: a copy of its base ink's main table,
// re-sampled through the ink's curves when resample is 1, cumulated and
// split by bit 8 of the variant code. 0, or 1.
int32_t PrepareInkLevelTable(const INK_LEVEL_OBJECT* levels, DOT_LEVEL_TABLE* out, int32_t v,
                             int32_t resample, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The pattern table of every variant from the cell of its base ink in set
// setIndex (0 or 1) and its prepared level table; a variant with the same
// cell and an equal level table as an earlier one shares its table. The
// conversion supplies curves A and B: without it NULL, with 7651 recorded
// unless *modeWord is -1. Tables built are counted in *counter.
INK_PATTERN_TABLES* BuildInkPatternTables(const SEP_LUT* conversion, const INK_LEVEL_OBJECT* levels,
                                          const SCREEN_SET* screens, const int32_t* modeWord,
                                          int32_t setIndex, int32_t tableKind, int32_t resample,
                                          int32_t oneSet, int32_t* counter,
                                          const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif
