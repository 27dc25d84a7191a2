/*
 * Turns the loaded screens of a set into the tables used for halftoning: flat threshold matrices,
 * per-cell threshold and rank lists, and a phase per ink. BuildSetScreens works through the inks
 * of one set and takes over the records of an ink, in this or an earlier set, that uses the same
 * screen, so sets have to be built in ascending order with the finished tables passed in earlier.
 * Because records are shared by pointer, FreeSetTables must be given all tables together. The
 * output tables are indexed by ink-list index, not by rank.
 */
#include "halftone/ruk/tables/screens.h"

#include <algorithm>

#include "halftone/engine/dither_roles.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

struct Geometry {
  int32_t width, height, xShift, yShift;
};

// The screen of (set, ink) as the module stores it; false when missing.
bool ReadGeometry(const RUK_SCREEN_SET* module, int32_t set, int32_t ink, Geometry* out) {
  const GRID_TABLE* g = GetSetScreen(module, set, ink);
  if (g == nullptr || g->width < 1 || g->height < 1) return false;
  *out = Geometry{g->width, g->height, g->rowShift, g->columnShift};
  return true;
}

// Value (x, y) of the tiling, x may run past the tile: each tile to the
// right is shifted down by yShift. -1 when the module has no value.
int32_t TiledValue(const RUK_SCREEN_SET* module, int32_t set, int32_t ink, const Geometry& g,
                   int32_t x, int32_t y) {
  const SCREEN_PLACE p = LocateInScreen(g.width, g.height, g.xShift, g.yShift, x, y);
  return GetSetThreshold(module, set, ink, p.column, p.row);
}

// Writes the rows one after another, each rowLength entries long. Entries past the width come from
// the neighbouring tile through TiledValue, so a run can cross the tile edge without wrapping.
bool FillScreenRows(const RUK_SCREEN_SET* module, int32_t set, int32_t ink, const Geometry& g,
                    uint32_t offset, int32_t elementSize, SCREEN* s) {
  size_t k = 0;
  for (int32_t y = 0; y < g.height; ++y) {
    for (int32_t x = 0; x < s->rowLength; ++x, ++k) {
      const int32_t v = TiledValue(module, set, ink, g, x, y);
      if (v < 0) return false;
      const uint32_t e = static_cast<uint32_t>(v) + offset;
      if (elementSize == 4) {
        s->thresholds[k] = e;
      } else {
        // Even entries go to the low half of a word and odd ones to the high half, cut to 16 bits.
        // k runs on across rows, so with a row length of 3 the second row starts in the high half
        // of word 1. The OR relies on the words being zero when allocated.
        s->thresholds[k / 2] |= (e & 0xFFFFu) << (16 * (k % 2));
      }
    }
  }
  return true;
}

// Stores two rows at a time, column by column, with the upper value before the lower one. In
// 2-byte form each vertical pair fills one word, the upper value in the low half. An odd height
// would leave the last row without a partner, and an odd width is refused too.
bool FillScreenPairs(const RUK_SCREEN_SET* module, int32_t set, int32_t ink, const Geometry& g,
                     uint32_t offset, int32_t elementSize, SCREEN* s) {
  if (g.width % 2 != 0 || g.height % 2 != 0) {
    SetErrorCode(kScreenErrOddPairs);
    return false;
  }
  size_t k = 0;
  for (int32_t y = 0; y < g.height; y += 2) {
    for (int32_t x = 0; x < g.width; ++x) {
      const int32_t top = GetSetThreshold(module, set, ink, x, y);
      const int32_t bottom = GetSetThreshold(module, set, ink, x, y + 1);
      if (top < 0 || bottom < 0) return false;
      const uint32_t a = static_cast<uint32_t>(top) + offset;
      const uint32_t b = static_cast<uint32_t>(bottom) + offset;
      if (elementSize == 4) {
        s->thresholds[k++] = a;
        s->thresholds[k++] = b;
      } else {
        s->thresholds[k++] = (a & 0xFFFFu) | (b & 0xFFFFu) << 16;
      }
    }
  }
  return true;
}

