/*
 * Builds pool-allocated dither objects from one entry of a job's table set and answers lookups in
 * them. Screen sets and level objects come first, because the pattern tables are built from both.
 * Within a level object the main set is loaded first; its curves and the optional work set derive
 * from it, and the threshold conversion later re-samples a copy of it through those curves. The
 * free functions carry on past a failing part and report the first failing code. The direct-ink
 * table stands apart: it is decoded from a raw byte block and uses none of the other objects.
 */
#include "halftone/ruk/job/job_tables.h"

#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

// The ink code the option's clear flag singles out.
constexpr int32_t kClearInkCode = 10;

// Lets a chain of frees run to its end while the earliest failure survives; a later code never
// replaces it.
void KeepFirst(uint32_t* rc, uint32_t one) {
  if (*rc == 0) *rc = one;
}

// Amounts lie row by row, so row r starts at r * columns. The sum runs in 64 bits and is narrowed
// on return; r is not checked here, so callers must keep it within the rows.
int32_t RowTotal(const DOT_LEVEL_TABLE& t, int32_t r) {
  int64_t sum = 0;
  for (int32_t c = 0; c < t.columns; ++c) {
    sum += t.amounts[static_cast<size_t>(r) * t.columns + c];
  }
  return static_cast<int32_t>(sum);
}

}  // namespace

// ---- Screen sets ----

SCREEN_SET* CreateScreenSet(const RUK_TABLE_SET* tables, int32_t k, const SCREEN_BUILD& build,
                            const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (tables == nullptr || inkSet == nullptr) return nullptr;
  const RUK_SCREEN_SET* module = TableSetScreens(tables, k);
  if (module != nullptr && (module->sets < 0 || module->sets > kScreenSetsMax)) return nullptr;
  auto* set = static_cast<SCREEN_SET*>(PoolAlloc(pool, sizeof(SCREEN_SET)));
  // No field is written for an entry without screens, so the empty record relies on PoolAlloc
  // handing out zeroed memory.
  if (set == nullptr || module == nullptr) return set;
  set->sets = module->sets;
  for (int32_t s = 0; s < set->sets; ++s) {
    // The builder receives the whole table array and the shared built record, not just slot s, so
    // sets are built in ascending order with the earlier slots already filled.
    set->tables[s] = BuildSetScreens(module, set->tables, s, build.layout, build.offset,
                                     build.elementSize, build.extension, build.cellKind,
                                     build.mode, &set->built, inkSet, pool);
    set->phases[s] = BuildScreenPhaseTable(module, s, inkSet, pool);
  }
  return set;
}

uint32_t FreeScreenSet(SCREEN_SET* set, RUK_MEM_POOL* pool) {
  if (set == nullptr) return kScreenSetErrFree;
  // The table array goes in as a whole because sets can share a screen, which must be released
  // only once. The record itself goes last, since its phase pointers are still read below.
  uint32_t rc = FreeSetTables(set->tables, pool);
  for (PHASE_TABLE* phase : set->phases) {
    if (phase != nullptr) KeepFirst(&rc, FreePhaseTable(phase, pool));
  }
  KeepFirst(&rc, PoolFree(pool, set));
  return rc;
}

SCREEN_TABLE* ScreenSetTable(const SCREEN_SET* set, int32_t i) {
  if (set == nullptr) return nullptr;
  // The substitution comes before the range test, so with a single set even a negative i finds set
  // 0. With no sets every i yields NULL.
  if (set->sets == 1) i = 0;
  return i >= 0 && i < set->sets && i < kScreenSetsMax ? set->tables[i] : nullptr;
}

PHASE_TABLE* ScreenSetPhaseTable(const SCREEN_SET* set, int32_t i) {
  if (set == nullptr) return nullptr;
  if (set->sets == 1) i = 0;
  return i >= 0 && i < set->sets && i < kScreenSetsMax ? set->phases[i] : nullptr;
}

SCREEN* ScreenSetScreen(const SCREEN_SET* set, int32_t i, int32_t ink) {
  return GetSetScreen(ScreenSetTable(set, i), ink);
}

PATTERN_CELL* ScreenSetCell(const SCREEN_SET* set, int32_t i, int32_t ink) {
  return GetSetCell(ScreenSetTable(set, i), ink);
}

