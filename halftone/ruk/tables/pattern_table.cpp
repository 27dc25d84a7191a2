/*
 * Turns screen cells and ink level tables into pattern tables: for each cell, the levels at which
 * its mix of dots changes and the number of the mix that holds up to each. BuildInkPatternTables
 * prepares one level table per ink variant, finds its cell and passes both to BuildPatternTable,
 * or reuses an earlier result. There BuildCompositions must number the possible mixes first; then,
 * cell by cell, CellBounds finds the changes and MergeBreakpoints fits them into a fixed number of
 * slots. The results live in the pool and are not freed here, even when a later step fails.
 */
#include "halftone/ruk/tables/pattern_table.h"

#include <algorithm>
#include <vector>

#include "halftone/engine/curves.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

constexpr int32_t kOrderBytes = 8;
constexpr uint32_t kLookupMax = 0xFFFF;

// Thresholds t[from..] below v, counted from `from` up to the first that is
// not.
int32_t LeadingBelow(const uint32_t* t, int32_t from, int32_t pixels, uint32_t v) {
  // The count is complete only when the thresholds ascend, so each cell's thresholds must be
  // sorted. With 3, 7, 9 and v = 8, counting from 0 gives 2.
  int32_t n = 0;
  while (from + n < pixels && t[from + n] < v) ++n;
  return n;
}

// Place of a mix of s, m and l dots in a cube of side pixels + 1, s running fastest.
// BuildCompositions writes and CellBounds reads through it, so both need the same pixels: for 8
// pixels, s = 1, m = 2, l = 0 is place 19.
int32_t IndexAt(int32_t pixels, int32_t s, int32_t m, int32_t l) {
  return (l * (pixels + 1) + m) * (pixels + 1) + s;
}

// The bounds and composition indexes of one cell's thresholds.
void CellBounds(const uint32_t* t, int32_t pixels, const DOT_LEVEL_TABLE& levels,
                const uint16_t* index, std::vector<uint8_t>* bounds,
                std::vector<uint16_t>* indexes) {
  bounds->clear();
  // Number 0 is the mix without dots, the first that BuildCompositions hands out. It keeps indexes
  // one entry ahead of bounds until the closing 255 evens them up.
  indexes->assign(1, 0);
  const size_t cols = static_cast<size_t>(levels.columns);
  int32_t largest = 0;
  int32_t lastKey = 0, lastTotal = 0;
  for (int32_t i = 1; i <= 255; ++i) {
    const uint32_t* row = levels.amounts + static_cast<size_t>(i) * cols;
    if (cols == 1) {
      const int32_t c = LeadingBelow(t, 0, pixels, row[0]);
      if (c <= largest) continue;
      largest = c;
      // Row i is the first with the new mix, so the bound is the last row of the mix before: a
      // first dot at row 5 ends the empty mix at 4.
      bounds->push_back(static_cast<uint8_t>(i - 1));
      indexes->push_back(index[IndexAt(pixels, c, 0, 0)]);
      continue;
    }
    // Suffix sums: row[2] large, row[1] medium and large, row[0] all dots.
    const int32_t a = LeadingBelow(t, 0, pixels, row[2]);
    // Each count starts where the one before stopped, so a pixel counts once, for the largest dot
    // it gets.
    const int32_t b = LeadingBelow(t, a, pixels, row[1]);
    const int32_t c = LeadingBelow(t, a + b, pixels, row[0]);
    // No count exceeds 16, so base 32 keeps them apart and the key orders mixes by large, then
    // medium, then small dots.
    const int32_t key = (a * 32 + b) * 32 + c;
    // A change is taken only if the key rises and the dot total does not fall. After a, b, c = 0,
    // 2, 1 (key 65, total 3) the mix 1, 0, 1 has key 1025 but total 2 and is passed over.
    if (key <= lastKey || a + b + c < lastTotal) continue;
    lastKey = key;
    lastTotal = a + b + c;
    bounds->push_back(static_cast<uint8_t>(i - 1));
    indexes->push_back(index[IndexAt(pixels, c, b, a)]);
  }
  bounds->push_back(255);
}

}  // namespace

// Ways to give at most `pixels` dots three sizes: 165 for 8 pixels, 969 for 16.
int32_t CompositionCount(int32_t pixels) {
  return pixels < 0 ? 0 : (pixels + 1) * (pixels + 2) * (pixels + 3) / 6;
}

