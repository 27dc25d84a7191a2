// Dot-level tables: for each input level of an ink, how much of each dot
// size the dither kernels put down. A table has rows (input levels, e.g.
// 256, 512 or 65535) of up to six columns (dot sizes), each column with the
// output code it stands for; the amounts are rows x columns unsigned 32-bit
// values, row-major. Loaded per ink at job start and re-shaped there.
#ifndef VORN_HALFTONE_RUK_DOT_LEVEL_TABLE_H
#define VORN_HALFTONE_RUK_DOT_LEVEL_TABLE_H

#include <cstdint>

namespace vorn::ht {

// Most columns (dot sizes) of a table.
inline constexpr int kLevelColumnsMax = 6;

struct DOT_LEVEL_TABLE {
  int32_t rows;
  int32_t columns;
  int32_t levelValues[kLevelColumnsMax];  // output code of each column, 0 = no dot
  uint32_t* amounts;                      // rows x columns, row-major
};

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

}  // namespace vorn::ht

#endif
