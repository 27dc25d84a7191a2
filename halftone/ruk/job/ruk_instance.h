// The first-generation engine instance and its job set-up record. An
// instance lives in its own pool: it is created from the image, halftone and
// option records and the engine callback table, takes its values, starts one
// job, and is deleted with everything its job built by destroying the pool.
#ifndef VORN_HALFTONE_RUK_JOB_RUK_INSTANCE_H
#define VORN_HALFTONE_RUK_JOB_RUK_INSTANCE_H

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/duty_factor.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_records.h"

namespace vorn::ht {

// Objects of a job, built at job start by their own parts of the engine.
struct RUK_BAND_PROCESSOR;
struct RUK_HALFTONE_SETUP;
struct RUK_SETUP_IMAGE;
struct RUK_TABLE_SET;

// State flags of an instance.
inline constexpr uint32_t kRukStateReserved = 1;  // refuses values and job start; never set
inline constexpr uint32_t kRukStateCreated = 2;
inline constexpr uint32_t kRukStateValueSet = 4;
inline constexpr uint32_t kRukStateStarted = 8;

// Bits of the creation mode. Job start always adds the halftone set-up.
inline constexpr uint32_t kRukModeHalftoneSetup = 1;
inline constexpr uint32_t kRukModeTableImage = 2;
inline constexpr uint32_t kRukModeSetupImage = 4;

// Intent types whose jobs belong to intent class -1.
inline constexpr int32_t kIntentClassTypeA = 7;
inline constexpr int32_t kIntentClassTypeB = 24;

// A block of duty data: the record of value ids 1280 and 1281, and the pool
// copy the set-up keeps of it.
struct RUK_DUTY_DATA {
  uint32_t byteCount;
  const uint8_t* data;
};

// The table image built when creation-mode bit 1 is set: a run of
// little-endian {u32 id, u32 size, payload} blocks in pool memory.
struct RUK_TABLE_IMAGE {
  uint8_t* data;
  uint32_t size;
};

// What the job builders and the kernel selection read of a job's set-up.
struct RUK_JOB_SETUP {
  int32_t dutySlot[2][kDutySlotWords];  // ids 768, 769; start as multi_duty
  EXTRA_INK_PARAMS extraInk;            // ids 1024 to 1026
  // ids 256 (attribute class 0) and 257 (class 1); position i serves the
  // ink set's i-th output variant.
  int32_t thresholdLevel[2][kRukInkMax];
  int32_t blankMode;          // id 258: 0 or 1
  RUK_DUTY_DATA dutyData[2];  // ids 1280, 1281
  int32_t pairCombine;        // id 16: 0 or 1, -1 unset
  int32_t edgeFixMode;        // id 17: 0 or 3
  int32_t intentType;         // the halftone record's intent_type
  int32_t intchgIntentType;   // the option record's intchg_intent_type
};

// Pool memory: the first block of the instance's own pool.
struct RUK_INSTANCE {
  RUK_MEM_POOL* pool;
  RUK_INK_SET* inkSet;                  // the job's, set at job start
  RUK_BAND_PROCESSOR* bandProcessor;    // set at job start
  RUK_TABLE_IMAGE* tableImage;          // creation-mode bit 1, else NULL
  RUK_SETUP_IMAGE* setupImage;          // creation-mode bit 2, else NULL
  int32_t gammaEnds[2];                 // double-gamma ends for 0 and 255, -1 unknown
  int32_t inkGammaEnds[kRukInkMax][2];  // per ink-list index
  RUK_HALFTONE_SETUP* halftoneSetup;    // built at every job start
  RUK_IMAGE image;
  RUK_HALFTONE halftone;
  // Its printer_id, calib_table and user_spec_color point to pool copies
  // until the job start has used them.
  RUK_OPTION option;
  ENGINE_CALLBACKS callbacks;
  uint32_t mode;        // creation mode
  int32_t intentClass;  // -1 for intent types 7 and 24, else 0
  RUK_JOB_SETUP setup;
  uint32_t state;
};

// The objects one job start builds, handed from step to step; the instance
// takes them when every step has succeeded.
struct RUK_JOB_CONTEXT {
  RUK_INSTANCE* instance;
  uint32_t workMode;  // the creation mode with the halftone set-up bit
  RUK_TABLE_SET* tableSet;
  RUK_INK_SET* inkSet;
  RUK_BAND_PROCESSOR* bandProcessor;
  RUK_HALFTONE_SETUP* halftoneSetup;
  RUK_TABLE_IMAGE* tableImage;
  RUK_SETUP_IMAGE* setupImage;
};

// -1 for intent types 7 and 24, else 0.
int32_t IntentClassOf(int32_t intentType);

}  // namespace vorn::ht

#endif