// Cell size and counts of a cell kind over the screen; false when missing.
bool CellShape(const RUK_SCREEN_SET* module, int32_t cellKind, int32_t set, int32_t ink,
               const Geometry& g, PATTERN_CELL* c, int32_t* count) {
  // Kind 1 takes its shape from a cell table and fails on a plain matrix. The other kinds cut the
  // screen into fixed blocks of 16, 8 and 8 pixels.
  switch (cellKind) {
    case 1: {
      const GRID_TABLE* grid = GetSetScreen(module, set, ink);
      if (grid == nullptr || grid->type != kGridCells) return false;
      c->cellWidth = grid->cellColumns;
      c->cellHeight = grid->cellRows;
      c->across = GetGridRowCount(grid);
      c->down = grid->height / grid->cellRows;
      *count = grid->cellCount;
      break;
    }
    case 2: c->cellWidth = 4; c->cellHeight = 4; break;
    case 3: c->cellWidth = 4; c->cellHeight = 2; break;
    case 4: c->cellWidth = 2; c->cellHeight = 4; break;
    default: return false;
  }
  if (cellKind != 1) {
    // A remainder is dropped: a width of 30 with cells 4 wide gives 7 across, and the last two
    // columns belong to no cell. GetCellThreshold divides the same way, so the cell numbers agree.
    c->across = g.width / c->cellWidth;
    c->down = g.height / c->cellHeight;
    *count = c->across * c->down;
  }
  // The count of a cell table is read from the screen, not derived, so it is held to across x
  // down, the number of cells BuildPatternCell allocates for.
  return c->cellWidth >= 1 && c->cellHeight >= 1 && c->across >= 1 && c->down >= 1 &&
         *count >= 1 && *count <= c->across * c->down;
}

// Cells lie one after another with their places in order: place 5 of cell 3 in a 16-pixel screen
// is entry 53.
bool FillPatternCells(const RUK_SCREEN_SET* module, int32_t set, int32_t ink, int32_t count,
                      PATTERN_CELL* c) {
  const int32_t pixels = c->cellWidth * c->cellHeight;
  for (int32_t cell = 0; cell < count; ++cell) {
    for (int32_t p = 0; p < pixels; ++p) {
      int32_t rank = -1;
      const int32_t t =
          GetCellThreshold(module, set, ink, cell, p, c->cellWidth, c->cellHeight, &rank);
      // A cell table's rank has 4 bits and can reach 15, so in an 8-pixel cell it may name a pixel
      // that does not exist; such a screen is refused.
      if (t < 0 || rank < 0 || rank >= pixels) return false;
      const size_t at = static_cast<size_t>(cell) * pixels + p;
      // For a plain matrix the thresholds of a cell come out ascending, and entry p need not be
      // the threshold of pixel p. The pixel's own position in that order is what goes into pixels.
      c->thresholds[at] = static_cast<uint32_t>(t);
      c->pixels[at] = static_cast<uint32_t>(rank);
    }
  }
  return true;
}

// The ink count limit keeps every ink index inside the fixed arrays of the tables.
bool ValidSet(const RUK_SCREEN_SET* module, int32_t set, const RUK_INK_SET* inkSet) {
  const int32_t n = InkSetGetCount(inkSet);
  return module != nullptr && n >= 1 && n <= kRukInkMax && set >= 0 && set < kScreenSetsMax &&
         set < module->sets;
}

}  // namespace

// An extension of 2 or more is added and the sum rounded down to even, which still leaves at least
// one extra entry: width 5 with extension 4 gives 8. Extensions of 0 and 1 leave the width alone,
// even when it is odd.
int32_t ScreenRowLength(int32_t width, int32_t extension) {
  return extension > 1 ? (width + extension) & ~1 : width;
}

SCREEN* BuildScreen(const RUK_SCREEN_SET* module, int32_t layout, uint32_t offset,
                    int32_t elementSize, int32_t extension, int32_t set, int32_t ink,
                    RUK_MEM_POOL* pool) {
  Geometry g{};
  if (!ReadGeometry(module, set, ink, &g)) return nullptr;
  if ((layout != kScreenRowExtended && layout != kScreenRowPairs) ||
      (elementSize != 2 && elementSize != 4)) {
    return nullptr;
  }
  // The kernels step down a tile with a single subtraction of yShift.
  if (g.yShift < 0 || g.yShift >= g.height || g.xShift < 0) return nullptr;
  const int32_t rowLength =
      layout == kScreenRowExtended ? ScreenRowLength(g.width, std::max(extension, 0)) : g.width;
  const size_t entries = static_cast<size_t>(rowLength) * static_cast<size_t>(g.height);
  // Two 2-byte entries share a word, rounded up: a 3 x 3 screen has 9 entries and needs 5 words.
  const size_t words = elementSize == 4 ? entries : (entries + 1) / 2;
  auto* s = static_cast<SCREEN*>(PoolAlloc(pool, sizeof(SCREEN)));
  if (s == nullptr) return nullptr;
  *s = SCREEN{g.width, g.height, g.xShift, g.yShift, nullptr, rowLength};
  s->thresholds = static_cast<uint32_t*>(PoolAlloc(pool, words * sizeof(uint32_t)));
  if (s->thresholds == nullptr) return nullptr;
  // Both fillers add offset to each threshold and stop at the first value the module cannot
  // supply, which fails the whole screen.
  const bool filled = layout == kScreenRowExtended
                          ? FillScreenRows(module, set, ink, g, offset, elementSize, s)
                          : FillScreenPairs(module, set, ink, g, offset, elementSize, s);
  return filled ? s : nullptr;
}

