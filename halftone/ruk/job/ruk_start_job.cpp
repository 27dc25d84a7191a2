// RUK_StartJob: builds the job's objects from its set-up and resources in a
// fixed order. Each step is the work of its own part of the engine; a
// failing step ends the start with its code and leaves what was built in the
// pool, the instance created but not started.
#include "halftone/ruk/band/band_processor.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk/job/job_builders.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/tables/table_set.h"

namespace vorn::ht {

namespace {

// A duty slot set to other values than the option's multi_duty serves the
// matching intent (slot 0 the job's intent, slot 1 the interchange intent);
// without that intent the slot has nothing to serve.
uint32_t CheckDutySlots(const RUK_INSTANCE& in) {
  const int32_t intents[2] = {in.setup.intentType, in.setup.intchgIntentType};
  for (int k = 0; k < 2; ++k) {
    const bool changed = in.callbacks.EngineMemcmp(in.setup.dutySlot[k], in.option.multi_duty,
                                                   sizeof in.setup.dutySlot[k]) != 0;
    if (changed && intents[k] == -1) return 20220;
  }
  return 0;
}

// Intent class -1 jobs have no interchange intent.
bool InterchangeRefused(const RUK_INSTANCE& in) {
  return in.intentClass == -1 && in.option.intchg_intent_type != -1;
}

// The paired-pixel mode serves only RGB and CMYK conversions of input types
// up to 100, without direct inks, derived ink or blank pixels.
bool PairedPixelsRefused(const RUK_JOB_CONTEXT& job) {
  const RUK_INSTANCE& in = *job.instance;
  if (in.halftone.h_expansion != kRukPairedPixels) return false;
  const int32_t channels = GetConversionChannels(job.bandProcessor);
  return GetHalftoneSetupDirectInk(job.halftoneSetup) != nullptr ||
         in.setup.extraInk.output != -1 || in.setup.blankMode != 0 ||
         (channels != 3 && channels != 4) || in.image.input_type > 100;
}

// Steps after the resources are loaded: the objects of the job.
uint32_t BuildJobObjects(RUK_JOB_CONTEXT* job) {
  RUK_INSTANCE* in = job->instance;
  job->bandProcessor = CreateBandProcessor(&in->image, &in->halftone, &in->option, &in->setup,
                                           job->inkSet, in->pool, &in->intentClass);
  if (job->bandProcessor == nullptr) return 20206;
  if (InterchangeRefused(*in)) return 20221;
  job->halftoneSetup = BuildHalftoneSetup(job);
  if (job->halftoneSetup == nullptr) return 20207;
  if ((job->workMode & kRukModeTableImage) != 0) {
    if (InterchangeRefused(*in)) return 20222;
    job->tableImage = BuildTableImage(job);
    if (job->tableImage == nullptr) return 20208;
  }
  if (PairedPixelsRefused(*job)) return 20218;
  if ((job->workMode & kRukModeSetupImage) != 0) {
    job->setupImage = BuildSetupImage(job);
    if (job->setupImage == nullptr) return 20209;
  }
  if (AttachHalftoneSetupToBand(job->bandProcessor, job->halftoneSetup, job->inkSet, in->pool) !=
      0) {
    return 20210;
  }
  if ((in->halftone.ht_type == 5 || in->halftone.ht_type == 6) &&
      SetupDiffusion(job->bandProcessor, &in->image, &in->halftone, &in->option, job->inkSet,
                     in->pool) != 0) {
    return 20211;
  }
  return 0;
}

// The option's blocks served only the job start.
uint32_t FreeOptionBlocks(RUK_INSTANCE* in) {
  struct Block {
    const uint8_t** block;
    uint32_t code;
  };
  const Block blocks[] = {{&in->option.printer_id, 20214},
                          {&in->option.calib_table, 20215},
                          {&in->option.user_spec_color, 20216}};
  for (const Block& b : blocks) {
    if (*b.block == nullptr) continue;
    if (PoolFree(in->pool, *b.block) != 0) return b.code;
    *b.block = nullptr;
  }
  return 0;
}

}  // namespace

uint32_t RUK_StartJob(RUK_INSTANCE* instance) {
  if (instance == nullptr) return 20201;
  if ((instance->state & kRukStateReserved) != 0) return 20202;
  if ((instance->state & kRukStateCreated) == 0) return 20203;
  if ((instance->state & kRukStateStarted) != 0) return 20204;

  RUK_JOB_CONTEXT job{};
  job.instance = instance;
  job.workMode = instance->mode | kRukModeHalftoneSetup;
  if (const uint32_t rc = CheckDutySlots(*instance); rc != 0) return rc;
  if (CheckExtraInkParams(&instance->setup.extraInk) != 0) return 20217;
  if (LoadJobTables(&job) != 0) return 20205;
  if (const uint32_t rc = BuildJobObjects(&job); rc != 0) return rc;

  instance->inkSet = job.inkSet;
  instance->bandProcessor = job.bandProcessor;
  instance->tableImage = job.tableImage;
  instance->setupImage = job.setupImage;
  instance->halftoneSetup = job.halftoneSetup;
  ReadDoubleGammaEnds(&job);
  ReadInkDoubleGamma(&job);
  if (ReleaseTableSet(job.tableSet) != 0) return 20213;
  if (const uint32_t rc = FreeOptionBlocks(instance); rc != 0) return rc;
  instance->state |= kRukStateStarted;
  return 0;
}

uint32_t RUK_EndJob(RUK_INSTANCE* instance) { return instance == nullptr ? 20301 : 0; }

}  // namespace vorn::ht
