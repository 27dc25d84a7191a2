/*
 * Prepares what a job's pixel conversion reads: an optional direct-ink table, the colour tables of
 * each attribute class, the screen's level tables and the threshold row of each ink.
 * BuildJobHalftoneObjects unpacks the job, and BuildHalftoneObjects runs the steps in order,
 * stopping at the first that fails. The direct-ink table comes first because FillMethodTables
 * hands its pointer to the separation kernels. The dither states are made by a separate call,
 * which must follow SetScreenLevels since it reads the source lists stored there. New tables and
 * records come from the caller's pool, while the colour tables and source lists are borrowed from
 * the area tables, which must outlive them.
 */
#include "halftone/ruk_dvn/halftone_objects.h"

#include "halftone/ruk/job/job_tables.h"
#include "halftone/ruk_dvn/area_access.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/kernel_tables.h"
#include "halftone/ruk_dvn/sml_tables.h"

namespace vorn::ht::dvn {

namespace {

constexpr int32_t kDirectInkClearCode = 10;
// The value in a screen's inkModes that asks for a diffusion state; SetScreenDitherStates skips
// channels with another mode.
constexpr int32_t kDiffusionInkMode = 2;
// Tells only that this step failed; a finer cause, where there is one, goes to the error slot
// through FailWith.
constexpr uint32_t kHalftoneObjectsStepCode = 60006;

// No constructor runs, and BuildHalftoneObjects tests directInkTable even when it has not set it,
// so the records rely on the pool handing out zeroed memory.
template <typename T>
T* AllocRecord(RUK_MEM_POOL* pool) {
  return static_cast<T*>(PoolAlloc(pool, sizeof(T)));
}

// Folds a NULL screen, a screen of another type and a screen without data into one NULL, so
// callers need a single test before using the data.
SCREEN_DATA* ScreenDataOf(const SCREEN_OBJECT* screen) {
  return screen != nullptr && screen->type == kScreenObjectType ? screen->data : nullptr;
}

// Half 1 has an area of its own only when there are two or more; with areaCount 1 both halves read
// area 0 and so get the same list.
int32_t LevelHalfArea(const RUK_DVN_AREA_TABLES* t, int32_t half) {
  return half == 1 && t->areaCount >= 2 ? 1 : 0;
}

// The tables of record r and half h: the variant's, else the other
// variant's.
const SML_TABLE* LevelHalfList(const RUK_DVN_AREA_TABLES* t, int32_t r, int32_t h) {
  const int32_t area = LevelHalfArea(t, h);
  const RUK_DVN_SML_SOURCE* s = AreaSmlSource(t, r, area);
  // The variants are 0 and 1, so 1 - r is the other one. NULL comes back only when neither variant
  // has a source for the area.
  if (s == nullptr) s = AreaSmlSource(t, 1 - r, area);
  return s != nullptr ? s->tables : nullptr;
}

// A pool copy of table index of tables (its header and data).
SML_TABLE* PoolLevelCopy(const SML_TABLE* tables, int32_t index, bool wide, RUK_MEM_POOL* pool) {
  auto* slot = AllocRecord<SML_TABLE>(pool);
  if (slot == nullptr) return nullptr;
  const int32_t rc =
      wide ? AllocWideSmlTable(slot, tables, index, pool) : CopySmlTable(slot, tables, index, pool);
  return rc == 0 ? slot : nullptr;
}

bool IsHalvingScale(const RUK_DVN_HALFTONE& halftone) {
  return halftone.h_expansion == kDvnHalveScale;
}

// The attribute kernels read a direct-ink entry as a node of their colour
// table, of the method's element size (the kernels' sample size, checked
// when they were drawn); other methods keep the block's own width.
int32_t DirectInkValueBytes(const RUK_DVN_CONVERSION& conversion, const uint8_t* block) {
  const int32_t kind = GetConversionMethodKind(&conversion);
  if (kind == kDvnKindRgb || kind == kDvnKindCmyk) return GetMethodElementSize(conversion.method);
  // Only the value 2 in the block's head means two bytes; any other value counts as one.
  return block[1] == 2 ? 2 : 1;
}

// Code 0 leaves the error slot as it is, so a cause recorded earlier is not overwritten. The
// constant NULL lets a caller record and return in one statement.
RUK_DVN_HALFTONE_OBJECTS* FailWith(uint32_t code) {
  if (code != 0) SetEngineError(code);
  return nullptr;
}

}  // namespace

// ---- Direct-ink table ----

uint32_t* BuildDvnDirectInkTable(const uint8_t* block, size_t blockBytes, int32_t kind,
                                 int32_t valueBytes, const RUK_DVN_INK_SET* inkSet,
                                 int32_t* wordsPerEntry, uint32_t* code, RUK_MEM_POOL* pool) {
  // The code pointer is itself among the tested arguments, so it is checked again before the cause
  // is written through it. This path leaves wordsPerEntry untouched, unlike the failures below.
  if (block == nullptr || inkSet == nullptr || wordsPerEntry == nullptr || code == nullptr) {
    if (code != nullptr) *code = kDirectInkNull;
    return nullptr;
  }
  // The element size lies in the block's 4-byte head: a shorter block is
  // refused before anything of it is read.
  if (blockBytes < 4) {
    *code = kDirectInkFailed;
    *wordsPerEntry = 0;
    return nullptr;
  }
  // Two widths go in, each reduced to 1 or 2: the block's own, from its head, and the one the
  // caller wants for the finished table. They may differ, as when a block with 2 in its head
  // serves a method whose element size is 1.
  const DIRECT_INK_LAYOUT layout{InkSetGetPlaneCount(inkSet), block[1] == 2 ? 2 : 1, kind,
                                 InkSetFindPlaneCode(inkSet, kDirectInkClearCode),
                                 valueBytes == 2 ? 2 : 1};
  const DIRECT_INK_RESULT r = BuildDirectInkTable(block, blockBytes, layout, pool);
  *code = r.table != nullptr ? 0 : kDirectInkFailed;
  *wordsPerEntry = r.wordsPerEntry;
  return r.table;
}

// ---- Screen: level tables, dither states, phase ----

int32_t SetScreenLevels(SCREEN_OBJECT* screen, const RUK_DVN_AREA_TABLES* levels,
                        const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  // Fills the level table set in two passes: the first checks and stores the source lists of both
  // variants and halves, the second copies each ink's table. The set itself must already hang from
  // the screen data. Any failure gives 1.
  SCREEN_DATA* data = ScreenDataOf(screen);
  if (data == nullptr || levels == nullptr || inkSet == nullptr || levels->areaCount < 1) return 1;
  const int32_t mode = static_cast<int32_t>(data->ditherMode);
  if (mode != 1 && mode != 2) return 1;
  LEVEL_TABLE_SET& set = *data->levelTables;
  for (int32_t r = 0; r < 2; ++r) {
    const SML_TABLE* halves[2] = {LevelHalfList(levels, r, 0), LevelHalfList(levels, r, 1)};
    if (halves[0] == nullptr || halves[1] == nullptr) return 1;
    // The copies below are taken from half 0 alone, so a half 1 from another area is accepted only
    // if its tables match. With a single area both pointers are equal and the comparison is
    // skipped.
    if (halves[0] != halves[1] && SmlTablesMatch(halves[0], halves[1]) != 0) return 1;
    set.sourceLists[r][0] = halves[0];
    set.sourceLists[r][1] = halves[1];
    data->levelPair[r] = static_cast<uint32_t>(halves[0][0].rows);
  }
  const int32_t channels = InkSetGetChannelCount(inkSet);
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t k = 0; k < channels && k < kDvnInkMax; ++k) {
      const int32_t i = InkSetChannelInkIndex(inkSet, k);
      if (i < 0 || i >= kDvnInkMax) return 1;
      // Tables are kept by ink index, not by channel, so the first channel of an ink makes the
      // copies and later ones find them. A repeated call would likewise keep the copies already
      // there.
      if (set.sourceCopies[r][i] != nullptr) continue;  // an ink's second channel
      set.sourceCopies[r][i] = PoolLevelCopy(set.sourceLists[r][0], i, false, pool);
      // The source copy keeps the plain form in both modes; only the working copy becomes wide,
      // and only in mode 2.
      set.working[r][i] = PoolLevelCopy(set.sourceLists[r][0], i, mode == 2, pool);
      if (set.sourceCopies[r][i] == nullptr || set.working[r][i] == nullptr) return 1;
    }
  }
  return 0;
}