PATTERN_CELL* BuildPatternCell(const RUK_SCREEN_SET* module, int32_t elementSize, int32_t cellKind,
                               int32_t set, int32_t ink, RUK_MEM_POOL* pool) {
  Geometry g{};
  if (!ReadGeometry(module, set, ink, &g)) return nullptr;
  PATTERN_CELL shape{};
  int32_t count = 0;
  if (!CellShape(module, cellKind, set, ink, g, &shape, &count)) return nullptr;
  auto* c = static_cast<PATTERN_CELL*>(PoolAlloc(pool, sizeof(PATTERN_CELL)));
  if (c == nullptr) return nullptr;
  *c = shape;
  c->xShift = g.xShift;
  c->yShift = g.yShift;
  // The first factor is widened so that the whole product is computed as size_t.
  const size_t values = static_cast<size_t>(c->across) * c->down * c->cellWidth * c->cellHeight;
  c->thresholds = static_cast<uint32_t*>(PoolAlloc(pool, values * sizeof(uint32_t)));
  c->pixels = static_cast<uint32_t*>(PoolAlloc(pool, values * sizeof(uint32_t)));
  // Cells exist for element size 2 only. With another size the result is NULL, which
  // BuildSetScreens accepts in mode kBuildBoth when the ink's screen was built.
  if (c->thresholds == nullptr || c->pixels == nullptr || elementSize != 2) return nullptr;
  return FillPatternCells(module, set, ink, count, c) ? c : nullptr;
}

// Reused records are taken as they are, without comparing layout, offset, cell kind or mode, so
// the tables in earlier should come from calls with the same settings. A shared ink does not raise
// *counter; only newly built inks do.
SCREEN_TABLE* BuildSetScreens(const RUK_SCREEN_SET* module, SCREEN_TABLE* const* earlier,
                              int32_t set, int32_t layout, uint32_t offset, int32_t elementSize,
                              int32_t extension, int32_t cellKind, int32_t mode, int32_t* counter,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (!ValidSet(module, set, inkSet) || mode < kBuildScreens || mode > kBuildBoth ||
      counter == nullptr || (set > 0 && earlier == nullptr)) {
    return nullptr;
  }
  const int32_t n = InkSetGetCount(inkSet);
  auto* table = static_cast<SCREEN_TABLE*>(PoolAlloc(pool, sizeof(SCREEN_TABLE)));
  if (table == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // The latest set with a shared screen wins; within a set the first ink.
    const SCREEN_TABLE* from = nullptr;
    int32_t fromInk = -1;
    // There is no break out of this loop, which is how a later set replaces an earlier match. The
    // current table joins in last, with only the inks before i, since the others are not filled
    // yet.
    for (int32_t s = 0; s <= set; ++s) {
      const SCREEN_TABLE* t = s == set ? table : earlier[s];
      if (t == nullptr) continue;
      for (int32_t j = 0; j < (s == set ? i : kRukInkMax); ++j) {
        // An ink index outside the ink set gives -1 here and is passed over, so scanning all
        // kRukInkMax slots of an earlier set is harmless.
        if (SetScreensShared(module, s, j, set, i) == 1) {
          from = t;
          fromInk = j;
          break;
        }
      }
    }
    if (from != nullptr) {
      table->screens[i] = from->screens[fromInk];
      table->cells[i] = from->cells[fromInk];
      continue;
    }
    if (mode != kBuildCells) {
      table->screens[i] =
          BuildScreen(module, layout, offset, elementSize, extension, set, i, pool);
    }
    if (mode != kBuildScreens) {
      table->cells[i] = BuildPatternCell(module, elementSize, cellKind, set, i, pool);
    }
    const bool noScreen = table->screens[i] == nullptr;
    const bool noCell = table->cells[i] == nullptr;
    // In mode kBuildBoth an ink fails only when both halves are missing; the single modes require
    // the one they asked for.
    if (mode == kBuildBoth ? noScreen && noCell : (mode == kBuildScreens ? noScreen : noCell)) {
      return nullptr;
    }
    ++*counter;
  }
  return table;
}

