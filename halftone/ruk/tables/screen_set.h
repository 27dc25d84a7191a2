// The screen table set of a job entry: the screen id table (qorv_dither,
// kind 5) names a screen (kind 6) per set and ink rank, the screen
// information (qorv_vinfo, kind 7) goes with them. An id table that cannot
// be read as one stands for a single set whose inks all use the screen
// qorv_dither itself. Screens named twice are loaded once.
#ifndef VORN_HALFTONE_RUK_TABLES_SCREEN_SET_H
#define VORN_HALFTONE_RUK_TABLES_SCREEN_SET_H

#include <cstdint>

#include "halftone/ruk/tables/ruk_fetcher.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/ruk/tables/screen_tables.h"

namespace vorn::ht {

struct RUK_SCREEN_SET {
  int32_t qorvDither;
  int32_t sets;
  GRID_TABLE* screens[kScreenSetsMax][kRukInkMax];  // by ink rank; NULL unused
  RUK_SCREEN_INFO* info;
  const RUK_INK_SET* inkSet;
};

// NULL when the ink set has no inks or more than 16, the id table or the
// screen information is absent or refused, a used ink has no screen id, or
// a screen is absent or refused (the loaders record their codes).
RUK_SCREEN_SET* LoadScreenSet(RUK_FETCHER* fetcher, int32_t qorvDither, int32_t qorvVinfo,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Every distinct screen once, the information, then the set: 0, 4801 for
// NULL, or the first failing code.
uint32_t ReleaseScreenSet(RUK_SCREEN_SET* set, RUK_MEM_POOL* pool);

// Accessors by (set, ink-list index); -1 (NULL) for a missing screen, an
// ink not in the ink set or a bad argument.
const GRID_TABLE* GetSetScreen(const RUK_SCREEN_SET* s, int32_t set, int32_t ink);
int32_t GetSetScreenWidth(const RUK_SCREEN_SET* s, int32_t set, int32_t ink);
int32_t GetSetScreenHeight(const RUK_SCREEN_SET* s, int32_t set, int32_t ink);
// The threshold at (x, y) of the screen (GetGridThreshold): a matrix
// directly; a cell table by its cell ((x / w) mod n) + (y / h) x n and the
// place (y mod h) x w + (x mod w).
int32_t GetSetThreshold(const RUK_SCREEN_SET* s, int32_t set, int32_t ink, int32_t x, int32_t y);
// The threshold of place p of cell c of w x h places, with *rank its rank
// (see the definition for the two screen types); -1 on a bad argument.
int32_t GetCellThreshold(const RUK_SCREEN_SET* s, int32_t set, int32_t ink, int32_t c, int32_t p,
                         int32_t w, int32_t h, int32_t* rank);
// 1 when both pairs use one screen, 0 when not, -1 on a bad argument.
int32_t SetScreensShared(const RUK_SCREEN_SET* s, int32_t setA, int32_t inkA, int32_t setB,
                         int32_t inkB);

}  // namespace vorn::ht

#endif
