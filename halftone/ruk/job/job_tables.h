// The dither objects of a job, built from its table set: the screen set
// (screens and phase tables of every screen set of an entry), the pattern
// set of cell screening, the ink-level object (level tables with their
// tone curves), and the direct-ink table of the option's user_spec_color
// block; with the conversion of a threshold level into an input level.
#ifndef VORN_HALFTONE_RUK_JOB_JOB_TABLES_H
#define VORN_HALFTONE_RUK_JOB_JOB_TABLES_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk/tables/level_curves.h"
#include "halftone/ruk/tables/pattern_table.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/tables/screens.h"
#include "halftone/ruk/tables/table_set.h"

namespace vorn::ht {

inline constexpr uint32_t kScreenSetErrFree = 7311;    // FreeScreenSet of NULL
inline constexpr uint32_t kPatternSetErrKind = 7551;   // pattern table kind not 1
inline constexpr uint32_t kLevelObjectErrBuild = 6601;
inline constexpr uint32_t kLevelObjectErrFree = 6611;  // FreeInkLevelObject of NULL
inline constexpr uint32_t kDirectInkErrCount = 6551;   // ink count not the ink set's
inline constexpr uint32_t kDirectInkErrEntries = kByteTableErrRows;  // 5451

// The most distinct screens a screen set can hold.
inline constexpr int kScreenSetScreensMax = kScreenSetsMax * kRukInkMax;

// How the screens of a screen set are laid out (see BuildSetScreens).
struct SCREEN_BUILD {
  int32_t layout;
  uint32_t offset;
  int32_t elementSize;
  int32_t extension;
  int32_t cellKind;
  int32_t mode;
};

// ---- Screen sets ----

// The screens and phase tables of every set of table entry k's screen id
// object, built as told; an entry without screens gives an empty record.
// A set whose screens or phases cannot be built stays NULL (the job
// builders check). NULL for a bad argument, more sets than a screen set
// holds, or an exhausted pool.
SCREEN_SET* CreateScreenSet(const RUK_TABLE_SET* tables, int32_t k, const SCREEN_BUILD& build,
                            const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Frees the screens once, the phase tables and the record: 0, the first
// failing code, or 7311 for NULL.
uint32_t FreeScreenSet(SCREEN_SET* set, RUK_MEM_POOL* pool);
// The screen table (phase table) of set i; with one set every i addresses
// set 0. NULL for NULL or i outside the sets.
SCREEN_TABLE* ScreenSetTable(const SCREEN_SET* set, int32_t i);
PHASE_TABLE* ScreenSetPhaseTable(const SCREEN_SET* set, int32_t i);
// The screen, cell and phase entry of ink-list index ink (0..15) in set i.
SCREEN* ScreenSetScreen(const SCREEN_SET* set, int32_t i, int32_t ink);
PATTERN_CELL* ScreenSetCell(const SCREEN_SET* set, int32_t i, int32_t ink);
SCREEN_PHASE* ScreenSetPhase(const SCREEN_SET* set, int32_t i, int32_t ink);
// The distinct screens of all sets and inks, in order of first appearance,
// into list (room for kScreenSetScreensMax); their number (0 for NULL).
int32_t CollectSetScreens(const SCREEN_SET* set, const SCREEN** list);
// Index in list (count entries) of the screen of (i, ink); -1 when absent.
int32_t FindSetScreen(const SCREEN_SET* set, const SCREEN* const* list, int32_t count, int32_t i,
                      int32_t ink);

// ---- Pattern sets ----

struct PATTERN_SET {
  int32_t kind;
  int32_t count;  // tables the builder made
  INK_PATTERN_TABLES* tables[kScreenSetsMax];
};

// A set of kind 1 (else 7551 recorded and NULL) whose first tables are
// BuildInkPatternTables of screen set 0; NULL when they cannot be built.
PATTERN_SET* CreatePatternSet(int32_t kind, const SEP_LUT* conversion,
                              const INK_LEVEL_OBJECT* levels, const SCREEN_SET* screens,
                              const int32_t* modeWord, int32_t tableKind, int32_t resample,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// The first tables for kind 1 and i in 0..5; NULL otherwise.
INK_PATTERN_TABLES* GetPatternSetEntry(const PATTERN_SET* set, int32_t i);

// ---- Ink-level objects ----

// What a level object's tone curves come from (both optional).
struct LEVEL_CURVE_SOURCE {
  const uint8_t* curveResource;
  size_t curveResourceBytes;
  const TARGET_CURVE_INPUTS* inputs;
};

// The level object of attribute class m (0 or 1) of table entry k: the
// level tables of the entry's SMB table (class 1: its second SMB table),
// their curves, and for conversion kinds 4 (grey) and 6 (16-bit) a work
// set. NULL without a code when the entry or its table is absent; NULL
// with 6601 recorded when a build fails.
INK_LEVEL_OBJECT* CreateInkLevelObject(const RUK_TABLE_SET* tables, int32_t k, int32_t m,
                                       uint32_t conversionKind, const LEVEL_CURVE_SOURCE* curves,
                                       const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Frees the three parts and the record: 0, the first failing code, or 6611.
uint32_t FreeInkLevelObject(INK_LEVEL_OBJECT* object, RUK_MEM_POOL* pool);
// 0 when a slot-1 level object can serve beside its slot-0 object: both
// main sets have the same rows, columns and level values per ink; 1
// otherwise or for NULL.
int32_t CheckLevelObjectPair(const INK_LEVEL_OBJECT* slot1, const INK_LEVEL_OBJECT* slot0);

// The curve states of the object reset (ResetCurveStates): 0, or 1.
int32_t ResetInkLevelCurves(INK_LEVEL_OBJECT* object);
// Table i of the main set (part 0) or the work set (part 2) with its own
// copy of the amounts (CopyLevelTable): 0, or 1.
int32_t CopyInkLevelTable(const INK_LEVEL_OBJECT* object, int32_t part, DOT_LEVEL_TABLE* out,
                          int32_t i, RUK_MEM_POOL* pool);

// The row of the ink code's table whose re-sampled total comes nearest the
// total that row threshold has before re-sampling (a tie goes to the upper
// row); the last row when every total lies below. -1 for a bad argument, a
// threshold outside the rows or a table without rows.
int32_t ThresholdToInputLevel(const INK_LEVEL_OBJECT* levels, int32_t threshold, int32_t inkCode,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// The row choice of both generations: the row of resampled whose total is
// the total of row threshold of plain, else the nearer of the two rows
// whose totals bracket it (a tie to the upper row), else the last row. -1
// for a threshold outside plain's rows or a table without rows or amounts.
int32_t NearestTotalRow(const DOT_LEVEL_TABLE& plain, int32_t threshold,
                        const DOT_LEVEL_TABLE& resampled);

// ---- Direct-ink table ----

// Words per entry of a direct-ink table of n inks, and its entries.
inline constexpr int32_t kDirectInkEntries = 256;
// The table of the user_spec_color block (blockBytes bytes): byte 0 the
// ink count k, bytes 2-3 the entry count e (1..256, else 5451 and NULL), e
// entries of k values from byte 4. 256 entries of (inks + 3) / 4 words,
// entry i < e the values packed after the variant's change: 2 clears ink
// code 10, 4 and 5 clear every ink but code 10. NULL for a NULL or short
// block, an ink set of other than 1..16 inks, k not its ink count (6551),
// or an exhausted pool.
uint32_t* BuildDirectInkTable(const uint8_t* block, size_t blockBytes, int32_t variant,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);

// How a generation reads the block and lays out its table: the ink count
// the block must declare, the bytes per sample of the block (2:
// little-endian 16-bit values, else bytes), the conversion variant, the
// index of ink code 10 among the values (-1: none, nothing cleared), and
// the bytes per value of the table (2: 16-bit values packed two a word by
// PackHalvesToWords; else bytes four a word by PackBytesToWords). A byte
// sample goes into a 16-bit table as v x 256, a 16-bit sample into a byte
// table as its high byte.
inline constexpr int32_t kDirectInkMaxInks = 32;
struct DIRECT_INK_LAYOUT {
  int32_t inks;
  int32_t sampleBytes;
  int32_t variant;
  int32_t clearIndex;
  int32_t valueBytes;
};
enum DirectInkStatus : int32_t {
  kDirectInkBuilt = 0,
  kDirectInkRefused = 1,     // NULL or short block, inks outside 1..32, no memory
  kDirectInkBadEntries = 2,  // entry count outside 1..256
  kDirectInkBadCount = 3,    // the block's ink count is not layout.inks
};
struct DIRECT_INK_RESULT {
  DirectInkStatus status;
  uint32_t* table;  // 256 entries of wordsPerEntry words; NULL unless built
  int32_t wordsPerEntry;
};
// The table of a block laid out as told; records no code.
DIRECT_INK_RESULT BuildDirectInkTable(const uint8_t* block, size_t blockBytes,
                                      const DIRECT_INK_LAYOUT& layout, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif
