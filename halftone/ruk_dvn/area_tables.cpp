// The area tables of a job start and the double-gamma query on them.
#include "halftone/ruk_dvn/area_tables.h"

#include "halftone/ruk_dvn/colour_source.h"
#include "halftone/ruk_dvn/colour_table_data.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/mono_curve.h"

namespace vorn::ht::dvn {

namespace {

// The job start returns this single code whenever the area tables fail; a step that ended through
// Fail has left its finer code and text in the engine error slot.
constexpr uint32_t kJobStartAreaTables = 60005;

// The selector of every ink besides -1, which the front passes.
constexpr int32_t kSelectorAllInks = 255;

// Records a failing code with the step's text and hands it on.
uint32_t Fail(uint32_t code, const char* text) {
  SetEngineError(code, text);
  return code;
}

// The elements are raw pool memory. BuildAreaTables tests sources[0].tables even where
// BuildAreaSmlSources has written nothing, so it relies on the pool handing out zeroed blocks. The
// count must be checked beforehand, as a negative one would turn into a huge size_t.
template <class T>
T* AllocAreaArray(RUK_MEM_POOL* pool, int32_t count) {
  return static_cast<T*>(PoolAlloc(pool, sizeof(T) * static_cast<size_t>(count)));
}

// These two intent types get calibrated copies of their level tables; for others that pointer
// stays NULL and GetSmlDoubleGamma reads the plain tables instead.
bool IsCurveForm(const RUK_DVN_HALFTONE& halftone) {
  return halftone.intent_type == 7 || halftone.intent_type == 24;
}

COLOUR_STEP_ARGS StepArgs(const AREA_BUILD_INPUTS& in, int32_t area) {
  return {GetColourTable(in.tableSet, area),
          GetInkSideTable(in.tableSet, area),
          in.conversion,
          in.halftone,
          in.option,
          in.setup,
          in.setting,
          area,
          in.inkSet,
          in.pool};
}

// Fills the work record, whose channel count then decides in BuildAreaColourObject which object is
// built. A new mode needs a case both here and in SecondStepOf.
uint32_t ReadColourSourceOf(int32_t mode, COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a) {
  switch (mode) {
    case kDvnModeHalftone:
      return ReadColourSourceM1(work, a);
    case kDvnModeSlut:
      return ReadColourSourceM2(work, a);
    case kDvnModeMethod4:
      return ReadColourSourceM4(work, a);
    default:
      return Fail(kAreaErrReaderMode, "area tables: no colour source reader for the mode");
  }
}

uint32_t SecondStepOf(int32_t mode, RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                      const COLOUR_STEP_ARGS& a) {
  switch (mode) {
    case kDvnModeHalftone:
      return ColourSecondStepM1(pair, work, a);
    case kDvnModeSlut:
      return ColourSecondStepM2(pair, work, a);
    case kDvnModeMethod4:
      return ColourSecondStepM4(pair, work, a);
    default:
      return Fail(kAreaErrSecondMode, "area tables: no second colour step for the mode");
  }
}

bool InputsPresent(const AREA_BUILD_INPUTS& in) {
  return in.tableSet != nullptr && in.conversion != nullptr && in.halftone != nullptr &&
         in.option != nullptr && in.setting != nullptr && in.setup != nullptr &&
         in.setup->dutyRecords != nullptr && in.inkSet != nullptr && in.pool != nullptr;
}

}  // namespace

// Counts the areas whose record is a plain array and accepts only all or none. With 3 areas a
// count of 3 gives mode 1, a count of 1 or 2 gives 710012, and 0 leaves the decision to area 0's
// record. *mode is written only on success.
uint32_t CheckDutyMode(int32_t* mode, const RUK_DVN_DUTY_RECORD* records, int32_t areaCount,
                       const RUK_DVN_INK_SET* inkSet) {
  if (mode == nullptr || (areaCount > 0 && records == nullptr)) return kAreaErrDutyFactor;
  if (areaCount <= 0) {
    *mode = kDutyModeValues;
    return 0;
  }
  const int32_t inks = InkSetGetCount(inkSet);
  int32_t plain = 0;
  // The results are summed and compared with the area count, so CheckDutyValues has to yield 1 for
  // a plain array and 0 otherwise.
  for (int32_t a = 0; a < areaCount; ++a) plain += CheckDutyValues(records[a].words, inks);
  if (plain == areaCount) {
    *mode = kDutyModeValues;
    return 0;
  }
  if (plain != 0) return Fail(kAreaErrDutyMixed, "area tables: duty records of both kinds");
  switch (CheckDutyFactorMode(records[0].words)) {
    case 0:
      *mode = kDutyModeFactor;
      return 0;
    case 2:
      return Fail(kAreaErrDutyRange, "area tables: duty factor out of range");
    default:
      return Fail(kAreaErrDutyFactor, "area tables: area 0 has no duty-factor record");
  }
}

// The pair enters the list only after its object and type are set, so a failing build leaves
// pairs[area] as it was and the abandoned pair stays with the pool. The work record must have been
// through the colour source reader first.
uint32_t BuildAreaColourObject(RUK_DVN_COLOUR_PAIR** pairs, int32_t area,
                               const COLOUR_WORK_RECORD& work, const AREA_BUILD_INPUTS& in) {
  if (pairs == nullptr || area < 0) return Fail(kAreaErrNoPair, "area tables: no pair");
  auto* pair = static_cast<RUK_DVN_COLOUR_PAIR*>(PoolAlloc(in.pool, sizeof(RUK_DVN_COLOUR_PAIR)));
  if (pair == nullptr) return Fail(kAreaErrNoPair, "area tables: no pair");
  const RUK_DVN_COLOUR_TABLE* table = GetColourTable(in.tableSet, area);
  if (work.channels == kColourObjectRgb || work.channels == kColourObjectCmyk) {
    pair->object = BuildColourTableData(table, work.channels, &work, in.conversion, in.halftone,
                                        in.option, in.setup, in.setting, in.mode, area, in.inkSet,
                                        in.pool);
    if (pair->object == nullptr) {
      return Fail(kAreaErrTableObject, "area tables: colour-table data not built");
    }
  } else if (work.channels == kColourObjectDirect) {
    pair->object = BuildCurveColourTable(table, kMonoCurveVersion, &work, in.setting,
                                         &in.option->abwp_adj, in.inkSet, in.pool);
    if (pair->object == nullptr) {
      return Fail(kAreaErrDirectObject, "area tables: direct colour object not built");
    }
  } else {
    return Fail(kAreaErrChannels, "area tables: no colour object for the channel count");
  }
  pair->type = work.channels;
  pairs[area] = pair;
  return 0;
}

uint32_t BuildAreaColourObjects(RUK_DVN_COLOUR_PAIR** pairs, const AREA_BUILD_INPUTS& in,
                                int32_t* dutyMode) {
  // The duty mode comes first, so that mixed or unusable duty records end the job start before a
  // colour object is built.
  if (const uint32_t rc = CheckDutyMode(dutyMode, in.setup->dutyRecords, in.areaCount, in.inkSet);
      rc != 0) {
    return rc;
  }
  for (int32_t i = 0; i < in.areaCount; ++i) {
    const COLOUR_STEP_ARGS args = StepArgs(in, i);
    // A zeroed record per area keeps values of the previous area out of members that a reader
    // leaves unset.
    COLOUR_WORK_RECORD work{};
    if (const uint32_t rc = ReadColourSourceOf(in.mode, &work, args); rc != 0) return rc;
    if (const uint32_t rc = BuildAreaColourObject(pairs, i, work, in); rc != 0) return rc;
    // Takes the pair that BuildAreaColourObject has just stored, so the two calls cannot change
    // places.
    if (const uint32_t rc = SecondStepOf(in.mode, pairs[i], &work, args); rc != 0) return rc;
  }
  return 0;
}

// Each area runs a fixed chain: level tables, optional calibrated copies, calibration record,
// linearisation, targets. out[i] is filled only at the end of it, so a failure at area 2 leaves
// areas 0 and 1 complete and out[2] untouched. dutyMode must already hold the result of
// CheckDutyMode.
uint32_t BuildAreaSmlSources(RUK_DVN_SML_SOURCE* out, int32_t variant, int32_t dutyMode,
                             const AREA_BUILD_INPUTS& in) {
  // Class 0 decides for the whole variant. Without its table nothing is written and 0 is returned,
  // which the caller recognises by the NULL tables of element 0; with it, each further area must
  // have a table too, or 810001 follows.
  if (GetSmbTable(in.tableSet, variant, 0) == nullptr || in.areaCount < 1) return 0;
  if (out == nullptr) return Fail(810006, "level tables: no record");
  for (int32_t i = 0; i < in.areaCount; ++i) {
    const RUK_SMB_TABLE* smb = GetSmbTable(in.tableSet, variant, i);
    if (smb == nullptr) return Fail(810001, "level tables: no SMB table for the area");
    const RUK_DVN_COLOUR_TABLE* colour = GetColourTable(in.tableSet, i);
    if (colour == nullptr) return Fail(810007, "level tables: no colour table for the area");
    SML_TABLE* tables = BuildSmlTables(smb, in.tableSet->smbFlag, in.conversion, in.mode,
                                       in.setting, in.inkSet, in.pool);
    if (tables == nullptr) return Fail(810002, "level tables: not built");
    SML_TABLE* calibrated = nullptr;
    // The copies are taken before LinearizeSmlTables works on the tables; moving this block below
    // that call could change what is copied.
    if (IsCurveForm(*in.halftone)) {
      calibrated = CopySmlTablesEmpty(tables, in.inkSet, in.pool);
      if (calibrated == nullptr) return Fail(810003, "level tables: no calibrated copies");
    }
    SML_CALIBRATION* record = CreateCalibrationRecord(tables, in.inkSet, in.pool);
    if (record == nullptr) return Fail(810004, "level tables: no calibration record");
    if (LinearizeSmlTables(tables, record, colour, in.setting, in.inkSet, in.pool) != 0) {
      return Fail(810008, "level tables: not linearised");
    }
    if (BuildCalibrationTargets(record, tables, in.tableSet, i, dutyMode, in.halftone, in.option,
                                in.setup, in.inkSet) != 0) {
      return Fail(810005, "level tables: no calibration targets");
    }
    // Filled by position: tables and calibrated have the same type, so swapping them would still
    // compile.
    out[i] = {tables, record, calibrated};
  }
  return 0;
}

uint32_t BuildAreaDitherSources(RUK_DVN_DITHER_SOURCE* out, const AREA_BUILD_INPUTS& in) {
  if (out == nullptr) return Fail(910004, "dither sources: no record");
  for (int32_t i = 0; i < in.areaCount; ++i) {
    const RUK_DVN_QORV_TABLE* qorv = GetQorvTable(in.tableSet, i);
    if (qorv == nullptr) return Fail(910001, "dither sources: no qorv table for the area");
    int32_t count = 0;
    DITHER_TABLE_LIST* tables =
        BuildDitherSource(&count, qorv, in.conversion, in.mode, in.setting, in.inkSet, in.pool);
    if (tables == nullptr) return Fail(910002, "dither sources: tables not built");
    DITHER_OFFSETS* offsets = BuildDitherOffsets(qorv, in.inkSet, in.pool);
    if (offsets == nullptr) return Fail(910003, "dither sources: offsets not built");
    out[i] = {count, tables, offsets};
  }
  return 0;
}

// The duty mode has to be known before the level tables, whose calibration targets depend on it. A
// failure returns NULL at once and frees nothing, so what was allocated up to then stays with the
// pool.
RUK_DVN_AREA_TABLES* BuildAreaTables(const AREA_BUILD_INPUTS& in) {
  if (!InputsPresent(in) || in.areaCount < 1 || in.areaCount > kDvnClassMax) return nullptr;
  auto* t = static_cast<RUK_DVN_AREA_TABLES*>(PoolAlloc(in.pool, sizeof(RUK_DVN_AREA_TABLES)));
  if (t == nullptr) return nullptr;
  t->areaCount = in.areaCount;
  t->doubleGamma0 = GetDoubleGamma0(in.tableSet);
  t->doubleGamma255 = GetDoubleGamma255(in.tableSet);
  if (t->doubleGamma0 == 0 || t->doubleGamma255 == 0) return nullptr;
  int32_t dutyMode = 0;
  // With an output count other than 1 no colour objects are built, and readers such as
  // AreaColourPair take the NULL list as none. The else branch then determines the duty mode
  // itself, which BuildAreaColourObjects does otherwise.
  if (GetConvOutputCount(in.conversion) == 1) {
    t->colourObjects = AllocAreaArray<RUK_DVN_COLOUR_PAIR*>(in.pool, in.areaCount);
    if (t->colourObjects == nullptr || BuildAreaColourObjects(t->colourObjects, in, &dutyMode) != 0 ||
        t->colourObjects[0] == nullptr) {
      return nullptr;
    }
  } else if (CheckDutyMode(&dutyMode, in.setup->dutyRecords, in.areaCount, in.inkSet) != 0) {
    return nullptr;
  }
  t->ditherSources = AllocAreaArray<RUK_DVN_DITHER_SOURCE>(in.pool, in.areaCount);
  if (t->ditherSources == nullptr || BuildAreaDitherSources(t->ditherSources, in) != 0 ||
      t->ditherSources[0].tables == nullptr) {
    return nullptr;
  }
  for (int32_t variant = 0; variant < 2; ++variant) {
    RUK_DVN_SML_SOURCE*& sources = t->smlSources[variant];
    sources = AllocAreaArray<RUK_DVN_SML_SOURCE>(in.pool, in.areaCount);
    if (sources == nullptr || BuildAreaSmlSources(sources, variant, dutyMode, in) != 0) {
      return nullptr;
    }
    // An empty SMB set fails the build. An empty bSMB set is allowed: its array goes back to the
    // pool and the pointer is cleared, so that AreaSmlSource finds no source for variant 1.
    if (sources[0].tables == nullptr) {
      if (variant == 0) return nullptr;
      PoolFree(in.pool, sources);
      sources = nullptr;
    }
  }
  return t;
}

const RUK_DVN_COLOUR_PAIR* GetAreaColourObject(const RUK_DVN_AREA_TABLES* tables, int32_t area) {
  if (tables == nullptr || tables->colourObjects == nullptr || area < 0 ||
      area >= tables->areaCount) {
    return nullptr;
  }
  return tables->colourObjects[area];
}

// Types 3 and 4 both hold a SEP_LUT and share one path. The outputs are left alone only when one
// of their pointers is NULL; the other paths write both.
int32_t GetColourObjectDoubleGamma(const RUK_DVN_COLOUR_PAIR* pair, int32_t* dg0, int32_t* dg255) {
  if (dg0 == nullptr || dg255 == nullptr) return 1;
  const SEP_LUT* lut = GetType3Object(pair);
  if (lut == nullptr) lut = GetType4Object(pair);
  if (lut != nullptr) {
    *dg0 = lut->percentages[0];
    *dg255 = lut->percentages[1];
    return 0;
  }
  if (GetConvTableIf17(pair) != nullptr) {
    *dg0 = static_cast<int32_t>(kSmlPercentOne);
    *dg255 = static_cast<int32_t>(kSmlPercentOne);
    return 0;
  }
  *dg0 = -1;
  *dg255 = -1;
  return 1;
}

// When all inks are asked for, the four arrays need room for the whole ink count, up to kDvnInkMax
// elements; for one ink a single element is enough. The return value tells the caller how many
// elements to read.
int32_t GetSmlDoubleGamma(const RUK_DVN_SML_SOURCE* source, const RUK_DVN_INK_SET* inkSet,
                          int32_t selector, int32_t* dgSml0, int32_t* dgSml255, int32_t* dgDec0,
                          int32_t* dgDec255) {
  if (dgSml0 == nullptr || dgSml255 == nullptr || dgDec0 == nullptr || dgDec255 == nullptr) {
    return 0;
  }
  auto none = [&] {
    dgSml0[0] = dgSml255[0] = dgDec0[0] = dgDec255[0] = -1;
    return 0;
  };
  const int32_t n = InkSetGetCount(inkSet);
  if (source == nullptr || n < 1 || n > kDvnInkMax) return none();
  const SML_TABLE* tables = source->calibrated != nullptr ? source->calibrated : source->tables;
  if (tables == nullptr) return none();
  auto put = [&](int32_t at, const SML_TABLE& t) {
    dgSml0[at] = static_cast<int32_t>(t.firstBasePercentage);
    dgSml255[at] = static_cast<int32_t>(t.secondBasePercentage);
    dgDec0[at] = static_cast<int32_t>(t.firstPercentage);
    dgDec255[at] = static_cast<int32_t>(t.secondPercentage);
  };
  // Since 255 stands for all inks, an ink whose code is 255 cannot be queried alone.
  if (selector == -1 || selector == kSelectorAllInks) {
    for (int32_t k = 0; k < n; ++k) put(k, tables[k]);
    return n;
  }
  // The position in the ink list is also the index into the level tables, but the single result
  // goes to element 0.
  const int32_t k = InkSetFindCode(inkSet, selector);
  if (k < 0) return none();
  put(0, tables[k]);
  return 1;
}

// Fetches the gammas of the colour object and of the SMB level tables and holds both against the
// job's pair. The outputs are filled before the comparison, so after 92508 or 92509 the caller can
// still read the values that disagree. Example: job 100/100, colour object 100/100 and an ink at
// 100/90 give 92508.
uint32_t QueryDoubleGamma(const RUK_DVN_AREA_TABLES* areaTables,
                          const RUK_DVN_CONVERSION* conversion, const RUK_DVN_INK_SET* inkSet,
                          int32_t area, int32_t selector, int32_t* dgLut0, int32_t* dgLut255,
                          int32_t* dgSml0, int32_t* dgSml255, int32_t* dgDec0,
                          int32_t* dgDec255) {
  if (areaTables == nullptr || conversion == nullptr || inkSet == nullptr || dgLut0 == nullptr ||
      dgLut255 == nullptr || dgSml0 == nullptr || dgSml255 == nullptr || dgDec0 == nullptr ||
      dgDec255 == nullptr) {
    return 92503;
  }
  if (area < 0) return 92502;
  // An area at or above the area count ends here as 92504 through the NULL pair, or, for a method
  // without colour objects, at the range test below as 92506.
  if (GetConvOutputCount(conversion) == 1) {
    const RUK_DVN_COLOUR_PAIR* pair = GetAreaColourObject(areaTables, area);
    if (pair == nullptr) return 92504;
    if (GetColourObjectDoubleGamma(pair, dgLut0, dgLut255) != 0) return 92505;
  } else {
    *dgLut0 = -1;
    *dgLut255 = -1;
  }
  if (area >= areaTables->areaCount || areaTables->smlSources[0] == nullptr ||
      areaTables->smlSources[0][area].tables == nullptr) {
    return 92506;
  }
  const int32_t n = GetSmlDoubleGamma(&areaTables->smlSources[0][area], inkSet, selector, dgSml0,
                                      dgSml255, dgDec0, dgDec255);
  if (n == 0) return 92507;
  const int32_t job0 = areaTables->doubleGamma0;
  const int32_t job255 = areaTables->doubleGamma255;
  const bool fromLut = !(*dgLut0 == -1 && *dgLut255 == -1);
  for (int32_t k = 0; k < n; ++k) {
    if (fromLut) {
      // The first two tests tie the colour object to the job and the last two tie the ink to the
      // colour object, so the ink also equals the job. dgDec0 and dgDec255 are reported but not
      // compared.
      if (*dgLut0 != job0 || *dgLut255 != job255 || *dgLut0 != dgSml0[k] ||
          *dgLut255 != dgSml255[k]) {
        return 92508;
      }
    } else if (dgSml0[k] != job0 || dgSml255[k] != job255) {
      return 92509;
    }
  }
  return 0;
}

// areaTables is overwritten even on a failed build, then with NULL, so the job does not keep the
// tables of an earlier call.
uint32_t BuildJobAreaTables(RUK_DVN_JOB* job) {
  if (job == nullptr || job->instance == nullptr) return kJobStartAreaTables;
  RUK_DVN_INSTANCE* in = job->instance;
  const AREA_BUILD_INPUTS inputs{job->tableSet, job->conversion, &in->halftone, &in->option,
                                 job->setting,  &in->setup,      in->mode,      in->area_num,
                                 &in->callbacks, job->inkSet,    in->pool};
  job->areaTables = BuildAreaTables(inputs);
  return job->areaTables != nullptr ? 0 : kJobStartAreaTables;
}

}  // namespace vorn::ht::dvn