// Makes one state for each diffusion channel that has all four level tables and a matching kernel.
// Modes and states are indexed by channel k, but level tables by ink i, so two channels of one ink
// get separate states over the same tables.
int32_t SetScreenDitherStates(SCREEN_OBJECT* screen, const RUK_DVN_HALFTONE* halftone, int32_t kind,
                              int32_t elementSize, const RUK_DVN_INK_SET* inkSet, BAND_BUFFER* band,
                              LINE_NOISE_STATE* noise, RUK_MEM_POOL* pool) {
  SCREEN_DATA* data = ScreenDataOf(screen);
  if (data == nullptr || halftone == nullptr || inkSet == nullptr) return 1;
  if (halftone->ht_type != 5 && halftone->ht_type != 6) return 1;
  const LEVEL_TABLE_SET& set = *data->levelTables;
  int32_t made = 0;
  const int32_t channels = InkSetGetChannelCount(inkSet);
  for (int32_t k = 0; k < channels && k < kDvnInkMax; ++k) {
    if (data->inkModes[k] != kDiffusionInkMode) continue;
    const int32_t i = InkSetChannelInkIndex(inkSet, k);
    const int32_t code = InkSetGetChannel(inkSet, k) & 0xFF;
    if (i < 0 || i >= kDvnInkMax) continue;
    const DOT_LEVEL_TABLE* levels[4] = {};
    bool complete = true;
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t h = 0; h < 2; ++h) {
        const SML_TABLE* list = set.sourceLists[r][h];
        if (list == nullptr) complete = false;
        // The order is variant first, then half: variant 1, half 0 lands at index 2. The entries
        // point into the borrowed source lists, not into the pool copies.
        levels[2 * r + h] = list != nullptr ? &list[i] : nullptr;
      }
    }
    if (!complete) continue;
    // An ink without a kernel keeps no state; one whose state cannot be
    // made for want of memory fails the job rather than go undithered.
    if (SelectDiffusionKernel(kRukDvnDiffusionTables, halftone->h_resolution,
                              halftone->v_resolution, static_cast<uint32_t>(kind),
                              halftone->bit_per_color, halftone->ht_type, levels) == nullptr) {
      continue;
    }
    DIFFUSION_RECORD* record = CreateDiffusionState(
        halftone->output_type, halftone->h_resolution, halftone->v_resolution,
        static_cast<uint32_t>(kind), static_cast<uint32_t>(elementSize), halftone->bit_per_color,
        halftone->ht_type, static_cast<uint32_t>(code), levels, band, noise, pool);
    if (record == nullptr) return 1;
    auto* state = AllocRecord<DITHER_STATE>(pool);
    if (state == nullptr) return 1;
    state->halftoneKind = static_cast<uint32_t>(halftone->ht_type);
    state->count = static_cast<uint32_t>(k);
    state->state = record;
    state->kernel = record->kernel;
    // Starts as all ones and keeps that value until SetScreenDitherPhase overwrites it.
    state->phase = 0xFFFFFFFFu;
    data->ditherStates[k] = state;
    ++made;
  }
  // Ending without a single state counts as failure, also when no channel is in diffusion mode.
  return made > 0 ? 0 : 1;
}

