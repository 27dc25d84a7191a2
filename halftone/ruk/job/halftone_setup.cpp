// The job's halftone set-up: colour-table wrappers, level objects, screen
// sets and the direct-ink table of every table entry, and the threshold
// levels of the RGB and CMYK LUTs.
#include <initializer_list>

#include "halftone/ruk/band/band_processor.h"
#include "halftone/engine/duty_factor.h"
#include "halftone/ruk/job/job_builders.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/job/sep_lut.h"
#include "halftone/ruk/tables/table_set.h"

namespace vorn::ht {

namespace {

// Inclusive upper bound of a plain duty value: 4096 passes, 4097 does not.
constexpr int32_t kDutyValueMax = 4096;
// Ink lookups use only the low byte of a variant code.
constexpr int32_t kVariantCodeMask = 0xFF;

// Shared bounds check of the colour-table getters. The result can also be NULL for a valid entry,
// when that entry had no colour table, so callers test it before reading the channel code.
const RUK_COLOUR_TABLE_WRAPPER* WrapperOf(const RUK_HALFTONE_SETUP* setup, int32_t entry) {
  if (setup == nullptr || entry < 0 || entry > 1) return nullptr;
  return setup->colourTable[entry];
}

// Where an entry's level tables take their tone curves from: the option's
// calibration block (a curve resource) and its printer id block (a byte
// table, with the dot values and ink segments of the job).
struct CurveSources {
  // FillCurveSources may point source.inputs at this member, so a filled object must not be copied
  // or moved: the copy would still refer to the old one.
  TARGET_CURVE_INPUTS inputs{};
  LEVEL_CURVE_SOURCE source{};
};

// The two blocks are independent: the calibration block fills only the resource fields, the
// printer id block only the inputs. With neither present, c keeps its initial state.
void FillCurveSources(CurveSources* c, const RUK_INSTANCE& in, const RUK_TABLE_SET* tables,
                      int32_t k) {
  const uint8_t* calib = in.option.calib_table;
  if (calib != nullptr) {
    c->source.curveResource = calib;
    // The block's first four bytes are read as its length.
    c->source.curveResourceBytes = GetU32LE(calib);
  }
  const uint8_t* printerId = in.option.printer_id;
  if (printerId == nullptr) return;
  const RUK_DOT_VALUES* dots = TableSetDotValues(tables);
  // The dot values are looked up with the micro and ink set of entry 0 whatever k is; only the ink
  // segments below follow entry k.
  const RUK_TABLE_ENTRY* entry = TableSetEntry(tables, 0);
  if (dots != nullptr && entry != nullptr) {
    c->inputs.dotValues = FindDotEntry(dots, in.halftone.output_type, in.halftone.bit_per_color,
                                       entry->micro, entry->inkSet);
    c->inputs.elementSize = dots->form;
  }
  c->inputs.byteTable = printerId;
  c->inputs.byteTableBytes = LengthPrefixedBytes(printerId);
  c->inputs.modeValue = 0;
  c->inputs.factors = TableSetInkSegments(tables, k);
  // Linked only when a printer id block exists, so source.inputs also tells whether the inputs
  // were filled.
  c->source.inputs = &c->inputs;
}

// Channel code 0, as plane input reports, succeeds at once and leaves the wrappers and the
// direct-ink table unset. Otherwise entry 1 may lack a colour table but entry 0 may not, and a
// wrapper that cannot be built fails the whole step.
bool BuildWrappers(RUK_HALFTONE_SETUP* setup, const RUK_JOB_CONTEXT& job, int32_t entries,
                   int32_t channels, int32_t grid) {
  const RUK_INSTANCE& in = *job.instance;
  if (channels == 0) return true;
  // Each entry has its own white flag: clear_flag for entry 0, intchg_clear_flag for entry 1.
  const int32_t whiteFlags[2] = {in.option.clear_flag, in.option.intchg_clear_flag};
  for (int32_t k = 0; k < entries; ++k) {
    const RUK_COLOUR_TABLE* table = TableSetColourTable(job.tableSet, k);
    if (table == nullptr) continue;
    setup->colourTable[k] =
        CreateColourTableWrapper(table, channels, grid, &in.halftone,
                                 &in.option, whiteFlags[k], job.inkSet, in.pool);
    if (setup->colourTable[k] == nullptr) return false;
  }
  if (setup->colourTable[0] == nullptr) return false;
  const uint8_t* block = in.option.user_spec_color;
  if (block != nullptr) {
    setup->directInk = BuildDirectInkTable(block, UserSpecColorBytes(block), in.option.clear_flag,
                                           job.inkSet, in.pool);
    if (setup->directInk == nullptr) return false;
  }
  return true;
}

// Fills levels0 for class m = 0 and levels1 for m = 1, one object per entry k. Missing SMB tables
// are tolerated except for class 0 of entry 0, whose object StoreThresholdLevels uses as its
// fallback.
bool BuildLevelObjects(RUK_HALFTONE_SETUP* setup, const RUK_JOB_CONTEXT& job, int32_t entries,
                       int32_t dutyMode, uint32_t conversionKind) {
  const RUK_INSTANCE& in = *job.instance;
  INK_LEVEL_OBJECT** classes[2] = {setup->levels0, setup->levels1};
  for (int32_t m = 0; m < 2; ++m) {
    for (int32_t k = 0; k < entries; ++k) {
      // An entry without the class's SMB table has no object of that class.
      if (TableSetSmbTable(job.tableSet, k, m) == nullptr) continue;
      // Made afresh for each object, so nothing from one entry's sources carries over to the next.
      // It ends with the iteration, so the level object must not rely on the pointer passed below
      // afterwards.
      CurveSources curves;
      FillCurveSources(&curves, in, job.tableSet, k);
      INK_LEVEL_OBJECT* object = CreateInkLevelObject(job.tableSet, k, m, conversionKind,
                                                      &curves.source, job.inkSet, in.pool);
      if (object == nullptr) return false;
      // Duty mode 1 scales the finished curves by the entry's own slot; in mode 2 they are left as
      // built.
      if (dutyMode == 1 && ScaleCurves(object->curves, in.setup.dutySlot[k]) != 0) return false;
      classes[m][k] = object;
    }
  }
  return setup->levels0[0] != nullptr;
}

// Only entry 0 decides success: its screen set must exist, and each of its sets needs both a
// screen table and a phase table. A NULL for entry 1 is stored as it is.
bool BuildScreenSets(RUK_HALFTONE_SETUP* setup, const RUK_JOB_CONTEXT& job, int32_t entries) {
  const RUK_INSTANCE& in = *job.instance;
  const HALFTONER_BRIDGE* bridge = job.bandProcessor->halftoner;
  const SCREEN_BUILD build{1, static_cast<uint32_t>(GetScreenUnitBridge(bridge)), 2, 4, 1,
                           GetHalftonerClassBridge(bridge)};
  for (int32_t k = 0; k < entries; ++k) {
    setup->screenSets[k] = CreateScreenSet(job.tableSet, k, build, job.inkSet, in.pool);
  }
  const SCREEN_SET* first = setup->screenSets[0];
  if (first == nullptr) return false;
  for (int32_t s = 0; s < first->sets; ++s) {
    if (ScreenSetTable(first, s) == nullptr || ScreenSetPhaseTable(first, s) == nullptr) {
      return false;
    }
  }
  return true;
}

// The input level of every output variant's threshold level into the LUT
// of each entry, at the plane of the variant's ink.
bool StoreThresholdLevels(RUK_HALFTONE_SETUP* setup, const RUK_JOB_CONTEXT& job, int32_t entries) {
  const RUK_INSTANCE& in = *job.instance;
  const RUK_INK_SET* inks = job.inkSet;
  for (int32_t k = 0; k < entries; ++k) {
    RUK_COLOUR_TABLE_WRAPPER* wrapper = setup->colourTable[k];
    if (wrapper == nullptr) continue;
    // An entry without class 0 levels borrows those of entry 0, which BuildLevelObjects has made
    // sure exist.
    const INK_LEVEL_OBJECT* levels =
        setup->levels0[k] != nullptr ? setup->levels0[k] : setup->levels0[0];
    const int32_t variants = InkSetGetVariantCount(inks);
    for (int32_t v = 0; v < variants && v < kRukInkMax; ++v) {
      const int32_t code = InkSetGetVariantCode(inks, v) & kVariantCodeMask;
      // A code the ink set does not know fails the job, whereas a known ink without a plane is
      // merely skipped below.
      if (InkSetFindCode(inks, code) < 0) return false;
      const int32_t p = InkSetFindPlaneCode(inks, code);
      if (p < 0) continue;  // an ink without a plane has no threshold
      // The threshold is read by variant index v but stored by plane p. Variants that share a low
      // code byte share a plane, so the last of them sets its level.
      const int32_t threshold = in.setup.thresholdLevel[k][v];
      const int32_t level = ThresholdToInputLevel(levels, threshold, code, inks, in.pool);
      // A negative level counts as failure only for a threshold within 1..255. For one outside
      // that range, such as 0 or 256, it is stored as level 0 instead.
      if (level < 0 && threshold >= 1 && threshold <= 255) return false;
      if (SetWrapperThresholdLevel(wrapper, p, static_cast<uint32_t>(level < 0 ? 0 : level)) !=
          0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// The count is checked first so that the loop cannot read past the slot's kDutySlotWords words. A
// count of 0 is refused rather than passing as a slot with nothing wrong.
bool PlainDutyValues(const int32_t* slot, int32_t inks) {
  if (inks < 1 || inks > kDutySlotWords) return false;
  for (int32_t i = 0; i < inks; ++i) {
    if (slot[i] < 0 || slot[i] > kDutyValueMax) return false;
  }
  return true;
}

// The channel code decides which member is filled, grey for kChannelsGrey and lut for the other
// two, and the getters and FreeColourTableWrapper choose by the same code. The grey branch uses
// neither grid nor whiteFlag.
RUK_COLOUR_TABLE_WRAPPER* CreateColourTableWrapper(const RUK_COLOUR_TABLE* table,
                                                   int32_t channelCode, int32_t grid,
                                                   const RUK_HALFTONE* halftone,
                                                   const RUK_OPTION* option, int32_t whiteFlag,
                                                   const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (table == nullptr || halftone == nullptr || option == nullptr) return nullptr;
  if (channelCode != kInputKindRgb && channelCode != kInputKindCmyk &&
      channelCode != kChannelsGrey) {
    return nullptr;
  }
  auto* w = static_cast<RUK_COLOUR_TABLE_WRAPPER*>(
      PoolAlloc(pool, sizeof(RUK_COLOUR_TABLE_WRAPPER)));
  if (w == nullptr) return nullptr;
  w->channelCode = channelCode;
  if (channelCode == kChannelsGrey) {
    w->grey = CreateGreyTableObject(table, kGreyTableKind, &option->abwp_adj, inkSet, pool);
    return w->grey != nullptr ? w : nullptr;
  }
  // Mono output (ink set 0) reads the neutral-axis table, every other
  // output the colour table's clut.
  const int32_t source = halftone->output_type == 0 ? kSepLutSourceMono : 1;
  w->lut = BuildSepLut(table, channelCode, grid, source, 0, option, option->multi_duty, whiteFlag,
                       inkSet, pool);
  return w->lut != nullptr ? w : nullptr;
}

// The content goes first, because its pointer is read from the wrapper. An unknown channel code
// returns before anything is released, as there is no telling which member is in use.
uint32_t FreeColourTableWrapper(RUK_COLOUR_TABLE_WRAPPER* wrapper, RUK_MEM_POOL* pool) {
  if (wrapper == nullptr) {
    SetErrorCode(kWrapperErrNull);
    return kWrapperErrNull;
  }
  uint32_t rc = 0;
  switch (wrapper->channelCode) {
    case kInputKindRgb:
    case kInputKindCmyk:
      if (wrapper->lut != nullptr) rc = FreeSepLut(wrapper->lut, pool);
      break;
    case kChannelsGrey:
      if (wrapper->grey != nullptr) rc = FreeGreyTableObject(wrapper->grey, pool);
      break;
    default:
      SetErrorCode(kWrapperErrCode);
      return kWrapperErrCode;
  }
  // The wrapper is released even if its content reported an error, and that earlier error takes
  // precedence in the result.
  const uint32_t freed = PoolFree(pool, wrapper);
  return rc != 0 ? rc : freed;
}

// Grey wrappers are refused because they carry no lut to hold the level.
int32_t SetWrapperThresholdLevel(RUK_COLOUR_TABLE_WRAPPER* wrapper, int32_t p, uint32_t level) {
  if (wrapper == nullptr || wrapper->lut == nullptr || wrapper->channelCode == kChannelsGrey ||
      p < 0 || p >= kRukInkMax) {
    return 1;
  }
  wrapper->lut->thresholdInputLevel[p] = level;
  return 0;
}

// Returns 1 for plain duty values, 2 for a valid duty record and 0 for refusal. Both slots must be
// plain for mode 1, even when the job has a single table entry; one value of 4097 in slot 1 sends
// the decision to the record. The caller supplies the error codes, so each can report a bad record
// under its own numbers. A NULL instance gives 0 without a code.
int32_t JobDutyMode(const RUK_INSTANCE* instance, const RUK_INK_SET* inkSet, uint32_t nameCode,
                    uint32_t rangeCode) {
  if (instance == nullptr) return 0;
  const int32_t inks = InkSetGetCount(inkSet);
  if (PlainDutyValues(instance->setup.dutySlot[0], inks) &&
      PlainDutyValues(instance->setup.dutySlot[1], inks)) {
    return 1;
  }
  switch (CheckDutyRecord(instance->option.multi_duty, kDutyFactorModeName)) {
    case 0:
      return 2;
    case 2:
      SetErrorCode(rangeCode);
      return 0;
    default:
      SetErrorCode(nameCode);
      return 0;
  }
}

// The thresholds come last because they need both the wrappers to write into and the level objects
// to convert with. Grey and plane jobs skip them: a grey wrapper would refuse the level, and plane
// jobs have no wrappers. A non-NULL setup also proves that job and its band processor are set, so
// they are not tested again.
RUK_HALFTONE_SETUP* BuildHalftoneSetup(RUK_JOB_CONTEXT* job) {
  RUK_HALFTONE_SETUP* setup = BuildEntryObjects(job, kSetupErrDutyName, kSetupErrDutyRange);
  if (setup == nullptr) return nullptr;
  const RUK_CONV_METHOD* conversion = job->bandProcessor->conversion;
  const int32_t channels = GetConvMethodChannels(conversion);
  if ((channels == kInputKindRgb || channels == kInputKindCmyk) &&
      !StoreThresholdLevels(setup, *job, TableSetEntryCount(job->tableSet))) {
    return nullptr;
  }
  return setup;
}

// Builds in the order wrappers, level objects, screen sets, and gives up at the first failure. The
// band processor must already hold its conversion, whose type is read directly for the level
// objects. One or two table entries are accepted, matching the two slots per array in the set-up.
RUK_HALFTONE_SETUP* BuildEntryObjects(RUK_JOB_CONTEXT* job, uint32_t nameCode, uint32_t rangeCode,
                                      int32_t wrapperCode, int32_t wrapperGrid) {
  if (job == nullptr || job->instance == nullptr || job->bandProcessor == nullptr) return nullptr;
  RUK_INSTANCE* in = job->instance;
  auto* setup = static_cast<RUK_HALFTONE_SETUP*>(PoolAlloc(in->pool, sizeof(RUK_HALFTONE_SETUP)));
  if (setup == nullptr) return nullptr;
  const int32_t dutyMode = JobDutyMode(in, job->inkSet, nameCode, rangeCode);
  if (dutyMode == 0) return nullptr;
  const int32_t entries = TableSetEntryCount(job->tableSet);
  if (entries != 1 && entries != 2) return nullptr;
  const RUK_CONV_METHOD* conversion = job->bandProcessor->conversion;
  // A nonzero wrapperCode replaces both the channel code and the grid size of the conversion;
  // wrapperGrid is ignored when wrapperCode is 0.
  const bool own = wrapperCode != 0;
  if (!BuildWrappers(setup, *job, entries,
                     own ? wrapperCode : GetConvMethodChannels(conversion),
                     own ? wrapperGrid : GetConvMethodGridSize(conversion))) {
    return nullptr;
  }
  if (!BuildLevelObjects(setup, *job, entries, dutyMode,
                         static_cast<uint32_t>(conversion->type))) {
    return nullptr;
  }
  if (!BuildScreenSets(setup, *job, entries)) return nullptr;
  return setup;
}

// Releases the parts before the set-up that points to them and skips empty slots, so an entry 1
// that was never filled does no harm. The first error ends the work and is returned, with the
// set-up block itself still allocated.
uint32_t FreeJobSetup(RUK_HALFTONE_SETUP* setup, RUK_MEM_POOL* pool) {
  if (setup == nullptr) return 0;
  for (RUK_COLOUR_TABLE_WRAPPER* w : setup->colourTable) {
    if (w == nullptr) continue;
    if (const uint32_t rc = FreeColourTableWrapper(w, pool); rc != 0) return rc;
  }
  for (INK_LEVEL_OBJECT** objects : {setup->levels0, setup->levels1}) {
    for (int k = 0; k < 2; ++k) {
      if (objects[k] == nullptr) continue;
      if (const uint32_t rc = FreeInkLevelObject(objects[k], pool); rc != 0) return rc;
    }
  }
  for (SCREEN_SET* s : setup->screenSets) {
    if (s == nullptr) continue;
    if (const uint32_t rc = FreeScreenSet(s, pool); rc != 0) return rc;
  }
  return PoolFree(pool, setup);
}

const void* GetHalftoneSetupDirectInk(const RUK_HALFTONE_SETUP* setup) {
  return setup == nullptr ? nullptr : setup->directInk;
}

// The stored channel code must equal the requested kind, so an RGB caller cannot receive a CMYK
// LUT. Grey is excluded explicitly because a grey wrapper would match its own code without having
// a lut.
const SEP_LUT* GetHalftoneSetupSepLut(const RUK_HALFTONE_SETUP* setup, int32_t entry,
                                      int32_t inputKind) {
  const RUK_COLOUR_TABLE_WRAPPER* w = WrapperOf(setup, entry);
  return w != nullptr && w->channelCode == inputKind && inputKind != kChannelsGrey ? w->lut
                                                                                   : nullptr;
}

const RUK_GREY_TABLE* GetHalftoneSetupGreyTable(const RUK_HALFTONE_SETUP* setup, int32_t entry) {
  const RUK_COLOUR_TABLE_WRAPPER* w = WrapperOf(setup, entry);
  return w != nullptr && w->channelCode == kChannelsGrey ? w->grey : nullptr;
}

INK_LEVEL_OBJECT* GetHalftoneSetupLevels(const RUK_HALFTONE_SETUP* setup, int32_t entry,
                                         int32_t m) {
  if (setup == nullptr || entry < 0 || entry > 1) return nullptr;
  if (m == 0) return setup->levels0[entry];
  if (m == 1) return setup->levels1[entry];
  return nullptr;
}

SCREEN_SET* GetHalftoneSetupScreenSet(const RUK_HALFTONE_SETUP* setup, int32_t entry) {
  if (setup == nullptr || entry < 0 || entry > 1) return nullptr;
  return setup->screenSets[entry];
}

// Entry 1 of either class may be empty; without a class 1 object there is no pair to compare and
// the result is 0.
int32_t CheckHalftoneSetupLevelPair(const RUK_HALFTONE_SETUP* setup, int32_t entry) {
  if (setup == nullptr || entry < 0 || entry > 1) return 1;
  if (setup->levels1[entry] == nullptr) return 0;
  return CheckLevelObjectPair(setup->levels1[entry], setup->levels0[entry]);
}

// The indices are regrouped here: levels[k][m] takes entry k first and class m second, so
// levels[1][0] is levels0[1]. The screen set is that of entry 0 alone, and a NULL setup yields an
// empty structure.
HALFTONER_TABLES GetHalftoneSetupDitherTables(const RUK_HALFTONE_SETUP* setup) {
  HALFTONER_TABLES t{};
  if (setup == nullptr) return t;
  t.screenSet = setup->screenSets[0];
  for (int k = 0; k < kLevelClasses; ++k) {
    t.levels[k][0] = setup->levels0[k];
    t.levels[k][1] = setup->levels1[k];
  }
  return t;
}

}  // namespace vorn::ht
