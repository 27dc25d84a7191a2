// The halftoner of a band processor: per output variant of the ink set the
// dither kind (1 threshold screen, 2 error diffusion, 0 none), the screen
// kernel of the job's bits code and sample size, the screens and switching
// positions, the level-table cache and the line map, and the line loop that
// dithers every ink line of a band into the caller's output planes.
//
// A variant of kind 2 is dithered by its diffusion state (made at job start
// for halftone types 5 and 6, re-seeded at every page start); its error
// lines re-seed wherever a line does not follow the last one it dithered.
#ifndef VORN_HALFTONE_RUK_BAND_HALFTONER_H
#define VORN_HALFTONE_RUK_BAND_HALFTONER_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/band/diffusion_state.h"
#include "halftone/ruk/band/dither_selection.h"
#include "halftone/ruk/band/level_cache.h"
#include "halftone/ruk/band/line_map.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/band/screen_selector.h"
#include "htif.h"

namespace vorn::ht {

inline constexpr uint32_t kInkKindNone = 0;
inline constexpr uint32_t kInkKindScreen = 1;
inline constexpr uint32_t kInkKindDiffusion = 2;

// The screen unit: the offset added to every entry of the halftoner's
// screens (bit 13, so bit 12 of entry minus threshold is unchanged).
inline constexpr int32_t kScreenUnit = 8192;

// A row of InkKindTable: the first n variants of the ink-set id key are
// dithered by diffusion, the others have no kind.
struct INK_KIND_ROW {
  int32_t key;
  int32_t n;
  uint32_t kind[kRukInkMax];
};

namespace detail {
constexpr INK_KIND_ROW KindRow(int32_t key, int32_t n) {
  INK_KIND_ROW row{key, n, {}};
  for (int32_t k = 0; k < n && k < kRukInkMax; ++k) row.kind[k] = kInkKindDiffusion;
  return row;
}
}  // namespace detail

// Diffusion variants per ink-set id for halftone types 5 and 6, ended by a
// row with key -1.
inline constexpr INK_KIND_ROW InkKindTable[] = {
    detail::KindRow(0, 1),     detail::KindRow(1, 4),   detail::KindRow(2, 3),
    detail::KindRow(3, 6),     detail::KindRow(4, 7),   detail::KindRow(5, 4),
    detail::KindRow(6, 7),     detail::KindRow(7, 7),   detail::KindRow(8, 6),
    detail::KindRow(9, 8),     detail::KindRow(10, 8),  detail::KindRow(12, 7),
    detail::KindRow(13, 6),    detail::KindRow(14, 8),  detail::KindRow(15, 8),
    detail::KindRow(16, 10),   detail::KindRow(17, 7),  detail::KindRow(18, 5),
    detail::KindRow(19, 8),    detail::KindRow(20, 9),  detail::KindRow(24, 5),
    detail::KindRow(25, 5),    detail::KindRow(26, 4),  detail::KindRow(27, 8),
    detail::KindRow(28, 5),    detail::KindRow(29, 8),  detail::KindRow(30, 9),
    detail::KindRow(31, 10),   detail::KindRow(33, 8),  detail::KindRow(34, 5),
    detail::KindRow(35, 6),    detail::KindRow(36, 7),  detail::KindRow(37, 8),
    detail::KindRow(38, 12),   detail::KindRow(39, 8),  detail::KindRow(40, 9),
    detail::KindRow(41, 10),   detail::KindRow(42, 10), detail::KindRow(43, 6),
    detail::KindRow(45, 8),    detail::KindRow(46, 6),  detail::KindRow(47, 7),
    detail::KindRow(48, 10),   detail::KindRow(49, 7),  detail::KindRow(50, 12),
    detail::KindRow(51, 11),   detail::KindRow(52, 6),  detail::KindRow(53, 6),
    detail::KindRow(54, 6),    detail::KindRow(56, 10), detail::KindRow(57, 6),
    detail::KindRow(1008, 8),  detail::KindRow(1016, 16), detail::KindRow(-1, 0),
};

// Pool memory, never freed on its own.
struct HALFTONER {
  uint32_t inkKind[kRukInkMax];  // by variant index
  DITHER_SELECTION* selection;
  DIFFUSION_STATE* diffusion[kRukInkMax];  // kind-2 variants; NULL otherwise
  SCREEN_SELECTOR* screens;
  LEVEL_TABLE_CACHE* levelCache;
  const RUK_INK_SET* inkSet;
  LINE_MAP* lineMap;
  // The screen kernel's prepared cells, by variant index, formed from pool.
  SCREEN_CELL_CACHE cells[kRukInkMax];
  RUK_MEM_POOL* pool;
};

// What job start hands the halftoner: the screens of the job and the level
// objects by attribute class and output slot (slot 1 serves lines with two
// outputs); NULL where the job has none.
struct HALFTONER_TABLES {
  const SCREEN_SET* screenSet;
  INK_LEVEL_OBJECT* levels[kLevelClasses][kLevelSlots];
};

// The grey conversion's two line tables (conversion kind 4), bytes each;
// NULL tables otherwise.
struct HALFTONER_LINE_TABLES {
  const uint8_t* table[kLevelClasses];
  size_t bytes;
};

// 0 for halftone types 3, 5 and 6, 1 for every other value.
int32_t IsNotType3or5or6(int32_t type);
// The kind of variant k: 0 for k outside 0..15; 1 for type 3; 0 for a type
// other than 5 and 6; else the table row of key (0 when no row has it).
uint32_t GetInkKind(int32_t key, int32_t type, int32_t k);
// inkKind[k] = GetInkKind(key, type, k) for every variant, 0 beyond. 0; 1
// for a NULL halftoner, a type that IsNotType3or5or6 or no variants.
int32_t SetInkKinds(HALFTONER* h, int32_t type, int32_t key, const RUK_INK_SET* inkSet);
// 8192 for a non-NULL selection, 0 for NULL.
int32_t GetScreenUnit(const DITHER_SELECTION* selection);

// The halftoner of a job; NULL for a NULL ink set, a type that
// SetInkKinds refuses, a bits code or sample size without a screen kernel,
// or an exhausted pool. The resolutions are not kept.
HALFTONER* CreateHalftoner(int32_t htType, int32_t outputType, int32_t hResolution,
                           int32_t vResolution, int32_t bitPerColor, uint32_t conversionKind,
                           uint32_t sampleSize, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The cache's external mode from value: 0 for NULL or a pointer to 0; 1
// (nothing changed) for a non-zero value or a NULL halftoner.
int32_t SetLevelCacheMode(HALFTONER* h, const int32_t* value);
// The line map back to its default: 0; 1 (nothing changed) for a NULL
// halftoner or a description whose first two words are both non-zero.
int32_t ResetLineMap(HALFTONER* h, const int32_t* description, const RUK_INK_SET* inkSet);
// Stores the screen set and registers the four level objects in the
// cache, [0][0], [0][1], [1][0], [1][1]: a missing [0][1] or [1][0] takes
// [0][0], a missing [1][1] takes [1][0]; a slot-1 object that was given
// must be compatible with its slot-0 object (CheckLevelObjectPair). 0; 1
// for a NULL argument, a missing screen set or [0][0], an incompatible pair
// or a refused registration.
int32_t AttachDitherTables(HALFTONER* h, const HALFTONER_TABLES* tables,
                           const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// The page's switching positions: mode 0 creates them (refused while the
// line map is not in its default state and the record holds positions),
// mode 1 updates them in place. 0; 1 for a NULL halftoner, another mode or
// a refused record (8301-8303 recorded).
int32_t SetSwitchingPositions(HALFTONER* h, const HT_SWITCH* record, int32_t mode,
                              RUK_MEM_POOL* pool);

// The diffusion state of every variant of kind 2 with a code, from its four
// level tables in the cache ((0, 0), (0, 1), (1, 0), (1, 1)); NULL for the
// others and for an ink whose state cannot be made. 0 when at least one
// state was made, else 1.
int32_t CreateDiffusionStates(HALFTONER* h, int32_t outputType, int32_t hResolution,
                              int32_t vResolution, uint32_t conversionKind, uint32_t sampleSize,
                              int32_t bitPerColor, int32_t htType, const BAND_BUFFER* band,
                              LINE_NOISE_STATE* noise, RUK_MEM_POOL* pool);
// Re-seeds the current error line of every kind-2 variant for line 0 (page
// start). 0; 1 for a NULL halftoner or a kind-2 variant without a state.
int32_t ReseedDiffusionStates(HALFTONER* h, LINE_NOISE_STATE* noise);

// Dithers lines (1 or 2) band lines from page line firstLine: lines outer,
// variants in order, outputs inner; output j of variant k on line i goes to
// out[j x variants x lines + i x variants + k]. A NULL input or output line
// skips that ink. 0 with *generateFlag = -1 (when the pointer is not NULL);
// 1 on the first failure, the flag unchanged and the lines before it
// dithered.
int32_t DitherBandLines(HALFTONER* h, const BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                        uint8_t* const* out, int32_t* generateFlag, int32_t lines,
                        int32_t firstLine, const HALFTONER_LINE_TABLES* lineTables);

// Queries: 0 (-1 for HalftonerFindInk) for a NULL halftoner.
int32_t GetHalftonerScreenUnit(const HALFTONER* h);
// 1 when the ink set has variants and every one has kind 4 (never), else 0.
int32_t AllInksKind4(const HALFTONER* h);
// 0 without variants, 2 when every variant has kind 4, else 1.
int32_t GetHalftonerClass(const HALFTONER* h);
// Ink-list index of the code, -1 when absent.
int32_t HalftonerFindInk(const HALFTONER* h, int32_t inkCode);
int32_t HalftonerInkCount(const HALFTONER* h);  // variant count

}  // namespace vorn::ht

#endif
