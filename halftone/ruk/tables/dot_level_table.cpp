/*
 * Loads, checks and reshapes the per-ink tables that say how much of each dot size an input level
 * gets. A main set is read ink by ink from the SMB table, and a work set with its own amounts is
 * created from it. The expansion and line-table functions read a main table and write the work
 * table of an ink index, so the work set must exist with enough room before they run. Amounts lie
 * in separate pool blocks, which must be released along with the set.
 */
#include "halftone/ruk/tables/dot_level_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

size_t ValueCount(const DOT_LEVEL_TABLE& t) {
  if (t.rows < 1 || t.columns < 1) return 0;
  return static_cast<size_t>(t.rows) * static_cast<size_t>(t.columns);
}

size_t RoomRows(const DOT_LEVEL_TABLE& t) {
  return static_cast<size_t>(std::max(t.rows, t.capacityRows));
}

// a + (b - a) x u / 256, rounded half away from zero.
uint32_t Blend256(uint32_t a, uint32_t b, int64_t u) {
  const int64_t d = (static_cast<int64_t>(b) - static_cast<int64_t>(a)) * u;
  // Integer division truncates towards zero, so the half is added to the magnitude and the sign
  // put back afterwards. With a = 10, b = 7 and u = 128, d is -384, q is (384 + 128) / 256 = 2 and
  // the result is 8.
  const int64_t q = (d < 0 ? -d + 128 : d + 128) / 256;
  return static_cast<uint32_t>(static_cast<int64_t>(a) + (d < 0 ? -q : q));
}

uint32_t* AllocAmounts(RUK_MEM_POOL* pool, size_t rows, int32_t columns) {
  if (columns < 1 || columns > kLevelColumnsMax) return nullptr;
  return static_cast<uint32_t*>(PoolAlloc(pool, rows * static_cast<size_t>(columns) * sizeof(uint32_t)));
}

// The checks of a loaded table after its amounts: 0, kLevelAmountMax + 1
// for a row above the full scale (no code), or the code.
uint32_t CheckLoadedTable(const DOT_LEVEL_TABLE& t) {
  const size_t columns = static_cast<size_t>(t.columns);
  for (size_t r = 0; r < static_cast<size_t>(t.rows); ++r) {
    // Several 32-bit amounts could wrap in a 32-bit sum and slip under the limit; the 64-bit sum
    // cannot.
    uint64_t sum = 0;
    for (size_t c = 0; c < columns; ++c) sum += t.amounts[r * columns + c];
    if (sum > kLevelAmountMax) return kLevelAmountMax + 1;
  }
  int32_t last = 0;
  for (size_t c = 0; c < columns; ++c) {
    // Columns of level 0 are skipped and equal neighbours pass, so 1, 0, 2, 2 is accepted while 2,
    // 0, 1 returns kLevelErrOrder.
    if (t.levelValues[c] == 0) continue;
    if (t.levelValues[c] < last) return kLevelErrOrder;
    last = t.levelValues[c];
  }
  for (size_t c = 0; c < columns; ++c) {
    if (t.levelValues[c] != 0) continue;
    for (size_t r = 0; r < static_cast<size_t>(t.rows); ++r) {
      if (t.amounts[r * columns + c] != 0) return kLevelErrEmptyColumn;
    }
  }
  return 0;
}

}  // namespace

bool SameLevelHeader(const DOT_LEVEL_TABLE& a, const DOT_LEVEL_TABLE& b) {
  // All six level values are compared, also those past the column count, so unused slots must
  // match too.
  return a.rows == b.rows && a.columns == b.columns &&
         std::equal(a.levelValues, a.levelValues + kLevelColumnsMax, b.levelValues);
}

int32_t AllocLevelTableLike(DOT_LEVEL_TABLE* out, const DOT_LEVEL_TABLE& like, int32_t rows,
                            int32_t roomRows, RUK_MEM_POOL* pool) {
  if (out == nullptr || rows < 0 || roomRows < rows) return 1;
  out->rows = rows;
  out->columns = like.columns;
  std::copy(like.levelValues, like.levelValues + kLevelColumnsMax, out->levelValues);
  out->capacityRows = roomRows;
  // The block is sized by roomRows, not rows, so the table can later grow to capacityRows without
  // a new allocation. On failure the other fields are already written and amounts is null.
  out->amounts = AllocAmounts(pool, static_cast<size_t>(roomRows), like.columns);
  return out->amounts == nullptr ? 1 : 0;
}

