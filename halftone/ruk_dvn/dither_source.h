// The dither tables of an area: per ink of the ink list the threshold
// matrix of its qorv grid (the class's grid of the ink's order slot) in the
// stored order the kernels read, and the offset of its matrix on the page
// from the class's vinfo table. Inks whose slots name one grid share one
// table. The page position of a pixel in a table is TilePhase
// (halftone/engine/dither_roles.h).
#ifndef VORN_HALFTONE_RUK_DVN_DITHER_SOURCE_H
#define VORN_HALFTONE_RUK_DVN_DITHER_SOURCE_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/grid_table.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/slut_object.h"

namespace vorn::ht::dvn {

// Order types (the job setting's DitherOrderType).
inline constexpr int32_t kDitherRowOrder = 0;   // row by row
// Rows in pairs, the two values of a column next to each other.
inline constexpr int32_t kDitherPairOrder = 1;

// Codes of the offsets left in the engine's error slot.
inline constexpr uint32_t kDitherOffsetErrEntry = 500053;    // an entry beyond the table
inline constexpr uint32_t kDitherOffsetErrDivisor = 500054;  // a divisor of 0

// What a conversion method adds to its tables: extra stored columns of each
// row (taken from the tile to the right) and a base added to every value.
struct DITHER_TERMS {
  int32_t extension;
  uint32_t base;
};

// Per ink of the ink list its table; inks of one grid share it.
struct DITHER_TABLE_LIST {
  DITHER_TABLE* tables[kDvnInkMax];
};

// Per ink of the ink list the offset {x, y} of its matrix.
struct DITHER_OFFSETS {
  uint32_t xy[kDvnInkMax][2];
};

// What an area's dither tables are.
struct RUK_DVN_DITHER_SOURCE {
  int32_t count;  // tables built (shared ones once)
  DITHER_TABLE_LIST* tables;
  DITHER_OFFSETS* offsets;
};

// The table of a threshold matrix: order type 0 stores height rows of
// ScreenRowLength(width, extension) values, row y's width values and then
// the values that follow in the tiling (the tile to the right lies
// columnShift rows down); order type 1 (even width and height) stores per
// pair of rows each column's two values. Each value is base + the matrix's.
// NULL for a NULL or cell grid, another order type, odd sides in order 1,
// a value the grid does not give, or an exhausted pool.
DITHER_TABLE* CreateDitherTable(const GRID_TABLE* grid, int32_t orderType,
                                const DITHER_TERMS& terms, RUK_MEM_POOL* pool);

// Values a table stores: height rows of the stored row length (order type
// 0), or of the width (order type 1, or a stored row length of 0).
size_t DitherTableValues(const DITHER_TABLE& t);
// Equal in order type, width, height, shifts, stored row length and every
// stored threshold.
bool DitherTablesEqual(const DITHER_TABLE& a, const DITHER_TABLE& b);

// The tables of the inks of an area from its qorv table: a table is built
// per grid (an ink whose grid an earlier ink has shares that ink's table)
// when the method asks for tables: modes 2 and 4 always (mode 4 for every
// intent), mode 1 when the conversion's screen has some ink of a mode other
// than 4. Mode 1 adds 4 extra columns and the screen unit as base, modes 2
// and 4 nothing. *count = the tables built. NULL for NULL arguments,
// another mode, an ink without a grid, an ink set outside 1..16 inks, a
// refused table or an exhausted pool.
DITHER_TABLE_LIST* BuildDitherSource(int32_t* count, const RUK_DVN_QORV_TABLE* qorv,
                                     const RUK_DVN_CONVERSION* conversion, int32_t mode,
                                     const RUK_DVN_JOB_SETTING* setting,
                                     const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The offsets of the inks: with the entry of the ink's order slot in the
// vinfo table, x = n_x x width / d_x + a_x and y = n_y x height / d_y + a_y
// of the ink's grid. NULL with 500053 or 500054 in the error slot for an
// entry beyond the table or a divisor 0; NULL for NULL arguments, an ink
// without a grid or an exhausted pool.
DITHER_OFFSETS* BuildDitherOffsets(const RUK_DVN_QORV_TABLE* qorv, const RUK_DVN_INK_SET* inkSet,
                                   RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
