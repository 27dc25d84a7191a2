// Creation and deletion of an engine instance, and the default option
// record.
#include "halftone/ruk/job/ruk_instance.h"

#include <cstring>

#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

constexpr uint32_t kCreateNullArgument = 20001;
constexpr uint32_t kCreateCallbacks = 20002;
constexpr uint32_t kCreatePool = 20003;
constexpr uint32_t kCreateMemory = 20004;
constexpr uint32_t kCreateRecords = 20005;
constexpr uint32_t kCreateInkSet = 20006;

// Pool copies of the option's three blocks. The front has checked each
// block's own length field against what the host handed over, so the
// blocks are copied by those fields.
bool CopyOptionBlocks(const RUK_OPTION& from, RUK_INSTANCE* in, RUK_MEM_POOL* pool) {
  RUK_OPTION& to = in->option;
  to.printer_id = to.calib_table = to.user_spec_color = nullptr;
  uint8_t* printer_id = nullptr;
  uint8_t* calib_table = nullptr;
  uint8_t* user_spec_color = nullptr;
  if (CopyLengthPrefixedBlock(&printer_id, from.printer_id, &in->callbacks, pool) != 0)
    return false;
  if (from.calib_table != nullptr &&
      CopySizedBlock(&calib_table, from.calib_table, GetU32LE(from.calib_table), &in->callbacks,
                     pool) != 0) {
    return false;
  }
  if (from.user_spec_color != nullptr &&
      DuplicateBlock(&user_spec_color, from.user_spec_color,
                     UserSpecColorBytes(from.user_spec_color), &in->callbacks, pool) != 0) {
    return false;
  }
  to.printer_id = printer_id;
  to.calib_table = calib_table;
  to.user_spec_color = user_spec_color;
  return true;
}

// Copies the records into the instance: false when the ink set is direct
// and intent type 7, a clear_flag, a calib_table or a printer_id is given,
// when the interchange intent lies in the other intent class, or when a
// block cannot be copied.
bool CopyInitRecords(RUK_INSTANCE* in, const RUK_INK_SET* trial, const RUK_IMAGE& image,
                     const RUK_HALFTONE& halftone, const RUK_OPTION& option,
                     const ENGINE_CALLBACKS& callbacks, uint32_t mode, RUK_MEM_POOL* pool) {
  if (InkSetGetKind(trial) == kInkSetKindDirect &&
      (halftone.intent_type == kIntentClassTypeA || option.clear_flag != 0 ||
       option.calib_table != nullptr || option.printer_id != nullptr)) {
    return false;
  }
  in->image = image;
  in->halftone = halftone;
  in->callbacks = callbacks;
  in->intentClass = IntentClassOf(halftone.intent_type);
  if (option.intchg_intent_type != -1 &&
      IntentClassOf(option.intchg_intent_type) != in->intentClass) {
    return false;
  }
  in->option = option;
  if (!CopyOptionBlocks(option, in, pool)) return false;
  in->mode = mode;
  return true;
}

void InitJobSetup(RUK_INSTANCE* in) {
  RUK_JOB_SETUP& setup = in->setup;
  for (auto& slot : setup.dutySlot) std::memcpy(slot, in->option.multi_duty, sizeof slot);
  setup.intentType = in->halftone.intent_type;
  setup.intchgIntentType = in->option.intchg_intent_type;
  std::memset(setup.thresholdLevel, 0, sizeof setup.thresholdLevel);
  InitExtraInkParams(&setup.extraInk);
  setup.pairCombine = -1;
}

}  // namespace

int32_t IntentClassOf(int32_t intentType) {
  return intentType == kIntentClassTypeA || intentType == kIntentClassTypeB ? -1 : 0;
}

uint32_t RUK_GetDefaultValue(RUK_OPTION* option) {
  if (option == nullptr) return 101;
  *option = RUK_OPTION{};
  option->color_adj.gamma = -1;
  option->abwp_adj.mono_gamma = 220;
  for (int32_t& duty : option->multi_duty) duty = 1024;
  option->intchg_intent_type = -1;
  option->intchg_clear_flag = -1;
  return 0;
}

uint32_t RUK_CreateInstanceEx(RUK_INSTANCE** instance, const RUK_IMAGE* image,
                              const RUK_HALFTONE* halftone, const RUK_OPTION* option,
                              const ENGINE_CALLBACKS* callbacks, uint32_t mode) {
  if (instance == nullptr || image == nullptr || halftone == nullptr || callbacks == nullptr) {
    return kCreateNullArgument;
  }
  *instance = nullptr;
  if (!HasServiceEntries(*callbacks)) {
    SetErrorCode(kRukErrCallbacks);
    return kCreateCallbacks;
  }
  RUK_OPTION defaults;
  if (option == nullptr) {
    RUK_GetDefaultValue(&defaults);
    option = &defaults;
  }
  RUK_MEM_POOL* pool =
      PoolCreate(callbacks->EngineCalloc, callbacks->EngineFree, callbacks->EngineMemset);
  if (pool == nullptr) {
    SetErrorCode(kRukErrPool);
    return kCreatePool;
  }
  // A trial ink set shows that the halftone record names one.
  RUK_INK_SET* trial = BuildInkSet(halftone->output_type, halftone->bit_per_color, 0, pool);
  if (trial == nullptr) {
    SetErrorCode(kRukErrInkSet);
    PoolDestroy(pool);
    return kCreateInkSet;
  }
  auto* in = static_cast<RUK_INSTANCE*>(PoolAlloc(pool, sizeof(RUK_INSTANCE)));
  if (in == nullptr) {
    PoolDestroy(pool);
    return kCreateMemory;
  }
  if (!CopyInitRecords(in, trial, *image, *halftone, *option, *callbacks, mode, pool)) {
    PoolDestroy(pool);
    return kCreateRecords;
  }
  // The allocate callback zero-fills: blankMode, dutyData and edgeFixMode
  // start at 0.
  InitJobSetup(in);
  in->state = kRukStateCreated;
  in->pool = pool;
  InkSetFree(trial, pool);
  *instance = in;
  return 0;
}

void RUK_DeleteInstance(RUK_INSTANCE* instance) {
  if (instance == nullptr) return;
  PoolDestroy(instance->pool);
}

}  // namespace vorn::ht