int32_t CopyLevelTableOf(const DOT_LEVEL_TABLE& t, DOT_LEVEL_TABLE* out, RUK_MEM_POOL* pool) {
  if (out == nullptr) return 1;
  out->columns = t.columns;
  std::copy(t.levelValues, t.levelValues + kLevelColumnsMax, out->levelValues);
  if (t.amounts == nullptr || t.rows < 1) return 1;
  const size_t room = RoomRows(t);
  out->rows = t.rows;
  out->capacityRows = t.capacityRows;
  out->amounts = AllocAmounts(pool, room, t.columns);
  if (out->amounts == nullptr) return 1;
  // The spare rows are copied too, because the copy keeps capacityRows and so claims the same
  // room.
  std::copy(t.amounts, t.amounts + room * static_cast<size_t>(t.columns), out->amounts);
  return 0;
}

void BlendLevelRow(const DOT_LEVEL_TABLE& t, size_t j, uint32_t f, uint32_t* out) {
  const size_t rows = static_cast<size_t>(t.rows);
  const size_t cols = static_cast<size_t>(t.columns);
  // From the last row on there is no row j + 1 to blend with, so f is ignored. The table needs at
  // least one row, as rows - 1 would wrap for none.
  if (j + 1 >= rows) {
    std::copy(t.amounts + (rows - 1) * cols, t.amounts + rows * cols, out);
    return;
  }
  for (size_t c = 0; c < cols; ++c) {
    out[c] = Blend256(t.amounts[j * cols + c], t.amounts[(j + 1) * cols + c], f);
  }
}

int32_t CumulateRows(DOT_LEVEL_TABLE* table) {
  if (table == nullptr || table->amounts == nullptr) return 1;
  if (table->columns < 2) return 0;
  const size_t columns = static_cast<size_t>(table->columns);
  for (size_t r = 0; r < static_cast<size_t>(table->rows < 0 ? 0 : table->rows); ++r) {
    uint32_t* row = table->amounts + r * columns;
    // Runs from the right so that row[c] is already a suffix sum when it is added: 1, 2, 3 becomes
    // 1, 5, 3 and then 6, 5, 3.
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
      // The shift leaves the 16.16 weight 8 fraction bits, which the rounding shift below removes.
      // Weight 0x10000 becomes 256, so amount 10 at level 2 adds 5120, and (5120 + 128) >> 8 is
      // 20.
      sum += (weights[c] >> 8) * row[c] * static_cast<uint32_t>(table->levelValues[c]);
    }
    out[r] = (sum + 128) >> 8;
  }
  return 0;
}

uint32_t LoadLevelTable(const RUK_SMB_TABLE* smb, int32_t code, int32_t levelMask,
                        DOT_LEVEL_TABLE* out, RUK_MEM_POOL* pool) {
  if (smb == nullptr || out == nullptr) return kLevelErrUnrecorded;
  const int32_t r = GetSmbRowLength(smb, code);
  if (r < 1) return kLevelErrUnrecorded;
  if (GetSmbValue1(smb, code) != static_cast<int32_t>(kLevelAmountMax)) return kLevelErrFullScale;
  const int32_t columns = GetSmbColumnCount(smb, code);
  if (columns < 1 || columns != levelMask) return kLevelErrColumns;
  DOT_LEVEL_TABLE& t = *out;
  t.rows = r;
  t.columns = columns;
  for (int32_t c = 0; c < columns; ++c) t.levelValues[c] = GetSmbColumnValue(smb, code, c);
  t.amounts = AllocAmounts(pool, static_cast<size_t>(r), columns);
  if (t.amounts == nullptr) return kLevelErrUnrecorded;
  for (int32_t row = 0; row < r; ++row) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t v = GetSmbEntry(smb, code, row, c);
      if (v < 0) return kLevelErrUnrecorded;
      t.amounts[static_cast<size_t>(row) * columns + c] = static_cast<uint32_t>(v);
    }
  }
  const uint32_t rc = CheckLoadedTable(t);
  // The row-sum result 4081 is only a marker that differs from the recorded codes, so it is turned
  // into the code-free refusal here.
  return rc == kLevelAmountMax + 1 ? kLevelErrUnrecorded : rc;
}