int32_t StartDitherStatePage(DITHER_STATE* state, LINE_NOISE_STATE* noise) {
  if (state == nullptr || state->state == nullptr || noise == nullptr) return 1;
  ReseedErrorLines(state->state, noise, 0);
  SetDiffusionLastLine(state->state, -1);
  return 0;
}

int32_t SetScreenDitherPhase(SCREEN_OBJECT* screen, uint32_t value) {
  SCREEN_DATA* data = ScreenDataOf(screen);
  if (data == nullptr) return 1;
  // Channels without a diffusion state have NULL slots here, so gaps are normal.
  for (DITHER_STATE* state : data->ditherStates) {
    if (state != nullptr) state->phase = value;
  }
  return 0;
}

// ---- Per-class tables ----

int32_t FillMethodTables(RUK_DVN_METHOD* method, const RUK_DVN_HALFTONE_OBJECTS* holder,
                         const RUK_DVN_AREA_TABLES* areaTables) {
  if (method == nullptr || areaTables == nullptr) return 1;
  const int32_t kind = method->kind;
  // The two screen kinds take no colour tables, so there is nothing to fill and this is success.
  if (kind == kDvnKindScreen || kind == kDvnKindScreenDirect) return 0;
  if (kind == kDvnKindDirect) {
    RUK_DVN_DIRECT_INPUT* record = method->directInput;
    if (record == nullptr) return 1;
    const DIRECT_COLOUR_OBJECT* first = GetConvTableIf17(AreaColourPair(areaTables, 0));
    for (int32_t c = 0; c < kDvnAttributeClasses; ++c) {
      const DIRECT_COLOUR_OBJECT* own = GetConvTableIf17(AreaColourPair(areaTables, c));
      // A class whose area has no direct object shares that of area 0. If area 0 has none either,
      // the entry is NULL and the call still succeeds, whereas the separation kinds below insist
      // on a table in area 0.
      record->classTables[c] = own != nullptr ? own : first;
    }
    return 0;
  }
  if (kind != kDvnKindRgb && kind != kDvnKindCmyk) return 1;
  SEP_KERNEL_SET* record = method->sepKernels;
  const auto lutOf = [&](int32_t area) {
    const RUK_DVN_COLOUR_PAIR* pair = AreaColourPair(areaTables, area);
    return kind == kDvnKindRgb ? GetType3Object(pair) : GetType4Object(pair);
  };
  const SEP_LUT* first = lutOf(0);
  if (record == nullptr || first == nullptr) return 1;
  for (int32_t c = 0; c < kDvnAttributeClasses; ++c) {
    const SEP_LUT* own = lutOf(c);
    record->luts[c] = own != nullptr ? own : first;
  }
  // Only the pointer is copied, so the table must be built before this call and live as long as
  // the kernels use it. Without a holder, or without a table in it, the kernels get NULL.
  record->directInkTable = holder != nullptr ? holder->directInkTable : nullptr;
  return 0;
}

