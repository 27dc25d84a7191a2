// The table modules of a job's screens: screens (49xx, over the grid
// tables), screen information (50xx) and screen id tables (51xx). Loaders
// record their failure code and return NULL.
//
// 50xx: signature E7 CB 0D FF at 4-7, u32 form 1 or 2 at 8 (the ink set's
//   kind), u32 offset of the rule table at 12, u32 row count at 16; rows of
//   two rules {multiplier a, divisor b, offset c} of one byte each.
// 51xx: signature FC F9 2E B8 at 4-7, form at 8 (1 one set, 2 several),
//   entries per set at 9 (below 17), sets at 10 (form 2, below 7); from 16
//   the set's u16 screen ids (form 1) or one u32 offset per set (form 2).
//   The second generation reads the same bytes as its per-ink value table:
//   up to 32 values, and for form 2 the one u32 offset at 16 whatever the
//   count at 10.
#ifndef VORN_HALFTONE_RUK_TABLES_SCREEN_TABLES_H
#define VORN_HALFTONE_RUK_TABLES_SCREEN_TABLES_H

#include <cstdint>

#include "halftone/engine/grid_table.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_unpack.h"

namespace vorn::ht {

inline constexpr int kScreenSetsMax = 6;

// ---- 49xx: screens ----
inline constexpr uint32_t kScreenCodeBase = 4900;  // plus the grid table's detail
// The screen in pool memory, or NULL with 49xx recorded.
GRID_TABLE* LoadScreenResource(RUK_RESOURCE resource, RUK_MEM_POOL* pool);
// The pool's result; 4901 for NULL.
uint32_t ReleaseScreenResource(GRID_TABLE* screen, RUK_MEM_POOL* pool);
int32_t GetRecordWord4(const GRID_TABLE* screen);  // the row shift; -1 for NULL
// Of a cell table only, else -1: the high 4 bits of entry index of cell
// cell; the cell count; cells per row; cell columns; cell rows.
int32_t GetNibbleEntry(const GRID_TABLE* screen, int32_t cell, int32_t index);
int32_t GetScreenCellCount(const GRID_TABLE* screen);
int32_t GetScreenCellColumns(const GRID_TABLE* screen);
int32_t GetRecordWord10(const GRID_TABLE* screen);
int32_t GetRecordWord11(const GRID_TABLE* screen);

// ---- 50xx: screen information ----
struct RUK_SCREEN_INFO {
  int32_t form;
  int32_t rows;
  const uint8_t* table[kScreenSetsMax];  // all the same rule table
};
// NULL with 5051 (signature), 5052 (form not 1 or 2, or a rule table
// outside the resource) or 5055 (form not the ink set's kind).
RUK_SCREEN_INFO* LoadScreenInfo(RUK_RESOURCE resource, const RUK_INK_SET* inkSet,
                                RUK_MEM_POOL* pool);
uint32_t ReleaseScreenInfo(RUK_SCREEN_INFO* info, RUK_MEM_POOL* pool);  // 5001 for NULL
// (a x x) / b + c with the first or the second rule of the row; -1 with
// 5053 for a row outside, 5054 for a divisor 0, -1 for NULL or a slot
// outside 0..5.
int32_t GetScreenInfoValueA(const RUK_SCREEN_INFO* info, int32_t slot, int32_t row, int32_t x);
int32_t GetScreenInfoValueB(const RUK_SCREEN_INFO* info, int32_t slot, int32_t row, int32_t x);

// ---- 51xx: screen id tables ----
struct RUK_SCREEN_ID_TABLE {
  int32_t entries;
  int32_t sets;
  const uint8_t* set[kScreenSetsMax];  // NULL beyond the set count
};
// NULL with 5151 (signature), 5152 (form), 5155 (entries above 16, or the
// form-1 entries outside the resource) or 5156 (sets outside 1..6, or a set
// outside the resource).
RUK_SCREEN_ID_TABLE* LoadScreenIdTable(RUK_RESOURCE resource, RUK_MEM_POOL* pool);
// What a reader of the table takes.
struct RUK_SCREEN_ID_FORMAT {
  int32_t maxEntries;  // 16 in the first generation
  // Form 2: 0 for one offset per set (1..6 sets), 1 for one offset at 16
  // serving any set count (only set 0 is then read).
  int32_t oneOffset;
};
// LoadScreenIdTable with the format's limits; with oneOffset a form-2
// table's values outside the resource give 5155.
RUK_SCREEN_ID_TABLE* LoadScreenIdTableEx(RUK_RESOURCE resource, const RUK_SCREEN_ID_FORMAT& format,
                                         RUK_MEM_POOL* pool);
uint32_t ReleaseScreenIdTable(RUK_SCREEN_ID_TABLE* table, RUK_MEM_POOL* pool);  // 5101 for NULL
// The id; -1 with 5154 (set outside, or not read) or 5153 (index) outside,
// -1 for NULL.
int32_t GetScreenId(const RUK_SCREEN_ID_TABLE* table, int32_t set, int32_t index);
int32_t GetRecordWord1(const RUK_SCREEN_ID_TABLE* table);  // the set count; -1 for NULL

}  // namespace vorn::ht

#endif
