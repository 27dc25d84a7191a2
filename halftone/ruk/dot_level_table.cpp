/*
 * Reshapes, compares and totals dot-level tables with unsigned 32-bit amounts, whose sums wrap on
 * overflow. The three functions share no state, and 0 stands for success or equality.
 */
#include "halftone/ruk/dot_level_table.h"

#include <cstddef>

namespace vorn::ht {

namespace {

size_t ValueCount(const DOT_LEVEL_TABLE& t) {
  if (t.rows < 1 || t.columns < 1) return 0;
  return static_cast<size_t>(t.rows) * static_cast<size_t>(t.columns);
}

}  // namespace

int32_t CumulateRows(DOT_LEVEL_TABLE* table) {
  if (table == nullptr || table->amounts == nullptr) return 1;
  if (table->columns < 2) return 0;
  const size_t columns = static_cast<size_t>(table->columns);
  for (size_t r = 0; r < static_cast<size_t>(table->rows < 0 ? 0 : table->rows); ++r) {
    uint32_t* row = table->amounts + r * columns;
    // Running from the right lets each step add a finished sum: 1, 2, 3 becomes 6, 5, 3. A second
    // call would sum the sums again, giving 14, 8, 3.
    for (size_t c = columns - 1; c > 0; --c) row[c - 1] += row[c];
  }
  return 0;
}

int32_t TablesEqual(const DOT_LEVEL_TABLE* a, const DOT_LEVEL_TABLE* b) {
  if (a == nullptr || b == nullptr) return 1;
  if (a->rows != b->rows || a->columns != b->columns) return 1;
  for (int c = 0; c < kLevelColumnsMax; ++c) {
    if (a->levelValues[c] != b->levelValues[c]) return 1;
  }
  const size_t n = ValueCount(*a);
  // Sharing one amounts array, or both having none, settles equality before the NULL test.
  if (n == 0 || a->amounts == b->amounts) return 0;
  if (a->amounts == nullptr || b->amounts == nullptr) return 1;
  for (size_t i = 0; i < n; ++i) {
    if (a->amounts[i] != b->amounts[i]) return 1;
  }
  return 0;
}

int32_t WeightedTotalCurve(const DOT_LEVEL_TABLE* table, uint32_t* out, const uint32_t* weights) {
  if (table == nullptr || out == nullptr || weights == nullptr) return 1;
  if (table->columns < 0 || table->columns > kLevelColumnsMax) return 1;
  if (table->rows < 1) return 0;
  if (table->amounts == nullptr) return 1;
  const size_t columns = static_cast<size_t>(table->columns);
  for (size_t r = 0; r < static_cast<size_t>(table->rows); ++r) {
    const uint32_t* row = table->amounts + r * columns;
    uint32_t sum = 0;
    for (size_t c = 0; c < columns; ++c) {
      // The shift leaves the weight 8 fraction bits, which the rounding below removes: weight
      // 0x8000, amount 3 and level 1 give 384, then (384 + 128) >> 8 = 2.
      sum += (weights[c] >> 8) * row[c] * static_cast<uint32_t>(table->levelValues[c]);
    }
    out[r] = (sum + 128) >> 8;
  }
  return 0;
}

}  // namespace vorn::ht
