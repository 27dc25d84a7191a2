// Dot-level tables: for each input level of an ink, how much of each dot
// size the dither kernels put down. A table has rows (input levels, e.g.
// 256, 512 or 65535) of up to six columns (dot sizes), each column with the
// output code it stands for; the amounts are rows x columns unsigned 32-bit
// values, row-major. Loaded per ink at job start and re-shaped there.
#ifndef VORN_HALFTONE_RUK_TABLES_DOT_LEVEL_TABLE_H
#define VORN_HALFTONE_RUK_TABLES_DOT_LEVEL_TABLE_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

// Most columns (dot sizes) of a table.
inline constexpr int kLevelColumnsMax = 6;

struct DOT_LEVEL_TABLE {
  int32_t rows;
  int32_t columns;
  int32_t levelValues[kLevelColumnsMax];  // output code of each column, 0 = no dot
  uint32_t* amounts;                      // rows x columns, row-major
  // Rows the amounts have room for when that is more than rows (work
  // tables); 0 means rows.
  int32_t capacityRows = 0;
};

// 0 when both have the same rows, columns and six level values.
bool SameLevelHeader(const DOT_LEVEL_TABLE& a, const DOT_LEVEL_TABLE& b);
// out takes the columns and level values of like, rows rows and zeroed
// amounts with room for roomRows rows (its capacityRows; at least rows):
// 0, or 1 for columns outside 1..6, rows outside 0..roomRows or an
// exhausted pool.
int32_t AllocLevelTableLike(DOT_LEVEL_TABLE* out, const DOT_LEVEL_TABLE& like, int32_t rows,
                            int32_t roomRows, RUK_MEM_POOL* pool);
// out = table with a pool copy of its amounts, all the rows they have room
// for: 0, or 1 for NULL or missing amounts, no rows or an exhausted pool.
int32_t CopyLevelTableOf(const DOT_LEVEL_TABLE& table, DOT_LEVEL_TABLE* out, RUK_MEM_POOL* pool);
// Row out (columns values) at position j + f / 256 between rows j and j + 1
// (each amount a + (b - a) x f / 256 rounded half away from zero); the last
// row for j >= rows - 1.
void BlendLevelRow(const DOT_LEVEL_TABLE& table, size_t j, uint32_t f, uint32_t* out);

// Turns each row into its suffix sums in place (value[c] += value[c + 1] for
// c from columns - 2 down to 0); nothing changes for one column or no rows.
// 0, or 1 for a NULL table or NULL amounts.
int32_t CumulateRows(DOT_LEVEL_TABLE* table);
// 0 when both tables have the same rows, columns, six level values and
// rows x columns amounts; otherwise (or for a NULL table) 1.
int32_t TablesEqual(const DOT_LEVEL_TABLE* a, const DOT_LEVEL_TABLE* b);
// For every row r: out[r] = (sum over the columns c of (weights[c] >> 8) x
// amount[r][c] x levelValues[c] + 128) >> 8, in unsigned 32-bit arithmetic;
// weights are 16.16 (0x10000 = 1). 0; 1 for a NULL argument, NULL amounts
// with rows, or columns outside 0..6.
int32_t WeightedTotalCurve(const DOT_LEVEL_TABLE* table, uint32_t* out, const uint32_t* weights);

// ---- Level-table sets ----

// The most any row of a loaded table may sum to (255 x 16).
inline constexpr uint32_t kLevelAmountMax = 4080;
// Rows of the tables of 8-bit samples: the kernels index them by the sample.
inline constexpr int32_t kLevelRows8 = 256;
// Rows of the work tables of mode 1 and of 16-bit samples.
inline constexpr int32_t kLevelRows512 = 512;
inline constexpr int32_t kLevelRows16 = 65536;

// Codes recorded while loading a set.
inline constexpr uint32_t kLevelErrRows = 6751;        // no rows, or fewer than 256
inline constexpr uint32_t kLevelErrRowsDiffer = 6752;  // not the row count of the others
inline constexpr uint32_t kLevelErrFullScale = 6753;   // full-scale value not 4080
inline constexpr uint32_t kLevelErrColumns = 6754;     // column count not the ink's level mask
inline constexpr uint32_t kLevelErrOrder = 6755;       // non-zero level values decrease
inline constexpr uint32_t kLevelErrEmptyColumn = 6756; // a column of level 0 with amounts

// One table per ink-list index; zero beyond the ink count.
struct DOT_LEVEL_SET {
  DOT_LEVEL_TABLE tables[kRukInkMax];
};

// Refusal of LoadLevelTable that the set loader records no code for: a row
// summing above 4080, an unreadable entry or an exhausted pool.
inline constexpr uint32_t kLevelErrUnrecorded = 1;

// The table of ink code (levelMask its highest level) from the SMB table,
// with the row count its row length gives (the callers check it): the
// full-scale value must be 4080 (6753), the columns the level mask (6754),
// the non-zero level values ascending (6755), a column of level value 0
// empty (6756), no row above 4080. 0 or the refusal.
uint32_t LoadLevelTable(const RUK_SMB_TABLE* smb, int32_t code, int32_t levelMask,
                        DOT_LEVEL_TABLE* out, RUK_MEM_POOL* pool);