SCREEN_PHASE* ScreenSetPhase(const SCREEN_SET* set, int32_t i, int32_t ink) {
  return GetPhaseEntry(ScreenSetPhaseTable(set, i), ink);
}

int32_t CollectSetScreens(const SCREEN_SET* set, const SCREEN** list) {
  if (set == nullptr || list == nullptr) return 0;
  int32_t count = 0;
  for (int32_t s = 0; s < set->sets && s < kScreenSetsMax; ++s) {
    for (int32_t ink = 0; ink < kRukInkMax; ++ink) {
      const SCREEN* screen = ScreenSetScreen(set, s, ink);
      // The search covers only the entries collected so far, so a screen shared by inks or sets is
      // listed once: A, B in set 0 and B, C in set 1 give A, B, C and a count of 3.
      if (screen == nullptr || FindSetScreen(set, list, count, s, ink) >= 0) continue;
      list[count++] = screen;
    }
  }
  return count;
}

int32_t FindSetScreen(const SCREEN_SET* set, const SCREEN* const* list, int32_t count, int32_t i,
                      int32_t ink) {
  const SCREEN* screen = ScreenSetScreen(set, i, ink);
  if (screen == nullptr || list == nullptr) return -1;
  for (int32_t n = 0; n < count; ++n) {
    // Screens match by address, not content; two equal screens built separately count as
    // different.
    if (list[n] == screen) return n;
  }
  return -1;
}

// ---- Pattern sets ----

PATTERN_SET* CreatePatternSet(int32_t kind, const SEP_LUT* conversion,
                              const INK_LEVEL_OBJECT* levels, const SCREEN_SET* screens,
                              const int32_t* modeWord, int32_t tableKind, int32_t resample,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (kind != 1) {
    SetErrorCode(kPatternSetErrKind);
    return nullptr;
  }
  auto* set = static_cast<PATTERN_SET*>(PoolAlloc(pool, sizeof(PATTERN_SET)));
  if (set == nullptr) return nullptr;
  set->kind = kind;
  // Only slot 0 is filled, from screen set 0, which is why GetPatternSetEntry answers with slot 0
  // for each i it accepts.
  set->tables[0] = BuildInkPatternTables(conversion, levels, screens, modeWord, 0, tableKind,
                                         resample, 1, &set->count, inkSet, pool);
  return set->tables[0] != nullptr ? set : nullptr;
}

INK_PATTERN_TABLES* GetPatternSetEntry(const PATTERN_SET* set, int32_t i) {
  if (set == nullptr || set->kind != 1 || i < 0 || i >= kScreenSetsMax) return nullptr;
  return set->tables[0];
}

// ---- Ink-level objects ----

INK_LEVEL_OBJECT* CreateInkLevelObject(const RUK_TABLE_SET* tables, int32_t k, int32_t m,
                                       uint32_t conversionKind, const LEVEL_CURVE_SOURCE* curves,
                                       const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (m != 0 && m != 1) return nullptr;
  const RUK_SMB_TABLE* smb = TableSetSmbTable(tables, k, m);
  // An absent table leaves before anything is allocated, which keeps it apart from a failed build:
  // only the latter records a code.
  if (smb == nullptr) return nullptr;
  auto* object = static_cast<INK_LEVEL_OBJECT*>(PoolAlloc(pool, sizeof(INK_LEVEL_OBJECT)));
  // From here each stage runs only if the one before it succeeded, so a single test at the end
  // catches every failure, an exhausted pool included.
  if (object != nullptr) object->mainSet = LoadLevelTableSet(smb, 0, inkSet, pool);
  if (object != nullptr && object->mainSet != nullptr) {
    const LEVEL_CURVE_SOURCE none{};
    const LEVEL_CURVE_SOURCE& c = curves != nullptr ? *curves : none;
    object->curves = CreateCurveObject(object->mainSet, c.curveResource, c.curveResourceBytes,
                                       c.inputs, inkSet, pool);
  }
  if (object != nullptr && object->curves != nullptr &&
      (conversionKind == 4 || conversionKind == 6)) {
    object->workSet = CreateWorkSet(object->mainSet, conversionKind == 4 ? 1 : 2, inkSet, pool);
    // Dropping the curves sends a failed work set into the shared failure branch below, which
    // tests only the object and its curves.
    if (object->workSet == nullptr) object->curves = nullptr;
  }
  if (object == nullptr || object->curves == nullptr) {
    SetErrorCode(kLevelObjectErrBuild);
    return nullptr;
  }
  return object;
}

