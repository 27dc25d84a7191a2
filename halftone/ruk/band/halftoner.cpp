/*
 * Turns band lines of ink samples into dithered output lines, per variant of the ink set and
 * output of the line. CreateHalftoner builds the HALFTONER in pool memory; AttachDitherTables then
 * supplies screens and level objects, and for halftone types 5 and 6 CreateDiffusionStates builds
 * its states from those tables, all before DitherBandLines is called. DitherBandLines checks a
 * line as a whole, then DitherVariant finds the input plane, screen, phase and level tables of a
 * variant and hands the run to the threshold or diffusion kernel. Diffusion carries errors from
 * line to line, so the order of lines matters to it.
 */
#include "halftone/ruk/band/halftoner.h"

#include "halftone/ruk/job/job_tables.h"

namespace vorn::ht {

namespace {

constexpr uint32_t kInkKind4 = 4;

// A variant's line of one output: screen row, and the level tables of both
// attribute classes.
struct OutputLevels {
  int32_t row;
  const DOT_LEVEL_TABLE* levels[kLevelClasses];
  uint64_t stamp;  // of levels[0]
};

// Every ink of the band has a code and one or two outputs on the line; the
// external mode of the cache is never on.
bool CheckLineMap(const HALFTONER* h, int32_t line, int32_t planeCount) {
  // DitherBandLines runs these checks before the first variant of the line is written, so an ink
  // without a code or with an output count other than 1 or 2 fails the line while its output is
  // still untouched.
  if (h->levelCache->externalMode[0] != 0) return false;
  for (int32_t p = 0; p < planeCount; ++p) {
    if (InkSetGetCode(h->inkSet, p) < 0) return false;
    const int32_t n = LineMapOutputCount(h->lineMap, line, p);
    if (n != 1 && n != 2) return false;
  }
  return true;
}

// Fills o for output j. The slot is the line's output count less one, so on a line with two
// outputs both j = 0 and j = 1 use the slot 1 level objects and differ in level and screen row. A
// class and slot must pass PrepareLevelObject before its table is requested.
bool PrepareOutput(HALFTONER* h, int32_t code, int32_t line, int32_t ink, int32_t j, int32_t slot,
                   const HALFTONER_LINE_TABLES* lineTables, OutputLevels* o) {
  const int32_t level = LineMapLevel(h->lineMap, line, ink, j);
  o->row = LineMapScreenRow(h->lineMap, line, ink, j);
  for (int32_t m = 0; m < kLevelClasses; ++m) {
    if (PrepareLevelObject(h->levelCache, m, slot) != 0) return false;
    o->levels[m] = GetLevelTable(h->levelCache, code, m, slot, level,
                                 h->selection->conversionKind, lineTables->table[m],
                                 lineTables->bytes, h->inkSet);
    if (o->levels[m] == nullptr) return false;
  }
  // Read after the table lookups, so the stamp matches the cache as the kernel will use it. Class
  // 0 is enough because the prepared cells are formed from levels[0].
  o->stamp = GetLevelTableStamp(h->levelCache, code, 0, h->inkSet);
  return true;
}

// One variant of band line i (page line L) into its outputs.
bool DitherVariant(HALFTONER* h, const BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                   uint8_t* const* out, int32_t lines, int32_t i, int32_t line, int32_t k,
                   int32_t inkCount, int32_t planeCount, const HALFTONER_LINE_TABLES* lineTables) {
  const int32_t code = InkSetGetVariantCode(h->inkSet, k);
  if (code < 0) return false;
  const DITHER_SELECTION* sel = h->selection;
  // Conversion kind 4 feeds plane 0 to every variant; the other kinds find the plane by the
  // variant's ink code.
  const int32_t plane = sel->conversionKind == 4 ? 0 : InkSetFindPlaneCode(h->inkSet, code);
  const bool wide = sel->sampleSize == 2;
  const uint8_t* in8 = wide ? nullptr : GetBandLine8(band, plane, i);
  const uint16_t* in16 = wide ? GetBandLine16(band, plane, i) : nullptr;
  const uint8_t* attr = GetAttributeLine8(band, i);
  int32_t first = 0;
  int32_t count = 0;
  if (GetBandSampleRange(band, &first, &count) != 0) return false;

  // Three indexes must not be mixed: k selects the kind, diffusion state, cells and output
  // pointer, plane selects the input, and ink selects the screen, phase and line map entries.
  // CheckLineMap covered inks 0 to planeCount - 1, hence the upper bound.
  const int32_t ink = InkSetFindCode(h->inkSet, code);
  if (ink < 0 || ink >= planeCount) return false;
  const SCREEN* screen = GetLineScreen(h->screens, line, ink);
  const SCREEN_PHASE* phase = GetLinePhase(h->screens, line, ink);
  if (screen == nullptr || phase == nullptr) return false;
  const int32_t n = LineMapOutputCount(h->lineMap, line, ink);
  if (n != 1 && n != 2) return false;
  const uint32_t kind = h->inkKind[k];
  DIFFUSION_STATE* diffusion = h->diffusion[k];
  // AdaptErrorLines is told the output count before the loop, because the loop then asks for an
  // error line per output.
  if (kind == kInkKindDiffusion) {
    // The diffusion kernels read 8-bit samples only.
    if (diffusion == nullptr || wide || AdaptErrorLines(diffusion, n) != 0) return false;
  } else if (kind != kInkKindScreen) {
    return false;
  }

  for (int32_t j = 0; j < n; ++j) {
    OutputLevels o{};
    if (!PrepareOutput(h, code, line, ink, j, n - 1, lineTables, &o)) return false;
    const size_t at = static_cast<size_t>(j) * inkCount * lines +
                      static_cast<size_t>(i) * inkCount + static_cast<size_t>(k);
    uint8_t* outLine = out[at];
    int32_t r;
    if (kind == kInkKindDiffusion) {
      int32_t* errors = GetErrorLine(diffusion, noise, line, j);
      if (errors == nullptr) return false;
      r = RunDiffusionKernel(diffusion, outLine, 0, in8, attr, errors, first, count, screen, phase,
                             o.levels, o.row);
    } else if (wide) {
      // The cells are per variant because a plan is keyed by screen, level table and stamp;
      // variants sharing one cache would keep displacing each other's plans.
      r = RunScreenKernel16(sel, outLine, 0, in16, attr, first, count, screen, phase, o.levels,
                            o.row, &h->cells[k], o.stamp, h->pool);
    } else {
      r = RunScreenKernel8(sel, outLine, 0, in8, attr, first, count, screen, phase, o.levels,
                           o.row, &h->cells[k], o.stamp, h->pool);
    }
    if (r != 0) return false;
  }
  // Recorded once, after the last output, so that both outputs of a line are compared with the
  // same preceding line. After a failure the old value stays.
  if (kind == kInkKindDiffusion) SetDiffusionLastLine(diffusion, line);
  return true;
}

}  // namespace

int32_t IsNotType3or5or6(int32_t type) { return type == 3 || type == 5 || type == 6 ? 0 : 1; }

uint32_t GetInkKind(int32_t key, int32_t type, int32_t k) {
  if (k < 0 || k >= kRukInkMax) return kInkKindNone;
  if (type == 3) return kInkKindScreen;
  if (type != 5 && type != 6) return kInkKindNone;
  // KindRow leaves the entries from n on at 0, so key 2 (n = 3) gives diffusion for k = 2 and no
  // kind for k = 3. A key without a row, such as 11, runs to the end row and gets no kind either.
  for (const INK_KIND_ROW* row = InkKindTable; row->key != -1; ++row) {
    if (row->key == key) return row->kind[k];
  }
  return kInkKindNone;
}

int32_t SetInkKinds(HALFTONER* h, int32_t type, int32_t key, const RUK_INK_SET* inkSet) {
  const int32_t variants = InkSetGetVariantCount(inkSet);
  if (h == nullptr || IsNotType3or5or6(type) != 0 || variants < 1) return 1;
  // The entries beyond the variant count are cleared too, since ReseedDiffusionStates walks the
  // whole array. A variant left without a kind is no error here; DitherVariant refuses it later.
  for (int32_t k = 0; k < kRukInkMax; ++k) {
    h->inkKind[k] = k < variants ? GetInkKind(key, type, k) : kInkKindNone;
  }
  return 0;
}

int32_t GetScreenUnit(const DITHER_SELECTION* selection) {
  return selection != nullptr ? kScreenUnit : 0;
}

HALFTONER* CreateHalftoner(int32_t htType, int32_t outputType, int32_t /*hResolution*/,
                           int32_t /*vResolution*/, int32_t bitPerColor, uint32_t conversionKind,
                           uint32_t sampleSize, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (inkSet == nullptr) return nullptr;
  auto* h = static_cast<HALFTONER*>(PoolAlloc(pool, sizeof(HALFTONER)));
  if (h == nullptr || SetInkKinds(h, htType, outputType, inkSet) != 0) return nullptr;
  // The other functions read h->selection without a NULL test, so a halftoner must not be returned
  // without one.
  h->selection = CreateDitherSelection(conversionKind, sampleSize, bitPerColor, pool);
  if (h->selection == nullptr) return nullptr;
  // DitherVariant and ReseedDiffusionStates take NULL to mean that a diffusion variant has no
  // state yet.
  for (DIFFUSION_STATE*& d : h->diffusion) d = nullptr;
  for (SCREEN_CELL_CACHE& c : h->cells) c = SCREEN_CELL_CACHE{};
  h->pool = pool;
  h->screens = CreateScreenSelector(pool);
  if (h->screens == nullptr) return nullptr;
  h->levelCache = CreateLevelTableCache(nullptr, pool);
  if (h->levelCache == nullptr) return nullptr;
  // The ink set is kept by pointer and must outlive the halftoner.
  h->inkSet = inkSet;
  h->lineMap = CreateLineMap(nullptr, inkSet, pool);
  return h->lineMap != nullptr ? h : nullptr;
}

int32_t SetLevelCacheMode(HALFTONER* h, const int32_t* value) {
  if (h == nullptr) return 1;
  return ResetPair(h->levelCache->externalMode, value) == 0 ? 0 : 1;
}

int32_t ResetLineMap(HALFTONER* h, const int32_t* description, const RUK_INK_SET* inkSet) {
  if (h == nullptr) return 1;
  return ResetLineMapRecord(h->lineMap, description, inkSet) == 0 ? 0 : 1;
}

int32_t AttachDitherTables(HALFTONER* h, const HALFTONER_TABLES* tables,
                           const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (h == nullptr || tables == nullptr || tables->screenSet == nullptr) return 1;
  INK_LEVEL_OBJECT* l00 = tables->levels[0][0];
  if (l00 == nullptr) return 1;
  INK_LEVEL_OBJECT* l01 = tables->levels[0][1];
  // Class 1 falls back before its slot 1 object is checked, so with only [0][0] and [1][1] given,
  // [1][1] is checked against [0][0].
  INK_LEVEL_OBJECT* l10 = tables->levels[1][0] != nullptr ? tables->levels[1][0] : l00;
  INK_LEVEL_OBJECT* l11 = tables->levels[1][1];
  // The pairs are checked before the slot 1 fallbacks are filled in, so a substituted object is
  // not compared with itself.
  if (l01 != nullptr && CheckLevelObjectPair(l01, l00) != 0) return 1;
  if (l11 != nullptr && CheckLevelObjectPair(l11, l10) != 0) return 1;
  if (l01 == nullptr) l01 = l00;
  if (l11 == nullptr) l11 = l10;
  // Nothing is rolled back from here on: if a registration is refused, the new screen set and the
  // objects registered before it stay in place.
  if (SetSelectorScreenSet(h->screens, tables->screenSet) != 0) return 1;
  INK_LEVEL_OBJECT* const order[kLevelClasses][kLevelSlots] = {{l00, l01}, {l10, l11}};
  for (int32_t m = 0; m < kLevelClasses; ++m) {
    for (int32_t o = 0; o < kLevelSlots; ++o) {
      if (RegisterLevelObject(h->levelCache, order[m][o], m, o, h->selection->conversionKind,
                              inkSet, pool) != 0) {
        return 1;
      }
    }
  }
  return 0;
}

int32_t SetSwitchingPositions(HALFTONER* h, const HT_SWITCH* record, int32_t mode,
                              RUK_MEM_POOL* pool) {
  if (h == nullptr) return 1;
  // The selector's functions return 1 for success, the reverse of this function, so the result is
  // turned round.
  if (mode == 1) return UpdateSwitchingPositions(h->screens, record) == 1 ? 0 : 1;
  if (mode != 0) return 1;
  // A NULL record or one with no positions still passes with a custom line map.
  if (IsLineMapCustom(h->lineMap) != 0 && record != nullptr && record->num != 0) return 1;
  return CreateSwitchingPositions(h->screens, record, pool) == 1 ? 0 : 1;
}

int32_t CreateDiffusionStates(HALFTONER* h, int32_t outputType, int32_t hResolution,
                              int32_t vResolution, uint32_t conversionKind, uint32_t sampleSize,
                              int32_t bitPerColor, int32_t htType, const BAND_BUFFER* band,
                              LINE_NOISE_STATE* noise, RUK_MEM_POOL* pool) {
  if (h == nullptr) return 1;
  int32_t made = 0;
  for (int32_t k = 0; k < kRukInkMax; ++k) {
    // Cleared before the variant can be skipped, so a repeated call leaves no state of an earlier
    // one behind.
    h->diffusion[k] = nullptr;
    const int32_t code = InkSetGetVariantCode(h->inkSet, k);
    if (h->inkKind[k] != kInkKindDiffusion || code < 0) continue;
    const DOT_LEVEL_TABLE* descs[4];
    for (int32_t d = 0; d < 4; ++d) {
      // d counts class first, then slot: d = 2 is class 1, slot 0.
      descs[d] = GetLevelTableForInk(h->levelCache, code, d / 2, d % 2, h->inkSet);
    }
    h->diffusion[k] = CreateDiffusionState(outputType, hResolution, vResolution, conversionKind,
                                           sampleSize, bitPerColor, htType,
                                           static_cast<uint32_t>(code), descs, band, noise, pool);
    if (h->diffusion[k] != nullptr) ++made;
  }
  // One state is enough for 0, so some diffusion variants may still lack theirs. A type 3 job has
  // no such variant and gets 1.
  return made > 0 ? 0 : 1;
}

int32_t ReseedDiffusionStates(HALFTONER* h, LINE_NOISE_STATE* noise) {
  if (h == nullptr) return 1;
  for (int32_t k = 0; k < kRukInkMax; ++k) {
    if (h->inkKind[k] != kInkKindDiffusion) continue;
    // Stricter than CreateDiffusionStates: a single missing state gives 1, with the variants
    // before it already re-seeded.
    if (h->diffusion[k] == nullptr) return 1;
    ReseedErrorLines(h->diffusion[k], noise, 0);
  }
  return 0;
}

int32_t DitherBandLines(HALFTONER* h, const BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                        uint8_t* const* out, int32_t* generateFlag, int32_t lines,
                        int32_t firstLine, const HALFTONER_LINE_TABLES* lineTables) {
  if (h == nullptr || band == nullptr || noise == nullptr || lineTables == nullptr ||
      out == nullptr || (lines != 1 && lines != 2)) {
    return 1;
  }
  const int32_t inkCount = InkSetGetVariantCount(h->inkSet);
  const int32_t planeCount = InkSetGetPlaneCount(h->inkSet);
  if (inkCount < 1 || planeCount < 1) return 1;
  for (int32_t i = 0; i < lines; ++i) {
    // Written as a subtraction so that firstLine + i is formed only once it is known not to pass
    // kLineMapLastDefault.
    if (firstLine > kLineMapLastDefault - i) return 1;
    const int32_t line = firstLine + i;
    if (CheckLineRange(h->lineMap, line) != 0 || !CheckLineMap(h, line, planeCount)) return 1;
    for (int32_t k = 0; k < inkCount; ++k) {
      if (!DitherVariant(h, band, noise, out, lines, i, line, k, inkCount, planeCount,
                         lineTables)) {
        return 1;
      }
    }
  }
  if (generateFlag != nullptr) *generateFlag = -1;
  return 0;
}

int32_t GetHalftonerScreenUnit(const HALFTONER* h) {
  return h != nullptr ? GetScreenUnit(h->selection) : 0;
}

int32_t AllInksKind4(const HALFTONER* h) {
  const int32_t n = h != nullptr ? InkSetGetVariantCount(h->inkSet) : 0;
  // Without this test an empty ink set would skip the loop and count as all kind 4.
  if (n < 1) return 0;
  for (int32_t k = 0; k < n && k < kRukInkMax; ++k) {
    if (h->inkKind[k] != kInkKind4) return 0;
  }
  return 1;
}

int32_t GetHalftonerClass(const HALFTONER* h) {
  if (h == nullptr || InkSetGetVariantCount(h->inkSet) < 1) return 0;
  return AllInksKind4(h) != 0 ? 2 : 1;
}

int32_t HalftonerFindInk(const HALFTONER* h, int32_t inkCode) {
  return h != nullptr ? InkSetFindCode(h->inkSet, inkCode) : -1;
}

int32_t HalftonerInkCount(const HALFTONER* h) {
  return h != nullptr ? InkSetGetVariantCount(h->inkSet) : 0;
}

}  // namespace vorn::ht