DOT_LEVEL_SET* LoadLevelTableSet(const RUK_SMB_TABLE* smb, int32_t rows, const RUK_INK_SET* inkSet,
                                 RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (smb == nullptr || n == 0 || rows < 0) return nullptr;
  auto* set = static_cast<DOT_LEVEL_SET*>(PoolAlloc(pool, sizeof(DOT_LEVEL_SET)));
  if (set == nullptr) return nullptr;
  // With rows 0 the first ink sets the row count for the rest: if it has 256 rows and the next
  // 512, the next is refused with kLevelErrRowsDiffer.
  int32_t fixed = rows;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t code = InkSetGetCode(inkSet, p);
    const int32_t r = GetSmbRowLength(smb, code);
    // The kernels of 8-bit samples index a table by the sample.
    if (r < kLevelRows8) {
      SetErrorCode(kLevelErrRows);
      return nullptr;
    }
    if (fixed == 0) fixed = r;
    if (r != fixed) {
      SetErrorCode(kLevelErrRowsDiffer);
      return nullptr;
    }
    const uint32_t rc = LoadLevelTable(smb, code, InkSetGetValue(inkSet, p), &set->tables[p], pool);
    if (rc != 0) {
      if (rc != kLevelErrUnrecorded) SetErrorCode(rc);
      return nullptr;
    }
  }
  return set;
}

DOT_LEVEL_SET* CreateWorkSet(const DOT_LEVEL_SET* mainSet, int32_t mode, const RUK_INK_SET* inkSet,
                             RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (mainSet == nullptr || n == 0) return nullptr;
  auto* set = static_cast<DOT_LEVEL_SET*>(PoolAlloc(pool, sizeof(DOT_LEVEL_SET)));
  if (set == nullptr) return nullptr;
  // In mode 1 the tables keep the main row count but get room for 512 rows, so that
  // ExpandLevelRows512 can fill them later. A 256-row main table thus gives rows 256 and
  // capacityRows 512; in other modes both are 65536.
  const int32_t room = mode == 1 ? kLevelRows512 : kLevelRows16;
  for (int32_t p = 0; p < n; ++p) {
    const DOT_LEVEL_TABLE& m = mainSet->tables[p];
    if (mode == 1 && m.rows > kLevelRows512) return nullptr;
    if (AllocLevelTableLike(&set->tables[p], m, mode == 1 ? m.rows : kLevelRows16, room, pool) != 0) {
      return nullptr;
    }
  }
  return set;
}

int32_t ExpandLevelRows512(const DOT_LEVEL_SET* mainSet, DOT_LEVEL_SET* workSet,
                           const RUK_INK_SET* inkSet) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (mainSet == nullptr || workSet == nullptr || n == 0) return 1;
  for (int32_t p = 0; p < n; ++p) {
    const DOT_LEVEL_TABLE& m = mainSet->tables[p];
    DOT_LEVEL_TABLE& w = workSet->tables[p];
    // Room is tested rather than rows, since a work table from CreateWorkSet may still report 256
    // rows here. The level values are not written and stay as that call set them. A failure leaves
    // the inks before this one expanded.
    if (m.amounts == nullptr || w.amounts == nullptr || m.columns != w.columns ||
        RoomRows(w) < static_cast<size_t>(kLevelRows512)) {
      return 1;
    }
    const size_t cols = static_cast<size_t>(m.columns);
    if (m.rows == kLevelRows512) {
      std::copy(m.amounts, m.amounts + kLevelRows512 * cols, w.amounts);
    } else if (m.rows == kLevelRows8) {
      // Source and work amounts must be separate blocks: at r = 1 the even row lands on row 2,
      // which the mean still has to read.
      const uint32_t* old = m.amounts;
      uint32_t* nw = w.amounts;
      std::copy(old + 255 * cols, old + 256 * cols, nw + 510 * cols);
      std::copy(old + 255 * cols, old + 256 * cols, nw + 511 * cols);
      for (size_t r = 255; r-- > 0;) {
        uint64_t even = 0, odd = 0;
        for (size_t c = 0; c < cols; ++c) {
          nw[2 * r * cols + c] = old[r * cols + c];
          nw[(2 * r + 1) * cols + c] = (old[r * cols + c] + old[(r + 1) * cols + c]) >> 1;
          even += nw[2 * r * cols + c];
          odd += nw[(2 * r + 1) * cols + c];
        }
        // A mean that only lost its rounding stays on the row below.
        if (even == odd + 1) {
          // Source rows 3, 2 and 2, 3 halve to 2, 2: the sums are 5 and 4, so the odd row becomes
          // 3, 2 and its total stays 5.
          std::copy(nw + 2 * r * cols, nw + (2 * r + 1) * cols, nw + (2 * r + 1) * cols);
        }
      }
    } else {
      return 1;
    }
    w.rows = kLevelRows512;
  }
  return 0;
}