int32_t BuildCompositions(int32_t pixels, uint32_t* codes, int32_t capacity, uint16_t* index) {
  // Sixteen pixels of 2 bits fill a 32-bit code exactly, hence the upper limit.
  if (codes == nullptr || index == nullptr || pixels < 0 || pixels > 16 ||
      CompositionCount(pixels) > capacity) {
    return 0;
  }
  const int32_t side = pixels + 1;
  // Places with s + m + l above pixels belong to no mix and stay 0, as do the codes past the
  // returned count.
  std::fill(index, index + side * side * side, 0);
  std::fill(codes, codes + capacity, 0);
  int32_t next = 0;
  for (int32_t l = 0; l <= pixels; ++l) {
    for (int32_t m = 0; l + m <= pixels; ++m) {
      for (int32_t s = 0; l + m + s <= pixels; ++s) {
        uint32_t code = 0;
        // Small dots go in first and end up in the highest bits: s = m = l = 1 builds 1, 6, 27.
        // Pixels without a dot are leading zeros.
        for (int32_t k = 0; k < s; ++k) code = code * 4 + 1;
        for (int32_t k = 0; k < m; ++k) code = code * 4 + 2;
        for (int32_t k = 0; k < l; ++k) code = code * 4 + 3;
        index[IndexAt(pixels, s, m, l)] = static_cast<uint16_t>(next);
        codes[next++] = code;
      }
    }
  }
  return next;
}

int32_t MergeBreakpoints(const uint8_t* bounds, const uint16_t* indexes, int32_t count,
                         int32_t levels, const uint32_t* curveA, const uint32_t* curveB,
                         uint8_t* outBounds, uint16_t* outIndexes) {
  if (bounds == nullptr || indexes == nullptr || outBounds == nullptr || outIndexes == nullptr ||
      count < 1 || levels < 2) {
    return -1;
  }
  if (count <= levels) {
    std::copy(bounds, bounds + count, outBounds);
    std::copy(indexes, indexes + count, outIndexes);
    return count;
  }
  if (count > 2 * levels - 1 || curveA == nullptr || curveB == nullptr) return -1;
  // Each merged pair saves one entry, so count - levels pairs are merged at the upper end and the
  // entries before them pass unchanged. Count 40 and levels 32 give keep 23, 8 pairs and the last
  // entry: 32 in all.
  const int32_t keep = 2 * levels - 1 - count;
  std::copy(bounds, bounds + keep, outBounds);
  std::copy(indexes, indexes + keep, outIndexes);
  int32_t out = keep;
  for (int32_t j = keep; j + 1 < count - 1; j += 2, ++out) {
    // The common bound lies halfway between the two on curveA's scale, a half rounding up; curveB
    // then gives the bound to store.
    const uint32_t mean = (curveA[bounds[j]] + curveA[bounds[j + 1]] + 1) >> 1;
    outBounds[out] = static_cast<uint8_t>(std::min<uint32_t>(LookupCurve(curveB, std::min(mean, kLookupMax)), 255));
    // The pair keeps its first mix; the second disappears from the table.
    outIndexes[out] = indexes[j];
  }
  // The last entry is left out of the pairing, so the closing 255 from CellBounds survives.
  outBounds[out] = bounds[count - 1];
  outIndexes[out] = indexes[count - 1];
  return out + 1;
}

PATTERN_TABLE* BuildPatternTable(const PATTERN_CELL* cell, const uint32_t* curveB,
                                 const uint32_t* curveA, const DOT_LEVEL_TABLE* levelTable,
                                 int32_t tableKind, RUK_MEM_POOL* pool) {
  // CellBounds reads rows 1 to 255 and handles one or three columns, which is why other level
  // tables are refused.
  if (cell == nullptr || cell->thresholds == nullptr || cell->pixels == nullptr ||
      curveB == nullptr || curveA == nullptr || levelTable == nullptr ||
      levelTable->amounts == nullptr || levelTable->rows < 256 ||
      (levelTable->columns != 1 && levelTable->columns != 3)) {
    return nullptr;
  }
  const int32_t pixels = cell->cellWidth * cell->cellHeight;
  if (pixels != 8 && pixels != 16) return nullptr;
  int32_t levels = 0;
  switch (tableKind) {
    case 1: levels = pixels == 8 ? 32 : 64; break;
    case 2: levels = 32; break;
    case 3: levels = 64; break;
    default: return nullptr;
  }
  const int32_t capacity = pixels == 8 ? 256 : 1024;
  const size_t cells = static_cast<size_t>(cell->across) * static_cast<size_t>(cell->down);
  if (cells == 0) return nullptr;
  auto* t = static_cast<PATTERN_TABLE*>(PoolAlloc(pool, sizeof(PATTERN_TABLE)));
  if (t == nullptr) return nullptr;
  *t = PATTERN_TABLE{nullptr, nullptr, nullptr, nullptr, cell->cellWidth, cell->cellHeight,
                     cell->across, cell->down, cell->xShift, cell->yShift, capacity, levels};
  t->bounds = static_cast<uint8_t*>(PoolAlloc(pool, cells * levels));
  t->indexes = static_cast<uint16_t*>(PoolAlloc(pool, cells * levels * sizeof(uint16_t)));
  t->codes = static_cast<uint32_t*>(PoolAlloc(pool, capacity * sizeof(uint32_t)));
  t->order = static_cast<uint8_t*>(PoolAlloc(pool, cells * kOrderBytes));
  if (t->bounds == nullptr || t->indexes == nullptr || t->codes == nullptr || t->order == nullptr) {
    return nullptr;
  }
  const int32_t side = pixels + 1;
  std::vector<uint16_t> index(static_cast<size_t>(side * side * side));
  BuildCompositions(pixels, t->codes, capacity, index.data());

  // Eight values of 3 bits take 24 bits, so the last five order bytes are 0; sixteen of 4 bits
  // take all 64.
  const int32_t bits = pixels == 8 ? 3 : 4;
  std::vector<uint8_t> bounds;
  std::vector<uint16_t> indexes;
  for (size_t c = 0; c < cells; ++c) {
    const uint32_t* px = cell->pixels + c * pixels;
    uint64_t packed = 0;
    for (int32_t k = 0; k < pixels; ++k) {
      packed |= static_cast<uint64_t>(px[k] & ((1u << bits) - 1)) << (k * bits);
    }
    for (int32_t b = 0; b < kOrderBytes; ++b) {
      // Lowest byte first: 3-bit values 5 and 2 followed by zeros give 5 + 2 x 8 = 21 in byte 0.
      t->order[c * kOrderBytes + b] = static_cast<uint8_t>(packed >> (8 * b));
    }
    CellBounds(cell->thresholds + c * pixels, pixels, *levelTable, index.data(), &bounds, &indexes);
    const int32_t written = MergeBreakpoints(bounds.data(), indexes.data(),
                                             static_cast<int32_t>(bounds.size()), levels, curveA,
                                             curveB, t->bounds + c * levels, t->indexes + c * levels);
    // One cell with more than 2 x levels - 1 breakpoints fails the whole table.
    if (written < 0) return nullptr;
  }
  return t;
}