// The level tables of every ink of the ink set from the entry's SMB table:
// per ink code the table's row length (the rows; all inks alike, or rows
// when it is not 0), its full-scale value 4080, the ink's columns with
// their values as level values and element (row r, column j) as amount.
// NULL with 6751-6756 recorded; NULL without a code for a row summing above
// 4080, an ink set outside 1..16 inks or an exhausted pool.
DOT_LEVEL_SET* LoadLevelTableSet(const RUK_SMB_TABLE* smb, int32_t rows, const RUK_INK_SET* inkSet,
                                 RUK_MEM_POOL* pool);
// Per ink a table with the main table's columns and level values: mode 1
// room for 512 rows and the main table's row count (at most 512), any other
// mode room for 65536 rows and that row count. NULL for a bad argument or an
// exhausted pool.
DOT_LEVEL_SET* CreateWorkSet(const DOT_LEVEL_SET* mainSet, int32_t mode, const RUK_INK_SET* inkSet,
                             RUK_MEM_POOL* pool);
// Per ink the work table of 512 rows: a 512-row table copied, a 256-row one
// doubled (even rows the old rows, odd rows the mean of two neighbours,
// rows 510 and 511 the last row). 0, or 1 for other row counts.
int32_t ExpandLevelRows512(const DOT_LEVEL_SET* mainSet, DOT_LEVEL_SET* workSet,
                           const RUK_INK_SET* inkSet);
// Frees the amounts and the set: 0, the pool's error, or 6701 for NULL.
uint32_t FreeLevelTableSet(DOT_LEVEL_SET* set, RUK_MEM_POOL* pool);
// 0 when every descriptor has the same rows, columns and level values in
// both sets; else (or for NULL) 1.
int32_t SameLevelHeaders(const DOT_LEVEL_SET* a, const DOT_LEVEL_SET* b);
// 0 when tables i and j of the set are equal (TablesEqual); else 1.
int32_t SameLevelTables(const DOT_LEVEL_SET* set, int32_t i, int32_t j);
// out = table i (i < 16) with a pool copy of its amounts: 0, or 1.
int32_t CopyLevelTable(const DOT_LEVEL_SET* set, DOT_LEVEL_TABLE* out, int32_t i,
                       RUK_MEM_POOL* pool);
// Only the column count and the level values of table i: 0, or 1.
int32_t CopyLevelValues(const DOT_LEVEL_SET* set, DOT_LEVEL_TABLE* out, int32_t i);
// The amounts of source into destination, whose columns, rows and level
// values must match: 0, or 1.
int32_t CopyLevelData(const DOT_LEVEL_TABLE* source, DOT_LEVEL_TABLE* destination);
// 0 when every ink's value lies in 0..4096; 1 otherwise or for an ink count
// outside 1..16.
int32_t CheckInkValues(const int32_t* values, const RUK_INK_SET* inkSet);

// ---- Transformations ----

// A table of 4 to 6 columns keeps three: amounts from column amountsFrom
// and level values from column valuesFrom (each 0 or 3), zero where the
// table has none. Tables of 1 to 3 columns stay. 0, or 1 for NULL, 7 or
// more columns or another start.
int32_t KeepColumnHalf(DOT_LEVEL_TABLE* table, int32_t amountsFrom, int32_t valuesFrom);
// A table of 4 to 6 columns becomes the three columns of one output
// variant: variant 1 keeps amounts 0..2 with level values 3..5, variant 0
// amounts 3..5 (zero-padded) with level values 0..2. Tables of 1 to 3
// columns stay. 0, or 1 for NULL, 7 or more columns or a variant not 0/1.
int32_t SplitVariantColumns(DOT_LEVEL_TABLE* table, int32_t variant);
// Work table i = table passed through the grey line table: row r of the
// line table (4 bytes per plane at byte 4 x (plane + planes x r): a
// fraction f, then a row index j) gives the table's last row for j >=
// rows - 1, else a_j + (a_j+1 - a_j) x f / 256 rounded half away from zero.
// lineBytes bounds the line table. 0, or 1.
int32_t ApplyGreyLineTable(const DOT_LEVEL_TABLE* table, int32_t i, const uint8_t* lineTable,
                           size_t lineBytes, int32_t plane, int32_t planes, DOT_LEVEL_SET* workSet);
// Work table i = the table of at most 257 rows spread over 16-bit samples:
// row 256 s + u = a_s + (a_s+1 - a_s) x u / 256 rounded half away from zero
// per segment s; the first row after the segments copies the row before
// it, and so do all further rows. 65536 rows. 0, or 1.
int32_t ExpandLevelTable16(const DOT_LEVEL_TABLE* table, int32_t i, DOT_LEVEL_SET* workSet);

}  // namespace vorn::ht

#endif