uint32_t FreeLevelTableSet(DOT_LEVEL_SET* set, RUK_MEM_POOL* pool) {
  if (set == nullptr) return 6701;
  uint32_t rc = 0;
  for (DOT_LEVEL_TABLE& t : set->tables) {
    // All kRukInkMax slots are released because a set stores no ink count. Later blocks are still
    // freed after an error, and the first error is the one returned.
    const uint32_t one = PoolFree(pool, t.amounts);
    if (rc == 0) rc = one;
    t.amounts = nullptr;
  }
  const uint32_t last = PoolFree(pool, set);
  return rc != 0 ? rc : last;
}

int32_t SameLevelHeaders(const DOT_LEVEL_SET* a, const DOT_LEVEL_SET* b) {
  if (a == nullptr || b == nullptr) return 1;
  // Slots beyond the ink count take part as well. Here 0 means the same, whereas SameLevelHeader
  // returns true for that.
  for (int p = 0; p < kRukInkMax; ++p) {
    if (!SameLevelHeader(a->tables[p], b->tables[p])) return 1;
  }
  return 0;
}

int32_t SameLevelTables(const DOT_LEVEL_SET* set, int32_t i, int32_t j) {
  if (set == nullptr || i < 0 || j < 0 || i >= kRukInkMax || j >= kRukInkMax) return 1;
  return TablesEqual(&set->tables[i], &set->tables[j]);
}

int32_t CopyLevelTable(const DOT_LEVEL_SET* set, DOT_LEVEL_TABLE* out, int32_t i,
                       RUK_MEM_POOL* pool) {
  if (set == nullptr || i < 0 || i >= kRukInkMax) return 1;
  return CopyLevelTableOf(set->tables[i], out, pool);
}

int32_t CopyLevelValues(const DOT_LEVEL_SET* set, DOT_LEVEL_TABLE* out, int32_t i) {
  if (set == nullptr || out == nullptr || i < 0 || i >= kRukInkMax) return 1;
  // Rows and amounts of out stay as they are, so amounts already there would be read with the new
  // column count as their row width.
  out->columns = set->tables[i].columns;
  std::copy(set->tables[i].levelValues, set->tables[i].levelValues + kLevelColumnsMax,
            out->levelValues);
  return 0;
}

int32_t CopyLevelData(const DOT_LEVEL_TABLE* source, DOT_LEVEL_TABLE* destination) {
  if (source == nullptr || destination == nullptr || source->amounts == nullptr ||
      destination->amounts == nullptr || !SameLevelHeader(*source, *destination)) {
    return 1;
  }
  const size_t n = ValueCount(*source);
  std::copy(source->amounts, source->amounts + n, destination->amounts);
  return 0;
}

int32_t CheckInkValues(const int32_t* values, const RUK_INK_SET* inkSet) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (values == nullptr || n == 0) return 1;
  for (int32_t p = 0; p < n; ++p) {
    if (values[p] < 0 || values[p] > 4096) return 1;
  }
  return 0;
}

int32_t KeepColumnHalf(DOT_LEVEL_TABLE* table, int32_t amountsFrom, int32_t valuesFrom) {
  if (table == nullptr || table->columns < 0 || (amountsFrom != 0 && amountsFrom != 3) ||
      (valuesFrom != 0 && valuesFrom != 3)) {
    return 1;
  }
  if (table->columns <= 3) return 0;
  if (table->columns > kLevelColumnsMax || table->amounts == nullptr) return 1;
  const size_t cols = static_cast<size_t>(table->columns);
  const size_t from = static_cast<size_t>(amountsFrom);
  for (size_t r = 0; r < static_cast<size_t>(std::max(table->rows, 0)); ++r) {
    uint32_t kept[3] = {0, 0, 0};
    // Columns the table lacks stay 0: with four columns and a start of 3, kept is a3, 0, 0.
    // Packing in place from the front works because row r ends before 3 x (r + 1), while the next
    // unread row starts at cols x (r + 1), further on.
    for (size_t c = 0; c < 3 && from + c < cols; ++c) kept[c] = table->amounts[r * cols + from + c];
    std::copy(kept, kept + 3, table->amounts + r * 3);
  }
  // The upper half must be moved down before the next step clears it.
  if (valuesFrom == 3) std::copy(table->levelValues + 3, table->levelValues + 6, table->levelValues);
  std::fill(table->levelValues + 3, table->levelValues + 6, 0);
  table->columns = 3;
  return 0;
}