int32_t PrepareInkLevelTable(const INK_LEVEL_OBJECT* levels, DOT_LEVEL_TABLE* out, int32_t v,
                             int32_t resample, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (levels == nullptr || out == nullptr) return 1;
  const int32_t code = InkSetGetVariantCode(inkSet, v);
  const int32_t base = InkSetGetVariantBase(inkSet, v);
  if (code < 0 || base < 0) return 1;
  if (CopyLevelTable(levels->mainSet, out, base, pool) != 0) return 1;
  // Re-sampling fills the amounts anew from the main table, so it has to precede CumulateRows,
  // whose sums it would otherwise overwrite.
  if (resample == 1 && ResampleLevelRows(out->amounts, levels->curves, code) != 0) return 1;
  if (CumulateRows(out) != 0) return 1;
  return SplitVariantColumns(out, (code >> 8) & 1);
}

INK_PATTERN_TABLES* BuildInkPatternTables(const SEP_LUT* conversion, const INK_LEVEL_OBJECT* levels,
                                          const SCREEN_SET* screens, const int32_t* modeWord,
                                          int32_t setIndex, int32_t tableKind, int32_t resample,
                                          int32_t oneSet, int32_t* counter,
                                          const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  const int32_t n = InkSetGetVariantCount(inkSet);
  if (n < 1 || n > kRukInkMax || setIndex < 0 || setIndex > 1 || oneSet != 1 ||
      levels == nullptr || screens == nullptr || counter == nullptr) {
    return nullptr;
  }
  if (conversion == nullptr) {
    // A mode word of -1 keeps the missing conversion from being recorded; the bad arguments above
    // return without a code.
    if (modeWord == nullptr || *modeWord != -1) SetErrorCode(kPatternErrCurves);
    return nullptr;
  }
  // A set count of 1 makes every set index address set 0.
  const SCREEN_TABLE* table = screens->tables[screens->sets == 1 ? 0 : setIndex];
  auto* out = static_cast<INK_PATTERN_TABLES*>(PoolAlloc(pool, sizeof(INK_PATTERN_TABLES)));
  if (out == nullptr) return nullptr;
  // Earlier prepared tables are kept for the whole loop because later variants are compared with
  // them.
  DOT_LEVEL_TABLE prepared[kRukInkMax] = {};
  const PATTERN_CELL* cells[kRukInkMax] = {};
  for (int32_t k = 0; k < n; ++k) {
    if (PrepareInkLevelTable(levels, &prepared[k], k, resample, inkSet, pool) != 0) return nullptr;
    cells[k] = GetSetCell(table, InkSetGetVariantBase(inkSet, k));
    if (cells[k] == nullptr) return nullptr;
    // Curves and table kind are common to all variants, so the same cell and equal levels give the
    // same table and the pointer is shared; a change to it shows in every variant using it. The
    // null test relies on the pool handing out zeroed memory.
    for (int32_t j = 0; j < k && out->tables[k] == nullptr; ++j) {
      if (cells[j] == cells[k] && TablesEqual(&prepared[j], &prepared[k]) == 0) {
        out->tables[k] = out->tables[j];
      }
    }
    if (out->tables[k] != nullptr) continue;
    out->tables[k] = BuildPatternTable(cells[k], conversion->curveB, conversion->curveA,
                                       &prepared[k], tableKind, pool);
    if (out->tables[k] == nullptr) return nullptr;
    // Adds only tables really built, on top of the caller's value; shared ones do not count.
    ++*counter;
  }
  return out;
}

}  // namespace vorn::ht