// The returned code names the part that failed: a NULL argument, the method's tables or the
// screen's levels. The levels are not touched when the method's tables fail.
uint32_t ConversionFillTables(RUK_DVN_CONVERSION* conversion,
                              const RUK_DVN_HALFTONE_OBJECTS* holder,
                              const RUK_DVN_AREA_TABLES* areaTables, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool) {
  if (conversion == nullptr || areaTables == nullptr || inkSet == nullptr) return kConvFillNull;
  if (FillMethodTables(conversion->method, holder, areaTables) != 0) return kConvFillMethod;
  return SetScreenLevels(conversion->screen, areaTables, inkSet, pool) == 0 ? 0 : kConvFillLevels;
}

// ---- Threshold rows ----

int32_t SetInkThresholdRows(const RUK_DVN_AREA_TABLES* areaTables, const RUK_DVN_SETUP* setup,
                            const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  // Turns the set-up's threshold of each ink into a row number of its level table and writes it
  // into the area's separation table, at the ink's output column. Areas without a separation table
  // are passed over.
  if (areaTables == nullptr || setup == nullptr || inkSet == nullptr) return 1;
  const int32_t channels = InkSetGetChannelCount(inkSet);
  for (int32_t a = 0; a < areaTables->areaCount; ++a) {
    SEP_LUT* lut = GetType3Object(AreaColourPair(areaTables, a));
    if (lut == nullptr) lut = GetType4Object(AreaColourPair(areaTables, a));
    if (lut == nullptr) continue;  // a direct object, or none
    const RUK_DVN_SML_SOURCE* source = AreaSmlSource(areaTables, 0, a);
    for (int32_t k = 0; k < channels && k < kDvnInkMax; ++k) {
      const int32_t code = InkSetGetChannel(inkSet, k) & 0xFF;
      const int32_t i = InkSetChannelInkIndex(inkSet, k);
      const int32_t out = InkSetFindPlaneCode(inkSet, code);  // the table's output column
      if (i < 0 || i >= kDvnInkMax || out < 0 || out >= kDvnInkMax) return 1;
      // The set-up holds thresholds for classes 0 and 1 only.
      const int32_t t = a < 2 ? setup->classThresholds[a][k] : 0;
      // A zero threshold needs no level tables, so this test comes before the source is required.
      // For area 2 and above t is 0, which makes every ink's entry 0 even if the area has no
      // calibration.
      if (t == 0) {
        lut->inkThreshold[out] = 0;
        continue;
      }
      if (source == nullptr || source->calibration == nullptr) return 1;
      SML_TABLE plain{};
      SML_TABLE calibrated{};
      int32_t row = -1;
      // Two separate copies are needed because calibration rewrites the amounts it is given, while
      // NearestTotalRow takes both the untouched and the calibrated table. The shared source stays
      // unchanged.
      if (CopySmlTable(&plain, source->tables, i, pool) == 0 &&
          CopySmlTable(&calibrated, source->tables, i, pool) == 0 &&
          CalibrateSmlTable(calibrated.amounts, source->calibration, source->tables, code,
                            inkSet) == 0) {
        row = NearestTotalRow(plain, t, calibrated);
      }
      // Both copies are released whether or not a row was found. They start zeroed, so a copy
      // never made shows as NULL amounts and is skipped.
      if (plain.amounts != nullptr) PoolFree(pool, plain.amounts);
      if (calibrated.amounts != nullptr) PoolFree(pool, calibrated.amounts);
      // Row is still -1 if a copy or the calibration failed, so this one test covers those cases
      // and a search without a result.
      if (row < 0) return 1;
      lut->inkThreshold[out] = static_cast<uint32_t>(row);
    }
  }
  return 0;
}

