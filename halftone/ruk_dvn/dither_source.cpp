/*
 * Turns the inks' grid tables into 16-bit dither tables and looks up where in its grid each ink
 * starts. BuildDitherSource asks TermsOf whether the mode builds tables and what to add to them,
 * then calls CreateDitherTable once per distinct grid, so inks with a common grid share a table.
 * BuildDitherOffsets finds the grids by the same ink order, which keeps offsets and tables matched
 * by ink index. Results live in the caller's pool, and a failure returns NULL. DitherTablesEqual
 * compares finished tables by shape and then by values.
 */
#include "halftone/ruk_dvn/dither_source.h"

#include <cstddef>
#include <cstring>

#include "halftone/engine/dither_roles.h"
#include "halftone/ruk/tables/screens.h"

namespace vorn::ht::dvn {

namespace {

// The extra columns of the first generation's screens, which the threshold
// kernels of a halftone-object job read past a row's end.
constexpr int32_t kHalftoneExtension = 4;

// storedRowLength has to be set before the call, as it bounds the inner loop. LocateInScreen turns
// each stored position, extra columns included, into a grid cell with the help of the shifts.
bool FillRows(const GRID_TABLE& g, uint32_t base, DITHER_TABLE* t) {
  size_t k = 0;
  for (int32_t y = 0; y < g.height; ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(t->storedRowLength); ++x) {
      const SCREEN_PLACE p = LocateInScreen(g.width, g.height, g.rowShift, g.columnShift, x, y);
      const int32_t v = GetGridValue(&g, p.column, p.row);
      if (v < 0) return false;
      // The sum is cut to 16 bits; base 1 and grid value 7 store 8.
      t->values[k++] = static_cast<uint16_t>(base + static_cast<uint32_t>(v));
    }
  }
  return true;
}

// Takes two rows at a time and stores each column's upper value followed by its lower one: rows a
// b and c d become a c b d. An odd height would ask for a row past the grid, which
// CreateDitherTable rules out beforehand. The shifts are not applied to the values here.
bool FillPairs(const GRID_TABLE& g, uint32_t base, DITHER_TABLE* t) {
  size_t k = 0;
  for (int32_t y = 0; y < g.height; y += 2) {
    for (int32_t x = 0; x < g.width; ++x) {
      const int32_t top = GetGridValue(&g, x, y);
      const int32_t bottom = GetGridValue(&g, x, y + 1);
      if (top < 0 || bottom < 0) return false;
      t->values[k++] = static_cast<uint16_t>(base + static_cast<uint32_t>(top));
      t->values[k++] = static_cast<uint16_t>(base + static_cast<uint32_t>(bottom));
    }
  }
  return true;
}

// Whether the method builds tables, and what it adds to them. Mode 4's
// test gives 1 for the curve form's intents and 3 for the others, and both
// build.
bool TermsOf(int32_t mode, const RUK_DVN_CONVERSION* conversion, bool* build,
             DITHER_TERMS* terms) {
  *terms = DITHER_TERMS{0, 0};
  *build = true;
  if (mode == kDvnModeSlut || mode == kDvnModeMethod4) return true;
  // The halftone mode takes its answers from the screen object and fails without one; the two
  // modes above never look at the conversion.
  if (mode != kDvnModeHalftone || conversion == nullptr || conversion->screen == nullptr) {
    return false;
  }
  // Screens for the threshold kernels unless every ink screens by cells.
  *build = GetScreenFullState(conversion->screen) == 1;
  const auto unit = static_cast<uint32_t>(GetScreenUnit(conversion->screen));
  *terms = DITHER_TERMS{kHalftoneExtension, unit};
  return true;
}

const GRID_TABLE* GridOfInk(const RUK_DVN_QORV_TABLE& qorv, const RUK_DVN_INK_SET* inkSet,
                            int32_t i) {
  // The ink's order entry, not its index, selects the grid.
  const int32_t slot = InkSetGetOrder(inkSet, i);
  return slot < 0 || slot >= kDvnInkSlots ? nullptr : qorv.dither[slot];
}

}  // namespace

