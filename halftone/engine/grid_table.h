// Screens (grid tables), read the same way by both engine generations. Two
// forms, by the signature at bytes 4-7:
//   CF F9 2E 47, bytes 8 and 9 both 3: a plain threshold matrix. u16 data
//     offset at 10, u16 width at 12 and height at 14, u32 maximum 4080 at 16,
//     bytes 22-23 (2, 0) for 16-bit or (1, 4) for packed 12-bit values, u16
//     shift at 24, byte 26 the shift kind (1: a row shift, 0: a column
//     shift), byte 27 zero.
//   E7 CB 0D 1E, u32 2 at 8: a cell table. u32 data offset at 12 (the u32 at
//     68 plus 72), u32 cell length 8 or 16 at 16, cell columns at 20 and
//     rows at 24 (4 x 2 or 2 x 4 cells of 8, 4 x 4 of 16), cell count at 28
//     (width x height / cell size), width at 32, height at 36, maximum 4080
//     at 40, row shift at 52 (a multiple of the cell columns), column shift
//     at 56 (of the cell rows), at most one of them positive, u32 0 at 60.
//     One row of cell-length u16 entries per cell: the low 12 bits the
//     threshold, the high 4 its rank within the cell.
// Loaders name a failure by a detail number that each engine places in its
// own code family (51 to 57 and 80 to 91).
#ifndef VORN_HALFTONE_ENGINE_GRID_TABLE_H
#define VORN_HALFTONE_ENGINE_GRID_TABLE_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_unpack.h"

namespace vorn::ht {

inline constexpr int32_t kGridPlain = 0;  // a threshold matrix
inline constexpr int32_t kGridCells = 1;  // a cell table

struct GRID_TABLE {
  const uint8_t* data;
  int32_t maximum;
  int32_t width;
  int32_t height;
  int32_t rowShift;
  int32_t columnShift;
  int32_t type;           // kGridPlain or kGridCells
  int32_t valueBits;      // 12 or 16 for a matrix
  int32_t shiftKind;      // byte 26 of a matrix
  int32_t cellValueBits;  // the cell length, 8 or 16, of a cell table
  int32_t cellColumns;
  int32_t cellRows;
  int32_t cellCount;
  int32_t trailing;
};

// Details of a refusal (the engine adds its family: 4900 or 490000).
inline constexpr uint32_t kGridErrSignature = 51;
inline constexpr uint32_t kGridErrVersion = 52;

// The record in pool memory, or NULL with *detail the number of the first
// failing check (0 when the pool is exhausted). Every value the record
// addresses lies inside the resource.
GRID_TABLE* CreateGridTable(RUK_RESOURCE resource, RUK_MEM_POOL* pool, uint32_t* detail);

// The threshold at (x, y) of a matrix; -1 out of range, for NULL or a cell
// table.
int32_t GetGridValue(const GRID_TABLE* grid, int32_t x, int32_t y);
// The low 12 bits of entry column of cell row of a cell table: row below
// the row count (and the cell count), column below the cell length; else -1.
int32_t GetGridCell(const GRID_TABLE* grid, int32_t row, int32_t column);
// The 16-bit entry index of cell cell of a cell table (cell below the cell
// count, index below the cell length), -1 otherwise.
int32_t GetGridCellEntry(const GRID_TABLE* grid, int32_t cell, int32_t index);
// Cells per row (width / cell columns) of a cell table, else -1.
int32_t GetGridRowCount(const GRID_TABLE* grid);
// The threshold at (x, y) of either form: a matrix's value (GetGridValue);
// for a cell table the low 12 bits of entry (y mod rows) x columns + x mod
// columns of cell (x / columns) mod cells-per-row + (y / rows) x
// cells-per-row, so x wraps by the table's width while y must lie below its
// height. -1 for NULL, negative coordinates or a place outside the table.
int32_t GetGridThreshold(const GRID_TABLE* grid, int32_t x, int32_t y);
// The column shift; -1 for NULL.
int32_t GetGridKind(const GRID_TABLE* grid);
// The type; -1 for NULL.
int32_t GetGridType(const GRID_TABLE* grid);

}  // namespace vorn::ht

#endif
