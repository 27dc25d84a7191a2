// Creation and deletion of an instance, the default option record and the
// default job setting.
#include "halftone/ruk_dvn/dvn_instance.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"

namespace vorn::ht::dvn {

namespace {

constexpr uint32_t kCreateNullArgument = 20001;
constexpr uint32_t kCreateCallbacks = 20002;
constexpr uint32_t kCreatePool = 20003;
constexpr uint32_t kCreateMemory = 20004;
constexpr uint32_t kCreateRecords = 20005;
constexpr uint32_t kCreateAreaRecords = 20006;
constexpr uint32_t kCreateAreaTables = 20007;
constexpr uint32_t kCreateInkSet = 20008;

// Mode 1 serves at most two areas.
constexpr int32_t kHalftoneModeAreaMax = 2;

// Pool copies of the option's three blocks, each by the length it declares
// (the front has checked that the host's value holds that many bytes). 0,
// or the code of the first copy that fails, with the copies made before it
// freed.
uint32_t CopyOptionBlocks(const RUK_DVN_OPTION& from, RUK_DVN_INSTANCE* in) {
  RUK_MEM_POOL* pool = in->pool;
  RUK_DVN_OPTION& to = in->option;
  to.printer_id = to.calib_table = to.user_spec_color = nullptr;
  uint8_t* copies[3] = {nullptr, nullptr, nullptr};
  uint32_t code = 0;
  if (CopyLengthPrefixedBlock(&copies[0], from.printer_id, &in->callbacks, pool) != 0) {
    code = kDvnErrCopyPrinterId;
  } else if (from.calib_table != nullptr &&
             CopySizedBlock(&copies[1], from.calib_table, GetU32LE(from.calib_table),
                            &in->callbacks, pool) != 0) {
    code = kDvnErrCopyCalibTable;
  } else if (from.user_spec_color != nullptr &&
             DuplicateBlock(&copies[2], from.user_spec_color,
                            UserSpecColorSize(from.user_spec_color), &in->callbacks, pool) != 0) {
    code = kDvnErrCopyUserColor;
  }
  if (code != 0) {
    for (uint8_t* copy : copies) PoolFree(pool, copy, kRukDvnPoolCodes);
    return code;
  }
  to.printer_id = copies[0];
  to.calib_table = copies[1];
  to.user_spec_color = copies[2];
  return 0;
}

// The copy step: 0, or an internal code when the records are refused or a
// block cannot be copied.
uint32_t CopyInitRecords(RUK_DVN_INSTANCE* in, const RUK_DVN_INK_SET* trial,
                         const RUK_DVN_IMAGE& image, const RUK_DVN_HALFTONE& halftone,
                         const RUK_DVN_OPTION& option, const ENGINE_CALLBACKS& callbacks,
                         int32_t mode, int32_t areaNum) {
  if (InkSetGetKind(trial) == kInkSetKindDirect) {
    if (halftone.intent_type == kDvnCurveIntentA || halftone.intent_type == kDvnCurveIntentB) {
      return kDvnErrDirectIntent;
    }
    if (option.printer_id != nullptr || option.calib_table != nullptr) return kDvnErrDirectBlocks;
  }
  // Every instance has at least the area 0 that its per-area records and
  // area tables start from.
  if (areaNum < 1 || (mode == kDvnModeHalftone && areaNum > kHalftoneModeAreaMax)) {
    return kDvnErrAreaCount;
  }
  in->image = image;
  CopyRecord11(&in->halftone, &halftone);
  CopyRecord13(&in->callbacks, &callbacks);
  in->option = option;
  return CopyOptionBlocks(option, in);
}

// The per-area duty records (each a copy of multi_duty), 1280-tables and
// 1024-words; false when one cannot be allocated.
bool AllocateAreaRecords(RUK_DVN_INSTANCE* in) {
  RUK_DVN_SETUP& setup = in->setup;
  const size_t areas = static_cast<size_t>(in->area_num);
  setup.dutyRecords =
      static_cast<RUK_DVN_DUTY_RECORD*>(PoolAlloc(in->pool, areas * sizeof(RUK_DVN_DUTY_RECORD)));
  if (setup.dutyRecords == nullptr) return false;
  setup.area1280Tables =
      static_cast<RUK_DVN_1280_TABLE*>(PoolAlloc(in->pool, areas * sizeof(RUK_DVN_1280_TABLE)));
  if (setup.area1280Tables == nullptr) return false;
  setup.wPrintOutput = static_cast<int32_t*>(PoolAlloc(in->pool, areas * sizeof(int32_t)));
  if (setup.wPrintOutput == nullptr) return false;
  for (size_t a = 0; a < areas; ++a) {
    std::copy(std::begin(in->option.multi_duty), std::end(in->option.multi_duty),
              setup.dutyRecords[a].words);
  }
  return true;
}

// Every failure after the pool exists ends here: the ink set and all else
// go with the pool.
uint32_t Abandon(RUK_MEM_POOL* pool, uint32_t code) {
  PoolDestroy(pool, kRukDvnPoolCodes);
  return code;
}

uint32_t CreateInPool(RUK_DVN_INSTANCE** out, RUK_MEM_POOL* pool, const RUK_DVN_IMAGE& image,
                      const RUK_DVN_HALFTONE& halftone, const RUK_DVN_OPTION& option,
                      const ENGINE_CALLBACKS& callbacks, int32_t mode, int32_t areaNum) {
  // A trial ink set shows that the halftone record names one.
  RUK_DVN_INK_SET* trial = InkSetCreate(halftone.output_type, halftone.bit_per_color, 0, pool);
  if (trial == nullptr) return kCreateInkSet;
  auto* in = static_cast<RUK_DVN_INSTANCE*>(PoolAlloc(pool, sizeof(RUK_DVN_INSTANCE)));
  if (in == nullptr) return kCreateMemory;
  in->pool = pool;
  if (const uint32_t inner =
          CopyInitRecords(in, trial, image, halftone, option, callbacks, mode, areaNum);
      inner != 0) {
    SetEngineError(inner);
    return kCreateRecords;
  }
  in->mode = mode;
  in->area_num = areaNum;
  if (!AllocateAreaRecords(in)) return kCreateAreaRecords;
  InitSetupDefaults(&in->setup);
  in->areaTables =
      static_cast<RUK_DVN_AREA_TABLES*>(PoolAlloc(pool, sizeof(RUK_DVN_AREA_TABLES)));
  if (in->areaTables == nullptr) return kCreateAreaTables;
  // The trial set served only the checks.
  dvn::InkSetFree(trial, pool);
  *out = in;
  return 0;
}

}  // namespace

void CopyRecord11(RUK_DVN_HALFTONE* to, const RUK_DVN_HALFTONE* from) { *to = *from; }

void CopyRecord13(ENGINE_CALLBACKS* to, const ENGINE_CALLBACKS* from) { *to = *from; }

uint32_t RUK_DVN_GetDefaultValue(RUK_DVN_OPTION* option) {
  if (option == nullptr) return 10001;
  *option = RUK_DVN_OPTION{};
  option->color_adj.gamma = -1;
  option->abwp_adj.mono_gamma = 220;
  std::fill(std::begin(option->multi_duty), std::end(option->multi_duty), 1024);
  return 0;
}

uint32_t InitJobSetting(RUK_DVN_JOB_SETTING* setting) {
  if (setting == nullptr) return 40001;
  *setting = {1, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0};
  return 0;
}

uint32_t RUK_DVN_CreateInstanceEx(RUK_DVN_INSTANCE** instance, const RUK_DVN_IMAGE* image,
                                  const RUK_DVN_HALFTONE* halftone,
                                  const RUK_DVN_OPTION* option,
                                  const ENGINE_CALLBACKS* callbacks, int32_t mode,
                                  int32_t area_num) {
  if (instance == nullptr || image == nullptr || halftone == nullptr || callbacks == nullptr) {
    return kCreateNullArgument;
  }
  *instance = nullptr;
  if (!HasServiceEntries(*callbacks)) return kCreateCallbacks;
  RUK_DVN_OPTION defaults;
  if (option == nullptr) {
    RUK_DVN_GetDefaultValue(&defaults);
    option = &defaults;
  }
  RUK_MEM_POOL* pool =
      PoolCreate(callbacks->EngineCalloc, callbacks->EngineFree, callbacks->EngineMemset);
  if (pool == nullptr) return kCreatePool;
  const uint32_t code =
      CreateInPool(instance, pool, *image, *halftone, *option, *callbacks, mode, area_num);
  return code == 0 ? 0 : Abandon(pool, code);
}

void RUK_DVN_DeleteInstance(RUK_DVN_INSTANCE* instance) {
  if (instance == nullptr) return;
  PoolDestroy(instance->pool, kRukDvnPoolCodes);
}

}  // namespace vorn::ht::dvn
