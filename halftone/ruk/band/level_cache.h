// The level-table cache: the dot-level tables the dither kernels read, per
// attribute class and output variant, rebuilt from the registered level
// objects only when the (output slot, level) they were built for changes.
// A rebuild re-samples the ink's table through its tone curves, scales its
// amounts by level / 255, spreads it for grey (kind 4) or 16-bit (kind 6)
// conversions, turns 3- and 5-column rows into suffix sums and keeps the
// columns of the code's variant.
#ifndef VORN_HALFTONE_RUK_BAND_LEVEL_CACHE_H
#define VORN_HALFTONE_RUK_BAND_LEVEL_CACHE_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/tables/level_curves.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

inline constexpr int kLevelClasses = 2;
inline constexpr int kLevelSlots = 2;
inline constexpr int kLevelExternalWords = 353;

struct LEVEL_CACHE_KEY {
  int32_t slot;   // output slot, -1 before the first build
  int32_t level;  // -1 before the first build
};

struct LEVEL_TABLE_CACHE {
  // The external mode (never on: the pair stays 0) and its reserved data.
  int32_t externalMode[2];
  int32_t externalData[kLevelExternalWords];
  // Index 2 x class + output slot.
  INK_LEVEL_OBJECT* objects[kLevelClasses * kLevelSlots];
  DOT_LEVEL_TABLE desc[kLevelClasses][kRukInkMax];   // by variant index
  DOT_LEVEL_TABLE src16[kLevelClasses][kRukInkMax];  // kind 6 sources
  LEVEL_CACHE_KEY key[kLevelClasses][kRukInkMax];
  // Amounts the copies have room for: a rebuild never writes more.
  size_t descRoom[kLevelClasses][kRukInkMax];
  size_t src16Room[kLevelClasses][kRukInkMax];
  // Per descriptor the number its amounts got when they were last written
  // (copied or rebuilt), from a count of the cache's writes: equal stamps
  // mean equal amounts, so tables formed from a descriptor can be kept.
  uint64_t stamp[kLevelClasses][kRukInkMax];
  uint64_t writes;
};

// A cache without objects whose keys are all (-1, -1); NULL when the mode
// value is non-zero (ResetPair refuses) or the pool is exhausted.
LEVEL_TABLE_CACHE* CreateLevelTableCache(const int32_t* modeValue, RUK_MEM_POOL* pool);
// Stores object as (class m, slot o) and copies, for every variant, the
// level table of its base ink: the work set's into the descriptor and the
// main set's into the 16-bit source for kind 6, the main set's into the
// descriptor for the other kinds. 0; 1 for a NULL cache or object, m or o
// outside 0..1, an ink set without variants or a failed copy.
int32_t RegisterLevelObject(LEVEL_TABLE_CACHE* cache, INK_LEVEL_OBJECT* object, int32_t m,
                            int32_t o, uint32_t conversionKind, const RUK_INK_SET* inkSet,
                            RUK_MEM_POOL* pool);
// ResetCurveStates on the curves of (m, o)'s object: 0; 1 for a NULL cache,
// m or o outside 0..1, a missing object or a refusal.
int32_t PrepareLevelObject(LEVEL_TABLE_CACHE* cache, int32_t m, int32_t o);
// The table of the ink code (a variant code) for class m, slot o and level
// 0..255, rebuilt when its key is not (o, level). greyLine (greyLineBytes
// bytes) is the grey conversion's line table (kind 4). NULL for a bad
// argument, a code outside the ink set, a missing object or a failed step.
DOT_LEVEL_TABLE* GetLevelTable(LEVEL_TABLE_CACHE* cache, int32_t inkCode, int32_t m, int32_t o,
                               int32_t level, uint32_t conversionKind, const uint8_t* greyLine,
                               size_t greyLineBytes, const RUK_INK_SET* inkSet);
// The stamp of the descriptor GetLevelTable serves for the ink code and
// class m; 0 for a bad argument (a written descriptor's stamp is never 0).
uint64_t GetLevelTableStamp(const LEVEL_TABLE_CACHE* cache, int32_t inkCode, int32_t m,
                            const RUK_INK_SET* inkSet);
// The main-set table of the code's ink in (m, o)'s object; NULL when the
// object is missing or the code has no ink.
const DOT_LEVEL_TABLE* GetLevelTableForInk(const LEVEL_TABLE_CACHE* cache, int32_t inkCode,
                                           int32_t m, int32_t o, const RUK_INK_SET* inkSet);

}  // namespace vorn::ht

#endif