// Runs the first rule of the ink's row on the screen width and the second on its height. The row
// is the ink's rank, while the entry is stored by ink-list index. With rule {1, 2, 3} a width of
// 128 gives 64 + 3 = 67. One negative value, which is also how a failed rule shows, fails the
// whole table.
PHASE_TABLE* BuildScreenPhaseTable(const RUK_SCREEN_SET* module, int32_t set,
                                   const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (!ValidSet(module, set, inkSet)) return nullptr;
  auto* table = static_cast<PHASE_TABLE*>(PoolAlloc(pool, sizeof(PHASE_TABLE)));
  if (table == nullptr) return nullptr;
  for (int32_t i = 0; i < InkSetGetCount(inkSet); ++i) {
    Geometry g{};
    if (!ReadGeometry(module, set, i, &g)) return nullptr;
    const int32_t rank = InkSetGetRank(inkSet, i);
    const int32_t x = GetScreenInfoValueA(module->info, set, rank, g.width);
    const int32_t y = GetScreenInfoValueB(module->info, set, rank, g.height);
    if (x < 0 || y < 0) return nullptr;
    table->entry[i] = SCREEN_PHASE{x, y};
  }
  return table;
}

// Reads a built table by ink-list index; the overload taking a RUK_SCREEN_SET returns the loaded
// grid instead.
SCREEN* GetSetScreen(const SCREEN_TABLE* table, int32_t i) {
  return table == nullptr || i < 0 || i >= kRukInkMax ? nullptr : table->screens[i];
}

PATTERN_CELL* GetSetCell(const SCREEN_TABLE* table, int32_t i) {
  return table == nullptr || i < 0 || i >= kRukInkMax ? nullptr : table->cells[i];
}

SCREEN_PHASE* GetPhaseEntry(PHASE_TABLE* table, int32_t i) {
  return table == nullptr || i < 0 || i >= kRukInkMax ? nullptr : &table->entry[i];
}

// Expects an array of kScreenSetsMax pointers, NULL where unused. Records are freed in a first
// pass and the tables in a second, because the first pass still scans later tables for shared
// records. The first failing code is returned, but freeing continues.
uint32_t FreeSetTables(SCREEN_TABLE** tables, RUK_MEM_POOL* pool) {
  if (tables == nullptr) return 6901;
  uint32_t rc = 0;
  auto keep = [&rc](uint32_t one) {
    if (rc == 0) rc = one;
  };
  for (int32_t k = 0; k < kScreenSetsMax; ++k) {
    if (tables[k] == nullptr) continue;
    for (int32_t i = 0; i < kRukInkMax; ++i) {
      // The pointers are saved first, because the clearing below also empties the slot they came
      // from.
      SCREEN* screen = tables[k]->screens[i];
      PATTERN_CELL* cell = tables[k]->cells[i];
      // Clear every reference to the records in this and the later tables.
      for (int32_t k2 = k; k2 < kScreenSetsMax; ++k2) {
        if (tables[k2] == nullptr) continue;
        for (int32_t j = 0; j < kRukInkMax; ++j) {
          if (screen != nullptr && tables[k2]->screens[j] == screen) tables[k2]->screens[j] = nullptr;
          if (cell != nullptr && tables[k2]->cells[j] == cell) tables[k2]->cells[j] = nullptr;
        }
      }
      if (screen != nullptr) {
        // The arrays go before the record, which holds the only pointers to them.
        keep(PoolFree(pool, screen->thresholds));
        keep(PoolFree(pool, screen));
      }
      if (cell != nullptr) {
        keep(PoolFree(pool, cell->thresholds));
        keep(PoolFree(pool, cell->pixels));
        keep(PoolFree(pool, cell));
      }
    }
  }
  for (int32_t k = 0; k < kScreenSetsMax; ++k) {
    if (tables[k] == nullptr) continue;
    // A table listed twice is freed once.
    for (int32_t k2 = k + 1; k2 < kScreenSetsMax; ++k2) {
      if (tables[k2] == tables[k]) tables[k2] = nullptr;
    }
    // The slot is emptied afterwards, so the caller's array keeps no pointer to a freed table.
    keep(PoolFree(pool, tables[k]));
    tables[k] = nullptr;
  }
  return rc;
}

uint32_t FreePhaseTable(PHASE_TABLE* table, RUK_MEM_POOL* pool) {
  return table == nullptr ? 7001 : PoolFree(pool, table);
}

}  // namespace vorn::ht