int32_t SplitVariantColumns(DOT_LEVEL_TABLE* table, int32_t variant) {
  if (variant != 0 && variant != 1) return 1;
  // The amounts and the level values of a variant come from opposite halves.
  return variant == 1 ? KeepColumnHalf(table, 0, 3) : KeepColumnHalf(table, 3, 0);
}

int32_t ApplyGreyLineTable(const DOT_LEVEL_TABLE* table, int32_t i, const uint8_t* lineTable,
                           size_t lineBytes, int32_t plane, int32_t planes, DOT_LEVEL_SET* workSet) {
  if (table == nullptr || table->amounts == nullptr || lineTable == nullptr ||
      workSet == nullptr || i < 0 || i >= kRukInkMax || plane < 0 || planes < 1 ||
      plane >= planes || table->rows < 1 || table->columns < 1 ||
      table->columns > kLevelColumnsMax) {
    return 1;
  }
  DOT_LEVEL_TABLE& w = workSet->tables[i];
  const size_t rows = static_cast<size_t>(table->rows);
  const size_t cols = static_cast<size_t>(table->columns);
  if (w.amounts == nullptr || w.columns != table->columns || RoomRows(w) < rows) return 1;
  // The line table must hold an entry for every row.
  const uint64_t lastEntry =
      4 * (static_cast<uint64_t>(plane) + static_cast<uint64_t>(planes) * (rows - 1));
  // Only the first two bytes of an entry are read, hence + 2. With plane 1 of 4 and 256 rows the
  // last entry starts at 4 x (1 + 4 x 255) = 4084, so 4086 bytes are needed.
  if (lastEntry + 2 > lineBytes) return 1;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* e = lineTable + 4 * (static_cast<size_t>(plane) + static_cast<size_t>(planes) * r);
    // The source row is picked by e[1] in whatever order the line table gives, so the work table
    // must not share its block with table, or rows already written would be blended again.
    BlendLevelRow(*table, e[1], e[0], w.amounts + r * cols);
  }
  w.rows = table->rows;
  std::copy(table->levelValues, table->levelValues + kLevelColumnsMax, w.levelValues);
  return 0;
}

int32_t ExpandLevelTable16(const DOT_LEVEL_TABLE* table, int32_t i, DOT_LEVEL_SET* workSet) {
  if (table == nullptr || table->amounts == nullptr || workSet == nullptr || i < 0 ||
      i >= kRukInkMax || table->rows < 1 || table->rows > 257 || table->columns < 1 ||
      table->columns > kLevelColumnsMax) {
    return 1;
  }
  DOT_LEVEL_TABLE& w = workSet->tables[i];
  const size_t cols = static_cast<size_t>(table->columns);
  if (w.amounts == nullptr || w.columns != table->columns ||
      RoomRows(w) < static_cast<size_t>(kLevelRows16)) {
    return 1;
  }
  // Each pair of neighbouring rows bounds a segment of 256 samples. 257 rows fill all 65536 work
  // rows, which is why more are refused; a single row gives no segment.
  const size_t segments = static_cast<size_t>(table->rows) - 1;
  for (size_t s = 0; s < segments; ++s) {
    for (size_t u = 0; u < 256; ++u) {
      uint32_t* out = w.amounts + (s * 256 + u) * cols;
      for (size_t c = 0; c < cols; ++c) {
        out[c] = Blend256(table->amounts[s * cols + c], table->amounts[(s + 1) * cols + c],
                          static_cast<int64_t>(u));
      }
    }
  }
  // Samples past the last segment keep the row it ends on, up to the top.
  const size_t filled = segments * 256;
  // The tail repeats the last blended row, not the last table row: 256 rows fill 65280 work rows,
  // and the rest copy row 65279, which is u = 255 of the last segment. Without segments the single
  // table row is repeated instead.
  const uint32_t* before = filled == 0 ? table->amounts : w.amounts + (filled - 1) * cols;
  for (size_t r = filled; r < static_cast<size_t>(kLevelRows16); ++r) {
    std::copy(before, before + cols, w.amounts + r * cols);
  }
  w.rows = kLevelRows16;
  std::copy(table->levelValues, table->levelValues + kLevelColumnsMax, w.levelValues);
  return 0;
}

}  // namespace vorn::ht
