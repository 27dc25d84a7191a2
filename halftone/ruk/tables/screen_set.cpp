/*
 * Loads the screens of a job, one per set and ink rank, and answers threshold queries on them.
 * LoadScreenSet first turns the id table into a grid of ids, then loads the screen information and
 * each screen, reusing the pointer where an id repeats. That pointer equality is what
 * SetScreensShared tests and what ReleaseScreenSet uses to free a shared screen once. Storage is
 * by ink rank while the accessors take ink-list indexes, so they all go through GetSetScreen for
 * the translation.
 */
#include "halftone/ruk/tables/screen_set.h"

#include <algorithm>

#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

constexpr int32_t kScreenIdKind = 5;
constexpr int32_t kScreenKind = 6;
constexpr int32_t kScreenInfoKind = 7;
constexpr int kCellBlockMax = 16;

// The screen ids per set and rank, -1 where unused: false when a used ink
// has none.
bool ReadScreenIds(RUK_FETCHER* fetcher, int32_t qorvDither, int32_t inks, RUK_MEM_POOL* pool,
                   int32_t ids[kScreenSetsMax][kRukInkMax], int32_t* sets) {
  for (int k = 0; k < kScreenSetsMax; ++k) std::fill(ids[k], ids[k] + kRukInkMax, -1);
  RUK_SCREEN_ID_TABLE* table = LoadScreenIdTable(FetchResource(fetcher, qorvDither, kScreenIdKind), pool);
  bool ok = true;
  if (table == nullptr) {
    *sets = 1;
    std::fill(ids[0], ids[0] + inks, qorvDither);
  } else {
    *sets = GetRecordWord1(table);
    // LoadScreenIdTable admits 1 to 6 sets only, so k stays inside ids. The first ink without an
    // id ends both loops.
    for (int k = 0; k < *sets && ok; ++k) {
      for (int r = 0; r < inks && ok; ++r) {
        ids[k][r] = GetScreenId(table, k, r);
        ok = ids[k][r] >= 0;
      }
    }
    ReleaseScreenIdTable(table, pool);
  }
  // Whatever reading the id table recorded is no failure of the job.
  SetErrorCode(0);
  if (!ok) SetErrorCode(5153);
  return ok && *sets >= 1 && *sets <= kScreenSetsMax;
}

// Looks only at the slots before (set, rank) in row order, so the first slot holding a shared
// screen counts as distinct and the later ones do not.
bool IsDistinct(const RUK_SCREEN_SET* s, int set, int rank) {
  const GRID_TABLE* screen = s->screens[set][rank];
  for (int k = 0; k <= set; ++k) {
    for (int r = 0; r < (k == set ? rank : kRukInkMax); ++r) {
      if (s->screens[k][r] == screen) return false;
    }
  }
  return true;
}

}  // namespace

RUK_SCREEN_SET* LoadScreenSet(RUK_FETCHER* fetcher, int32_t qorvDither, int32_t qorvVinfo,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  const int32_t inks = InkSetGetCount(inkSet);
  if (inks < 1 || inks > kRukInkMax) return nullptr;
  // An absent resource has to be caught here, because ReadScreenIds takes a failed id table to
  // mean that the resource is itself a screen. The later fetches of this id, even as a screen, are
  // then served from the cache.
  if (FetchResource(fetcher, qorvDither, kScreenIdKind).data == nullptr) return nullptr;
  int32_t ids[kScreenSetsMax][kRukInkMax];
  int32_t sets = 0;
  if (!ReadScreenIds(fetcher, qorvDither, inks, pool, ids, &sets)) return nullptr;

  auto* s = static_cast<RUK_SCREEN_SET*>(PoolAlloc(pool, sizeof(RUK_SCREEN_SET)));
  if (s == nullptr) return nullptr;
  s->qorvDither = qorvDither;
  s->sets = sets;
  s->inkSet = inkSet;
  const RUK_RESOURCE infoBytes = FetchResource(fetcher, qorvVinfo, kScreenInfoKind);
  if (infoBytes.data == nullptr) return nullptr;
  s->info = LoadScreenInfo(infoBytes, inkSet, pool);
  if (s->info == nullptr) return nullptr;
  for (int k = 0; k < sets; ++k) {
    for (int r = 0; r < inks; ++r) {
      if (ids[k][r] < 0) continue;
      // An id loaded for an earlier ink or set shares its screen.
      for (int k2 = 0; k2 <= k && s->screens[k][r] == nullptr; ++k2) {
        for (int r2 = 0; r2 < (k2 == k ? r : inks); ++r2) {
          if (ids[k2][r2] == ids[k][r] && s->screens[k2][r2] != nullptr) {
            s->screens[k][r] = s->screens[k2][r2];
            break;
          }
        }
      }
      if (s->screens[k][r] != nullptr) continue;
      const RUK_RESOURCE bytes = FetchResource(fetcher, ids[k][r], kScreenKind);
      if (bytes.data == nullptr) return nullptr;
      s->screens[k][r] = LoadScreenResource(bytes, pool);
      if (s->screens[k][r] == nullptr) return nullptr;
    }
  }
  return s;
}