DITHER_TABLE* CreateDitherTable(const GRID_TABLE* grid, int32_t orderType,
                                const DITHER_TERMS& terms, RUK_MEM_POOL* pool) {
  if (grid == nullptr || grid->type != kGridPlain || grid->width < 1 || grid->height < 1 ||
      grid->rowShift < 0 || grid->columnShift < 0 ||
      (orderType != kDitherRowOrder && orderType != kDitherPairOrder)) {
    return nullptr;
  }
  const bool pairs = orderType == kDitherPairOrder;
  if (pairs && (grid->width % 2 != 0 || grid->height % 2 != 0)) return nullptr;
  // Pair order stores a row length of 0, which makes DitherTableValues fall back to the width.
  const int32_t stored = pairs ? 0 : ScreenRowLength(grid->width, terms.extension);
  // Order 0 holds every stored row (wider than the matrix with extra
  // columns), order 1 the matrix; the block ends with one spare value.
  const size_t values = static_cast<size_t>(grid->height) *
                        static_cast<size_t>(pairs ? grid->width : stored);
  auto* t = static_cast<DITHER_TABLE*>(PoolAlloc(pool, sizeof(DITHER_TABLE)));
  if (t == nullptr) return nullptr;
  // Two bytes per value plus the spare one: a 6 x 4 matrix in pair order takes 24 x 2 + 2 = 50
  // bytes.
  t->values = static_cast<uint16_t*>(PoolAlloc(pool, values * sizeof(uint16_t) + 2));
  if (t->values == nullptr) return nullptr;
  t->width = static_cast<uint32_t>(grid->width);
  t->height = static_cast<uint32_t>(grid->height);
  t->rowShift = static_cast<uint32_t>(grid->rowShift);
  t->columnShift = static_cast<uint32_t>(grid->columnShift);
  t->storedRowLength = static_cast<uint32_t>(stored);
  t->orderType = static_cast<uint32_t>(orderType);
  // The fields above must be complete by now, because FillRows reads storedRowLength. One negative
  // grid value fails the whole table.
  const bool filled = pairs ? FillPairs(*grid, terms.base, t) : FillRows(*grid, terms.base, t);
  return filled ? t : nullptr;
}

DITHER_TABLE_LIST* BuildDitherSource(int32_t* count, const RUK_DVN_QORV_TABLE* qorv,
                                     const RUK_DVN_CONVERSION* conversion, int32_t mode,
                                     const RUK_DVN_JOB_SETTING* setting,
                                     const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (count == nullptr || qorv == nullptr || setting == nullptr || n == 0) return nullptr;
  bool build = false;
  DITHER_TERMS terms{};
  if (!TermsOf(mode, conversion, &build, &terms)) return nullptr;
  auto* list = static_cast<DITHER_TABLE_LIST*>(PoolAlloc(pool, sizeof(DITHER_TABLE_LIST)));
  if (list == nullptr) return nullptr;
  int32_t built = 0;
  for (int32_t i = 0; i < n; ++i) {
    const GRID_TABLE* grid = GridOfInk(*qorv, inkSet, i);
    if (grid == nullptr) return nullptr;
    // Sharing is found by the grid's pointer, not its content. With grids A, B, A, ink 2 takes the
    // table of ink 0 and built ends at 2.
    int32_t same = -1;
    for (int32_t j = 0; j < i && same < 0; ++j) {
      if (GridOfInk(*qorv, inkSet, j) == grid) same = j;
    }
    if (same >= 0) {
      list->tables[i] = list->tables[same];
      continue;
    }
    // Having nothing to build is no error: the list is still returned, with a count of 0. A
    // missing grid has already failed above, even in that case.
    if (!build) continue;
    list->tables[i] = CreateDitherTable(grid, setting->DitherOrderType, terms, pool);
    if (list->tables[i] == nullptr) return nullptr;
    ++built;
  }
  *count = built;
  return list;
}

DITHER_OFFSETS* BuildDitherOffsets(const RUK_DVN_QORV_TABLE* qorv, const RUK_DVN_INK_SET* inkSet,
                                   RUK_MEM_POOL* pool) {
  const int32_t n = InkSetBoundedCount(inkSet);
  if (qorv == nullptr || qorv->vinfo == nullptr || n == 0) return nullptr;
  auto* offsets = static_cast<DITHER_OFFSETS*>(PoolAlloc(pool, sizeof(DITHER_OFFSETS)));
  if (offsets == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    const GRID_TABLE* grid = GridOfInk(*qorv, inkSet, i);
    if (grid == nullptr) return nullptr;
    // GridOfInk has refused an out-of-range slot by now, so entry is valid for the lookups.
    const int32_t entry = InkSetGetOrder(inkSet, i);
    const int32_t x = GetDitherOffsetX(qorv->vinfo, entry, grid->width);
    const int32_t y = x < 0 ? -1 : GetDitherOffsetY(qorv->vinfo, entry, grid->height);
    // Tested before the casts below, which would turn a negative result into a huge offset.
    if (x < 0 || y < 0) return nullptr;
    offsets->xy[i][0] = static_cast<uint32_t>(x);
    offsets->xy[i][1] = static_cast<uint32_t>(y);
  }
  return offsets;
}

size_t DitherTableValues(const DITHER_TABLE& t) {
  // The spare value at the end of the block is not counted.
  const size_t row = t.orderType == 0 && t.storedRowLength != 0 ? t.storedRowLength : t.width;
  return row * t.height;
}

bool DitherTablesEqual(const DITHER_TABLE& a, const DITHER_TABLE& b) {
  // Equal shapes mean equal value counts, so the length that memcmp takes from a also fits b.
  if (a.width != b.width || a.height != b.height || a.rowShift != b.rowShift ||
      a.columnShift != b.columnShift || a.storedRowLength != b.storedRowLength ||
      a.orderType != b.orderType) {
    return false;
  }
  // Covers tables that share a block, and two tables without values.
  if (a.values == b.values) return true;
  if (a.values == nullptr || b.values == nullptr) return false;
  return std::memcmp(a.values, b.values, DitherTableValues(a) * sizeof(uint16_t)) == 0;
}

}  // namespace vorn::ht::dvn