uint32_t FreeInkLevelObject(INK_LEVEL_OBJECT* object, RUK_MEM_POOL* pool) {
  if (object == nullptr) return kLevelObjectErrFree;
  uint32_t rc = 0;
  if (object->mainSet != nullptr) KeepFirst(&rc, FreeLevelTableSet(object->mainSet, pool));
  if (object->curves != nullptr) KeepFirst(&rc, FreeCurveObject(object->curves, pool));
  // Present only for conversion kinds 4 and 6, hence the test.
  if (object->workSet != nullptr) KeepFirst(&rc, FreeLevelTableSet(object->workSet, pool));
  KeepFirst(&rc, PoolFree(pool, object));
  return rc;
}

int32_t CheckLevelObjectPair(const INK_LEVEL_OBJECT* slot1, const INK_LEVEL_OBJECT* slot0) {
  if (slot1 == nullptr || slot0 == nullptr) return 1;
  return SameLevelHeaders(slot1->mainSet, slot0->mainSet) == 0 ? 0 : 1;
}

int32_t ResetInkLevelCurves(INK_LEVEL_OBJECT* object) {
  return object != nullptr ? ResetCurveStates(object->curves) : 1;
}

int32_t CopyInkLevelTable(const INK_LEVEL_OBJECT* object, int32_t part, DOT_LEVEL_TABLE* out,
                          int32_t i, RUK_MEM_POOL* pool) {
  if (object == nullptr || (part != 0 && part != 2)) return 1;
  return CopyLevelTable(part == 0 ? object->mainSet : object->workSet, out, i, pool);
}

// Scans upwards and stops at the first total that reaches the target, so it expects totals that do
// not fall from row to row. For target 100, totals 40, 90, 120 give row 1 (10 below against 20
// above), while 40, 80, 120 tie and give row 2.
int32_t NearestTotalRow(const DOT_LEVEL_TABLE& plain, int32_t threshold,
                        const DOT_LEVEL_TABLE& resampled) {
  if (plain.amounts == nullptr || resampled.amounts == nullptr || plain.rows < 1 ||
      resampled.rows < 1 || threshold < 0 || threshold >= plain.rows) {
    return -1;
  }
  const int32_t target = RowTotal(plain, threshold);
  int32_t previous = 0;
  for (int32_t r = 0; r < resampled.rows; ++r) {
    const int32_t sum = RowTotal(resampled, r);
    if (sum == target) return r;
    // Row 0 has no lower neighbour, so it is taken whatever its distance.
    if (sum > target) return r == 0 || sum - target <= target - previous ? r : r - 1;
    previous = sum;
  }
  return resampled.rows - 1;
}

int32_t ThresholdToInputLevel(const INK_LEVEL_OBJECT* levels, int32_t threshold, int32_t inkCode,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  const int32_t i = InkSetFindCode(inkSet, inkCode);
  if (levels == nullptr || i < 0) return -1;
  DOT_LEVEL_TABLE plain{};
  DOT_LEVEL_TABLE resampled{};
  int32_t result = -1;
  // Two copies are needed because the re-sampling overwrites the amounts in place: one keeps the
  // original totals, the other takes the curve, and the object's own table stays untouched.
  if (CopyLevelTable(levels->mainSet, &plain, i, pool) == 0 &&
      CopyLevelTable(levels->mainSet, &resampled, i, pool) == 0 &&
      ResampleLevelRows(resampled.amounts, levels->curves, inkCode) == 0) {
    result = NearestTotalRow(plain, threshold, resampled);
  }
  // Runs on failure too, since the chain above may stop after the first copy; the zeroed tables
  // show which amounts exist.
  if (plain.amounts != nullptr) PoolFree(pool, plain.amounts);
  if (resampled.amounts != nullptr) PoolFree(pool, resampled.amounts);
  return result;
}

// ---- Direct-ink table ----