// ---- The method-1 objects ----

RUK_DVN_HALFTONE_OBJECTS* BuildHalftoneObjects(RUK_DVN_CONVERSION* conversion,
                                               const RUK_DVN_AREA_TABLES* areaTables,
                                               const RUK_DVN_IMAGE* image,
                                               const RUK_DVN_HALFTONE* halftone,
                                               const RUK_DVN_OPTION* option, RUK_DVN_SETUP* setup,
                                               const RUK_DVN_JOB_SETTING* setting,
                                               const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (conversion == nullptr || areaTables == nullptr || image == nullptr || halftone == nullptr ||
      option == nullptr || setup == nullptr || setting == nullptr || inkSet == nullptr) {
    return nullptr;
  }
  // Image elements may be as wide as the job's ink elements or narrower, but not wider: an
  // element_size of 2 with an InkElement of 1 is refused.
  if (image->element_size > setting->InkElement) return nullptr;
  auto* objects = AllocRecord<RUK_DVN_HALFTONE_OBJECTS>(pool);
  if (objects == nullptr) return nullptr;
  if (const uint8_t* block = option->user_spec_color; block != nullptr) {
    // The first word of wPrintOutput gives the table its kind, so a direct-ink block cannot be
    // used without it.
    if (setup->wPrintOutput == nullptr) return FailWith(kDirectInkNoKind);
    uint32_t code = 0;
    objects->directInkTable =
        BuildDvnDirectInkTable(block, UserSpecColorSize(block), setup->wPrintOutput[0],
                               DirectInkValueBytes(*conversion, block), inkSet,
                               &objects->directInkWords, &code, pool);
    if (objects->directInkTable == nullptr) return FailWith(code);
  }
  if (IsHalvingScale(*halftone)) {
    const int32_t kind = GetConversionMethodKind(conversion);
    // Halving is refused together with a direct-ink table, an extra-ink output mode, the blank
    // flag, or a direct or screen method. The test stands after the table is built because it
    // looks at the result, and it returns NULL without setting a code.
    if (objects->directInkTable != nullptr || setup->extraInk.outputMode != -1 ||
        setup->blankFlag != 0 || kind == kDvnKindDirect || kind == kDvnKindScreen ||
        kind == kDvnKindScreenDirect) {
      return nullptr;
    }
  }
  if (const uint32_t code = ConversionFillTables(conversion, objects, areaTables, inkSet, pool);
      code != 0) {
    return FailWith(code);
  }
  if (const uint32_t code = ConversionPrepareScreen(conversion, halftone, inkSet, pool);
      code != 0) {
    return FailWith(code);
  }
  // The rows go into the area tables' own separation tables. The kernels filled above hold
  // pointers to those tables, so they see the thresholds without another fill.
  if (SetInkThresholdRows(areaTables, setup, inkSet, pool) != 0) return nullptr;
  return objects;
}

// The result is stored in the job even when it is NULL, so a failed build leaves no earlier
// pointer behind.
uint32_t BuildJobHalftoneObjects(RUK_DVN_JOB* job) {
  if (job == nullptr || job->instance == nullptr) return kHalftoneObjectsStepCode;
  RUK_DVN_INSTANCE* in = job->instance;
  job->halftoneObjects =
      BuildHalftoneObjects(job->conversion, job->areaTables, &in->image, &in->halftone, &in->option,
                           &in->setup, job->setting, job->inkSet, in->pool);
  return job->halftoneObjects != nullptr ? 0 : kHalftoneObjectsStepCode;
}

}  // namespace vorn::ht::dvn
