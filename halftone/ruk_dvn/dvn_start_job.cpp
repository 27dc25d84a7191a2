// RUK_DVN_StartJob: checks the job setting against the instance, tests the
// extra-ink settings, then builds the job's objects in a fixed order, each
// step by its own part of the engine (job_objects.h). A failing step ends
// the start with its code and leaves what was built in the pool.
#include <cstdint>
#include <initializer_list>

#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/job_objects.h"

namespace vorn::ht::dvn {

namespace {

constexpr uint32_t kStartNull = 60001;
constexpr uint32_t kStartSetting = 60002;
constexpr uint32_t kStartMode = 60009;
constexpr uint32_t kStartPrinterId = 60011;
constexpr uint32_t kStartCalibTable = 60012;

bool OneOf(int32_t v, int32_t a, int32_t b) { return v == a || v == b; }

// Mode 1 takes two ink elements only for plain screens without the
// set-up's per-ink options.
bool HalftoneModeAccepts(const RUK_DVN_JOB_SETTING& s, const RUK_DVN_HALFTONE& halftone,
                         const RUK_DVN_SETUP& setup) {
  if (s.InkElement == 1) return true;
  return !OneOf(halftone.ht_type, 5, 6) && !HasActiveInkThreshold(setup) &&
         setup.extraInk.outputMode == -1 && setup.blankFlag == 0 && setup.mode5120 == 0;
}

// The method objects of the instance's mode.
uint32_t BuildMethodObjects(RUK_DVN_JOB* job) {
  switch (job->instance->mode) {
    case kDvnModeHalftone:
      return BuildJobHalftoneObjects(job);
    case kDvnModeSlut:
      return BuildJobSlutObject(job);
    case kDvnModeMethod4:
      return BuildJobMethodFourObject(job);
    default:
      return kStartMode;
  }
}

// Steps 4 to 9: the job's objects, stored in the instance once the method
// objects exist, then the table set handed back. A step that fails after
// the resources were loaded hands them back as well, so that the host has
// every resource again whatever the start returns.
uint32_t BuildJob(RUK_DVN_JOB* job) {
  if (const uint32_t code = LoadJobResources(job); code != 0) return code;
  using Step = uint32_t (*)(RUK_DVN_JOB*);
  for (Step step : {BuildJobConversion, BuildJobAreaTables, BuildMethodObjects}) {
    if (const uint32_t code = step(job); code != 0) {
      ReleaseJobTableSet(job);
      return code;
    }
  }
  RUK_DVN_INSTANCE* in = job->instance;
  in->inkSet = job->inkSet;
  in->conversion = job->conversion;
  in->areaTables = job->areaTables;
  in->halftoneObjects = job->halftoneObjects;
  in->slut = job->slut;
  in->methodFour = job->methodFour;
  return ReleaseJobTableSet(job);
}

}  // namespace

int32_t CheckJobSetting(RUK_DVN_JOB_SETTING* setting, const RUK_DVN_HALFTONE* halftone,
                        const RUK_DVN_SETUP* setup, int32_t mode, int32_t area_num) {
  if (setting == nullptr || halftone == nullptr || setup == nullptr) return 1;
  RUK_DVN_JOB_SETTING& s = *setting;
  if (!OneOf(s.InkElement, 1, 2)) return 1;
  if (mode == kDvnModeHalftone) return HalftoneModeAccepts(s, *halftone, *setup) ? 0 : 1;
  if (mode == kDvnModeSlut) {
    if (s.SlutTableType < 0 || s.SlutTableType > 2) return 1;
    if (!OneOf(s.CurveSubKind, 1, 2) || (s.CurveSubKind == 1 && area_num > 1)) return 1;
    if (!OneOf(s.SmlBlockType, 2, 3)) return 1;
  }
  if (!OneOf(s.GridTableType, 0, 256) || s.DitherOutbit != 12 || !OneOf(s.DitherOrderType, 0, 1) ||
      !OneOf(s.SmlDirectCalib, 0, 1) || !OneOf(s.SmlOrderType, 0, 1) ||
      !OneOf(s.SmlOutdot, 1, 3)) {
    return 1;
  }
  // Only a one-bit job of output type 0 keeps a single output dot.
  if (halftone->output_type != 0 || halftone->bit_per_color != 1) s.SmlOutdot = 3;
  return OneOf(s.JobParam10, 0, 1) ? 0 : 1;
}

uint32_t ReleaseOptionCopies(RUK_DVN_INSTANCE* instance) {
  if (instance == nullptr) return kStartNull;
  RUK_DVN_OPTION& option = instance->option;
  if (PoolFree(instance->pool, option.printer_id, kRukDvnPoolCodes) != 0) return kStartPrinterId;
  option.printer_id = nullptr;
  if (PoolFree(instance->pool, option.calib_table, kRukDvnPoolCodes) != 0) return kStartCalibTable;
  option.calib_table = nullptr;
  return 0;
}

uint32_t RUK_DVN_StartJob(RUK_DVN_INSTANCE* instance, RUK_DVN_JOB_SETTING* setting) {
  if (instance == nullptr) return kStartNull;
  // One job per instance: a second start would find the option's blocks
  // gone and the first job's objects in place.
  if (instance->jobStarted != 0) return kStartSetting;
  if (CheckJobSetting(setting, &instance->halftone, &instance->setup, instance->mode,
                      instance->area_num) != 0) {
    return kStartSetting;
  }
  // Extra-ink settings that do not fit together build nothing; the start
  // still reports success and the caller finds no objects.
  EXTRA_INK_PARAMS& extra = instance->setup.extraInk;
  if (static_cast<uint32_t>(PackConversionMode(&extra.outputMode, &extra.extraFlags)) != 1) return 0;
  instance->jobStarted = 1;
  RUK_DVN_JOB job{};
  job.instance = instance;
  job.setting = setting;
  if (const uint32_t code = BuildJob(&job); code != 0) return code;
  return ReleaseOptionCopies(instance);
}

}  // namespace vorn::ht::dvn