uint32_t ReleaseScreenSet(RUK_SCREEN_SET* s, RUK_MEM_POOL* pool) {
  if (s == nullptr) return 4801;
  uint32_t rc = 0;
  for (int k = 0; k < kScreenSetsMax; ++k) {
    for (int r = 0; r < kRukInkMax; ++r) {
      if (s->screens[k][r] == nullptr || !IsDistinct(s, k, r)) continue;
      const uint32_t one = ReleaseScreenResource(s->screens[k][r], pool);
      if (rc == 0) rc = one;
    }
  }
  // Slots are cleared only after the loop: IsDistinct compares with earlier slots, and one cleared
  // too soon would let a shared screen be freed again.
  for (auto& row : s->screens) std::fill(row, row + kRukInkMax, nullptr);
  if (s->info != nullptr) {
    const uint32_t one = ReleaseScreenInfo(s->info, pool);
    if (rc == 0) rc = one;
  }
  const uint32_t last = PoolFree(pool, s);
  return rc != 0 ? rc : last;
}

const GRID_TABLE* GetSetScreen(const RUK_SCREEN_SET* s, int32_t set, int32_t ink) {
  if (s == nullptr || set < 0 || set >= s->sets) return nullptr;
  // An ink outside the ink set must give no screen rather than index the array with a negative
  // rank.
  const int32_t rank = InkSetGetRank(s->inkSet, ink);
  return rank < 0 || rank >= kRukInkMax ? nullptr : s->screens[set][rank];
}

int32_t GetSetScreenWidth(const RUK_SCREEN_SET* s, int32_t set, int32_t ink) {
  const GRID_TABLE* g = GetSetScreen(s, set, ink);
  return g == nullptr ? -1 : g->width;
}

int32_t GetSetScreenHeight(const RUK_SCREEN_SET* s, int32_t set, int32_t ink) {
  const GRID_TABLE* g = GetSetScreen(s, set, ink);
  return g == nullptr ? -1 : g->height;
}

int32_t GetSetThreshold(const RUK_SCREEN_SET* s, int32_t set, int32_t ink, int32_t x, int32_t y) {
  return GetGridThreshold(GetSetScreen(s, set, ink), x, y);
}

// For a cell table, threshold and rank both come from the stored entry of place p. For a plain
// matrix the cell's values are sorted: the result is the p-th smallest, while *rank is the
// position in that order of the value standing at place p. With a 2 x 2 block 9, 1, 5, 3 and p = 0
// the result is 1 and *rank is 3.
int32_t GetCellThreshold(const RUK_SCREEN_SET* s, int32_t set, int32_t ink, int32_t c, int32_t p,
                         int32_t w, int32_t h, int32_t* rank) {
  const GRID_TABLE* g = GetSetScreen(s, set, ink);
  if (g == nullptr || rank == nullptr || w < 1 || h < 1 || c < 0 || p < 0) return -1;
  if (g->type == kGridCells) {
    if (w != g->cellColumns || h != g->cellRows) return -1;
    // The high 4 bits are the rank and the low 12 the threshold: 0x3A05 gives rank 3 and threshold
    // 2565.
    const int32_t entry = GetGridCellEntry(g, c, p);
    if (entry < 0) return -1;
    *rank = entry >> 12;
    return entry & 0xFFF;
  }
  if (g->type != kGridPlain || w > g->width || h > g->height || w * h > kCellBlockMax ||
      p >= w * h) {
    return -1;
  }
  // Cells are numbered row by row, n to a row; w <= width, tested above, keeps n at 1 or more.
  // With n = 8, cell 10 is the third cell of the second row.
  const int32_t n = g->width / w;
  int32_t block[kCellBlockMax];
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      block[j * w + i] = GetGridValue(g, (c % n) * w + i, (c / n) * h + j);
      if (block[j * w + i] < 0) return -1;
    }
  }
  // The value at place p is saved before sorting moves it. Equal values get the same rank, since
  // the search stops at the first match.
  const int32_t placed = block[p];
  std::sort(block, block + w * h);
  *rank = static_cast<int32_t>(std::find(block, block + w * h, placed) - block);
  return block[p];
}

int32_t SetScreensShared(const RUK_SCREEN_SET* s, int32_t setA, int32_t inkA, int32_t setB,
                         int32_t inkB) {
  const GRID_TABLE* a = GetSetScreen(s, setA, inkA);
  const GRID_TABLE* b = GetSetScreen(s, setB, inkB);
  if (a == nullptr || b == nullptr) return -1;
  return a == b ? 1 : 0;
}

}  // namespace vorn::ht