DIRECT_INK_RESULT BuildDirectInkTable(const uint8_t* block, size_t blockBytes,
                                      const DIRECT_INK_LAYOUT& layout, RUK_MEM_POOL* pool) {
  DIRECT_INK_RESULT out{};
  out.status = kDirectInkRefused;
  if (block == nullptr || blockBytes < 4) return out;
  // Little-endian: bytes 0 and 1 mean 256 entries. This is checked before the ink count, so a
  // block wrong in both reports the entry count.
  const int32_t entries = block[2] | (block[3] << 8);
  if (entries < 1 || entries > kDirectInkEntries) {
    out.status = kDirectInkBadEntries;
    return out;
  }
  const int32_t k = block[0];
  if (layout.inks < 1 || layout.inks > kDirectInkMaxInks) return out;
  if (k != layout.inks) {
    out.status = kDirectInkBadCount;
    return out;
  }
  const int32_t sample = layout.sampleBytes == 2 ? 2 : 1;
  // The earlier limits keep the product at 256 * 32 * 2 at most, and the 4-byte minimum keeps the
  // subtraction from wrapping. With 256 entries of 4 one-byte samples the block needs 1028 bytes.
  if (static_cast<size_t>(entries) * static_cast<size_t>(k) * static_cast<size_t>(sample) >
      blockBytes - 4) {
    return out;
  }
  const bool wide = layout.valueBytes == 2;
  // Rounded up to whole words: 5 inks take 3 words as 16-bit values and 2 as bytes.
  const int32_t words = wide ? (k + 1) / 2 : (k + 3) / 4;
  // Sized for all 256 entries whatever the block declares; the loop writes only the declared ones,
  // so the rest stay as PoolAlloc returned them.
  auto* table = static_cast<uint32_t*>(
      PoolAlloc(pool, sizeof(uint32_t) * static_cast<size_t>(words) * kDirectInkEntries));
  if (table == nullptr) return out;
  const int32_t clear = layout.clearIndex;
  const int32_t variant = layout.variant;
  for (int32_t e = 0; e < entries; ++e) {
    uint32_t values[kDirectInkMaxInks] = {};
    const uint8_t* entry = block + 4 + static_cast<size_t>(e) * k * sample;
    for (int32_t p = 0; p < k; ++p) {
      values[p] = sample == 2 ? ReadU16LE(entry + 2 * p) : entry[p];
      // Shifts only when the widths differ: byte 0xFF becomes 0xFF00, not 0xFFFF, and 0x1234
      // becomes 0x12.
      if (wide != (sample == 2)) values[p] = wide ? values[p] << 8 : values[p] >> 8;
      if (clear < 0) continue;
      // With 4 inks and clear index 3, variant 2 turns a, b, c, d into a, b, c, 0, and variants 4
      // and 5 into 0, 0, 0, d.
      if ((variant == 2 && p == clear) || ((variant == 4 || variant == 5) && p != clear)) {
        values[p] = 0;
      }
    }
    uint32_t* to = table + static_cast<size_t>(e) * words;
    if (wide) {
      PackHalvesToWords(to, values, k);
    } else {
      PackBytesToWords(to, values, k);
    }
  }
  out.status = kDirectInkBuilt;
  out.table = table;
  out.wordsPerEntry = words;
  return out;
}

uint32_t* BuildDirectInkTable(const uint8_t* block, size_t blockBytes, int32_t variant,
                              const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  const int32_t inks = InkSetGetCount(inkSet);
  if (inks < 1 || inks > kRukInkMax) return nullptr;
  // Bytes in and bytes out, so samples are never shifted. An ink set without the clear code yields
  // a negative index, and nothing is cleared.
  const DIRECT_INK_LAYOUT layout{inks, 1, variant, InkSetFindCode(inkSet, kClearInkCode), 1};
  const DIRECT_INK_RESULT r = BuildDirectInkTable(block, blockBytes, layout, pool);
  // Only these two refusals record a code here; a short block or an exhausted pool shows just as
  // NULL.
  if (r.status == kDirectInkBadEntries) SetErrorCode(kDirectInkErrEntries);
  if (r.status == kDirectInkBadCount) SetErrorCode(kDirectInkErrCount);
  return r.table;
}

}  // namespace vorn::ht
