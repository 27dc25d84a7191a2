// The 28 exported functions of the render core. Each looks up its instance,
// runs the instance's method, keeps the error details and returns the kind
// of the result. No exception leaves an export.
//
// One call at a time on an instance: a call claims its instance at the
// lookup and gives it back when it returns. A call that finds the instance
// claimed (another thread's call, or the host's callback inside the host's
// own call) or that comes from the instance's spool thread (the callback
// again, between the host's calls) is refused at once with
// VORN_ERR_CALL_ORDER and touches nothing of the instance: neither its
// state, nor its error details, nor its trace. Refusing rather than waiting
// keeps a callback from waiting for the call it runs in.
#include <atomic>
#include <exception>
#include <memory>

#include "common/platform/guarded.h"
#include "common/platform/handle_registry.h"
#include "core/api/core_instance.h"
#include "core/api/instance_registry.h"
#include "core/pipeline/spool.h"
#include "vorn_result.h"
#include "vornkg.h"

namespace vorn::core {

namespace {

// A registered instance and its claim.
struct InstanceSlot {
  explicit InstanceSlot(std::unique_ptr<CCoreInstance> i) : instance(std::move(i)) {}
  std::unique_ptr<CCoreInstance> instance;
  // Set under the registry's lock by the call that finds it clear, cleared
  // by that call when it ends.
  std::atomic<bool> busy{false};
};

platform::HandleRegistry<InstanceSlot>& Registry() {
  static platform::HandleRegistry<InstanceSlot> registry;
  return registry;
}

constexpr uint32_t Kind(uint32_t code) { return code & VORN_ERR_KIND_MASK; }

using platform::Guarded;

// One export's claim of its instance, for the length of the call. The
// lookup and the claim are one step under the registry's lock, so the
// instance of a claimed call cannot be deleted under it.
class InstanceCall {
 public:
  explicit InstanceCall(VORN_HANDLE handle) : handle_(handle) {
    Registry().VisitId(handle, [this](InstanceSlot* slot) {
      if (slot == nullptr) return;
      refusal_ = VORN_ERR_CALL_ORDER;
      if (SpoolThreadParamManager() == &slot->instance->manager()) return;
      if (slot->busy.exchange(true, std::memory_order_acquire)) return;
      slot_ = slot;
    });
  }
  ~InstanceCall() {
    if (slot_ != nullptr) slot_->busy.store(false, std::memory_order_release);
  }
  InstanceCall(const InstanceCall&) = delete;
  InstanceCall& operator=(const InstanceCall&) = delete;

  // The claimed instance; nullptr when the call is refused.
  CCoreInstance* get() const { return slot_ != nullptr ? slot_->instance.get() : nullptr; }
  // Why it was refused: 0x04000000 for a handle that is not live,
  // 0x01000000 while another call on the instance runs or on its spool
  // thread.
  uint32_t refusal() const { return refusal_; }
  // Removes the handle and destroys the instance, outside the registry's
  // lock; the claim goes with it.
  void Retire() {
    slot_ = nullptr;
    Registry().TakeId(handle_);
  }

 private:
  VORN_HANDLE handle_;
  InstanceSlot* slot_ = nullptr;
  uint32_t refusal_ = VORN_ERR_PARAM_NOT_SUPPORT;
};

// Diagnostics never change a result: anything they throw is dropped.
template <class Body>
void Quietly(Body&& body) {
  try {
    body();
  } catch (...) {
  }
}

// The uniform frame: unknown handle -> 0x04000000, a claimed instance ->
// 0x01000000, both untouched; otherwise the method, the error details, and
// the kind of the result.
template <class Method>
uint32_t Frame(VORN_HANDLE handle, Method&& method) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  const uint32_t r = Guarded([&] { return method(*inst); });
  inst->StoreErrDetails(r);
  return Kind(r);
}

// The frame with the export trace: the entry before the method, the
// result line (the full code) after it.
template <class Entry, class Method>
uint32_t TracedFrame(VORN_HANDLE handle, Entry&& entry, Method&& method) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  Quietly([&] { entry(*inst); });
  const uint32_t r = Guarded([&] { return method(*inst); });
  inst->StoreErrDetails(r);
  Quietly([&] { inst->trace().TraceReturnCode(r); });
  return Kind(r);
}

// The images of the page, as the host described them, that the host's band
// records belong to, for their trace and dump: none while no band may come.
struct BandImages {
  int32_t count = 0;
  const IMAGE_INFO* images = nullptr;
};
BandImages ImagesOfTheBand(CCoreInstance& inst) {
  if (inst.call_order().CheckCallOrder(kOpBand) != VORN_OK) return {};
  const CPRTInfoSet& page = inst.BandPage();
  return {page.image_info_num, page.host_image_info};
}

}  // namespace

uint32_t RegisterInstance(std::unique_ptr<CCoreInstance> instance) {
  if (instance == nullptr) return 0;
  return Registry().AdoptWithId(std::make_unique<InstanceSlot>(std::move(instance)));
}
CCoreInstance* FindInstance(uint32_t handle) {
  return Registry().VisitId(handle,
                            [](InstanceSlot* slot) { return slot != nullptr ? slot->instance.get() : nullptr; });
}

uint32_t CreateInstanceWith(const CoreInstanceParts& parts, uint32_t* phandle, const char* ini_path,
                            int32_t spool_type, SPOOL_FUNC spool_func, void* user_data, bool second_form) {
  if (phandle == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  std::unique_ptr<CCoreInstance> inst;
  uint32_t r = Guarded([&] {
    inst = std::make_unique<CCoreInstance>(parts);
    return inst->CreateInstanceInit(spool_type, ini_path, spool_func, user_data);
  });
  if (inst == nullptr) return VORN_ERR_MEMORY;
  inst->StoreErrDetails(r);
  // Traced after creation, once the log folder is known.
  Quietly([&] {
    if (second_form) {
      inst->trace().TraceCreateInstance2(ini_path, spool_type);
    } else {
      inst->trace().TraceCreateInstance(ini_path);
    }
    inst->trace().TraceReturnCode(r);
  });
  if (r == VORN_OK) {
    uint32_t id = 0;
    r = Guarded([&] {
      id = RegisterInstance(std::move(inst));
      return id != 0 ? VORN_OK : VORN_ERR_INTERNAL;  // every handle of this process was issued once
    });
    if (r == VORN_OK) {
      *phandle = id;
      return VORN_OK;
    }
  }
  return Kind(r);
}

}  // namespace vorn::core

using vorn::core::CCoreInstance;
using vorn::core::Frame;
using vorn::core::InstanceCall;
using vorn::core::Quietly;
using vorn::core::TracedFrame;

extern "C" {

VORN_EXPORT uint32_t VORN_CreateInstance(VORN_HANDLE* phandle, const char* p_ini_filepath, SPOOL_FUNC spool_func,
                                         void* user_data) {
  return vorn::core::CreateInstanceWith({}, phandle, p_ini_filepath, -1, spool_func, user_data, false);
}

VORN_EXPORT uint32_t VORN_CreateInstance2(VORN_HANDLE* phandle, const char* p_ini_filepath, int32_t spool_func_type,
                                          SPOOL_FUNC spool_func, void* user_data) {
  return vorn::core::CreateInstanceWith({}, phandle, p_ini_filepath, spool_func_type, spool_func, user_data, true);
}

VORN_EXPORT uint32_t VORN_DeleteInstance(VORN_HANDLE handle) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  Quietly([&] { inst->trace().TraceDeleteInstance(); });
  const uint32_t r = vorn::platform::Guarded([&] { return inst->DeleteInstance(); });
  inst->StoreErrDetails(r);
  Quietly([&] { inst->trace().TraceReturnCode(r); });
  // The stages are gone whatever they met: the instance goes too, and a
  // failure is only reported (the error log holds its text).
  call.Retire();
  return vorn::core::Kind(r);
}

VORN_EXPORT uint32_t VORN_StartJob(VORN_HANDLE handle) {
  return TracedFrame(
      handle, [](CCoreInstance& i) { i.trace().TraceStartJob(); }, [](CCoreInstance& i) { return i.StartJob(); });
}

VORN_EXPORT uint32_t VORN_EndJob(VORN_HANDLE handle) {
  return TracedFrame(
      handle, [](CCoreInstance& i) { i.trace().TraceEndJob(); }, [](CCoreInstance& i) { return i.EndJob(); });
}

VORN_EXPORT uint32_t VORN_StartPage(VORN_HANDLE handle, const BASE_INFO* base_info, int32_t image_info_num,
                                    const IMAGE_INFO* image_info, int32_t conv_info_num, const CONV_INFO* conv_info) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  // Traced only with all three page records.
  bool traced = false;
  Quietly([&] { traced = inst->trace().TraceStartPage(base_info, image_info_num, image_info, conv_info_num, conv_info); });
  const uint32_t r = vorn::platform::Guarded(
      [&] { return inst->StartPage(base_info, image_info_num, image_info, conv_info_num, conv_info); });
  inst->StoreErrDetails(r);
  if (traced) Quietly([&] { inst->trace().TraceReturnCode(r); });
  return vorn::core::Kind(r);
}

VORN_EXPORT uint32_t VORN_EndPage(VORN_HANDLE handle, int32_t terminate) {
  return TracedFrame(
      handle, [&](CCoreInstance& i) { i.trace().TraceEndPage(terminate); },
      [&](CCoreInstance& i) { return i.EndPage(terminate); });
}

VORN_EXPORT uint32_t VORN_BandOut(VORN_HANDLE handle, int32_t area_info_num, const AREA_INFO* p_area_info,
                                  int32_t bandbmp_info_num, const BANDBMP_INFO* p_bandbmp_info) {
  if (p_area_info == nullptr || p_bandbmp_info == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  return TracedFrame(
      handle,
      [&](CCoreInstance& i) {
        const auto page = vorn::core::ImagesOfTheBand(i);
        i.trace().TraceBandOut(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info, page.count, page.images);
      },
      [&](CCoreInstance& i) { return i.BandOut(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info); });
}

VORN_EXPORT uint32_t VORN_BandOut2(VORN_HANDLE handle, int32_t area_info_num, const AREA_INFO* p_area_info,
                                   int32_t bandbmp_info_num, const BANDBMP_INFO* p_bandbmp_info, int32_t flag) {
  if (p_area_info == nullptr || p_bandbmp_info == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  return TracedFrame(
      handle,
      [&](CCoreInstance& i) {
        const auto page = vorn::core::ImagesOfTheBand(i);
        i.trace().TraceBandOut2(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info, page.count, page.images);
      },
      [&](CCoreInstance& i) { return i.BandOut2(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info, flag); });
}

VORN_EXPORT uint32_t VORN_HtBandOutQB(VORN_HANDLE handle, int32_t area_info_num, const AREA_INFO* p_area_info,
                                      int32_t bandbmp_info_num, const BANDBMP_INFO* p_bandbmp_info, int32_t flag) {
  return TracedFrame(handle, [](CCoreInstance& i) { i.trace().TraceHtBandOutQB(); }, [&](CCoreInstance& i) {
    return i.HtBandOutQB(area_info_num, p_area_info, bandbmp_info_num, p_bandbmp_info, flag);
  });
}

VORN_EXPORT uint32_t VORN_StartRepeatMode(VORN_HANDLE handle) {
  return TracedFrame(
      handle, [](CCoreInstance& i) { i.trace().TraceStartRepeatMode(); },
      [](CCoreInstance& i) { return i.StartRepeatMode(); });
}

VORN_EXPORT uint32_t VORN_DoRepeat(VORN_HANDLE handle) {
  return TracedFrame(
      handle, [](CCoreInstance& i) { i.trace().TraceDoRepeat(); }, [](CCoreInstance& i) { return i.DoRepeat(); });
}

VORN_EXPORT uint32_t VORN_EndRepeatMode(VORN_HANDLE handle) {
  return TracedFrame(
      handle, [](CCoreInstance& i) { i.trace().TraceEndRepeatMode(); },
      [](CCoreInstance& i) { return i.EndRepeatMode(); });
}

VORN_EXPORT uint32_t VORN_GetValue(VORN_HANDLE handle, uint32_t param_id, void* p_value, uint32_t* p_value_num) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  const uint32_t capacity = p_value_num != nullptr ? *p_value_num : 0;
  const uint32_t r = vorn::platform::Guarded([&] { return inst->GetValue(param_id, p_value, p_value_num); });
  inst->StoreErrDetails(r);
  Quietly([&] {
    if (!inst->trace().IsTraceLevel(VORN_LOG_API)) return;
    inst->trace().TraceGetValue(param_id, p_value, p_value_num, capacity, inst->TraceForm(param_id));
    inst->trace().TraceReturnCode(r);
  });
  return vorn::core::Kind(r);
}

VORN_EXPORT uint32_t VORN_SetValue(VORN_HANDLE handle, uint32_t param_id, const void* p_value, int32_t value_num) {
  return TracedFrame(
      handle,
      [&](CCoreInstance& i) {
        if (i.trace().IsTraceLevel(VORN_LOG_API)) {
          i.trace().TraceSetValue(param_id, p_value, value_num, i.TraceForm(param_id));
        }
      },
      [&](CCoreInstance& i) { return i.SetValue(param_id, p_value, value_num); });
}

VORN_EXPORT uint32_t VORN_PrvGetValue(VORN_HANDLE handle, int32_t param_id, void* p_value, uint32_t* p_value_num) {
  return Frame(handle, [&](CCoreInstance& i) { return i.PrvGetValue(param_id, p_value, p_value_num); });
}

VORN_EXPORT uint32_t VORN_PrvSetValue(VORN_HANDLE handle, int32_t param_id, const void* the_value, int32_t num) {
  return Frame(handle, [&](CCoreInstance& i) { return i.PrvSetValue(param_id, the_value, num); });
}

VORN_EXPORT uint32_t VORN_EnumPmIndex(VORN_HANDLE handle, int32_t* p_pm_index, int32_t* p_data_num) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  const int32_t capacity = p_data_num != nullptr ? *p_data_num : 0;
  const uint32_t r = vorn::platform::Guarded([&] { return inst->EnumPmIndex(p_pm_index, p_data_num); });
  inst->StoreErrDetails(r);
  Quietly([&] {
    inst->trace().TraceEnumPmIndex(p_pm_index, p_data_num, capacity);
    inst->trace().TraceReturnCode(r);
  });
  return vorn::core::Kind(r);
}

VORN_EXPORT uint32_t VORN_EnumPmInfoID(VORN_HANDLE handle, uint32_t* p_param_id, int32_t* p_data_num) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  const int32_t capacity = p_data_num != nullptr ? *p_data_num : 0;
  const uint32_t r = vorn::platform::Guarded([&] { return inst->EnumPmInfoID(p_param_id, p_data_num); });
  inst->StoreErrDetails(r);
  Quietly([&] {
    inst->trace().TraceEnumPmInfoID(p_param_id, p_data_num, capacity);
    inst->trace().TraceReturnCode(r);
  });
  return vorn::core::Kind(r);
}

VORN_EXPORT uint32_t VORN_GetPmInfoValue(VORN_HANDLE handle, int32_t pmindex, uint32_t param_id, int32_t* p_value,
                                         int32_t* p_value_num) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  const int32_t capacity = p_value_num != nullptr ? *p_value_num : 0;
  const uint32_t r = vorn::platform::Guarded([&] { return inst->GetPmInfoValue(pmindex, param_id, p_value, p_value_num); });
  inst->StoreErrDetails(r);
  Quietly([&] {
    inst->trace().TraceGetPmInfoValue(pmindex, param_id, p_value, p_value_num, capacity);
    inst->trace().TraceReturnCode(r);
  });
  return vorn::core::Kind(r);
}

VORN_EXPORT uint32_t VORN_GetErrDetails(VORN_HANDLE handle, uint32_t* detail_stage, uint32_t* detail_code,
                                        char** last_error_text) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal();
  if (detail_stage != nullptr) *detail_stage = inst->detail_layer();
  if (detail_code != nullptr) *detail_code = inst->detail_code();
  if (last_error_text != nullptr) *last_error_text = inst->trace().GetErrorTextBuffer();
  return VORN_OK;
}

VORN_EXPORT uint32_t VORN_PrvPrepareReqResource(VORN_HANDLE handle) {
  return Frame(handle, [](CCoreInstance& i) { return i.PrvPrepareReqResource(); });
}

VORN_EXPORT uint32_t VORN_PrvReqResourece(VORN_HANDLE handle, int32_t a, uint32_t b, void* c) {
  return Frame(handle, [&](CCoreInstance&) -> uint32_t {
    if (c == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
    if (a < 0) return VORN_ERR_PARAM_OUTRANGE;
    if (b == 0) return VORN_ERR_BUFFER_SMALL;
    return VORN_OK;
  });
}

// The two IDF queries answer a handle that is not live, and missing
// pointers, with 0x7F000000.
VORN_EXPORT uint32_t VORN_PrvGetIDFData1(VORN_HANDLE handle, void** pp_data, int32_t* p_info) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal() == VORN_ERR_CALL_ORDER ? VORN_ERR_CALL_ORDER : VORN_ERR_INTERNAL;
  if (pp_data == nullptr || p_info == nullptr) return VORN_ERR_INTERNAL;
  bool refused = false;
  const uint32_t r = vorn::platform::Guarded([&] { return inst->PrvGetIDFData1(pp_data, p_info, &refused); });
  if (refused) return VORN_ERR_CALL_ORDER;
  inst->StoreErrDetails(r);
  return r;  // the whole code, not only its kind
}

VORN_EXPORT uint32_t VORN_PrvGetIDFData2(VORN_HANDLE handle, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  InstanceCall call(handle);
  CCoreInstance* inst = call.get();
  if (inst == nullptr) return call.refusal() == VORN_ERR_CALL_ORDER ? VORN_ERR_CALL_ORDER : VORN_ERR_INTERNAL;
  if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) return VORN_ERR_INTERNAL;
  const uint32_t r = vorn::platform::Guarded([&] { return inst->PrvGetIDFData2(a, b, c, d); });
  inst->StoreErrDetails(r);
  return vorn::core::Kind(r);
}

VORN_EXPORT uint32_t VORN_SetOutputBufferQB(VORN_HANDLE, uint32_t, uint32_t, uint32_t) {
  return VORN_ERR_PARAM_NOT_SUPPORT;
}

VORN_EXPORT uint32_t VORN_GetNozzleNoQB(VORN_HANDLE, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return VORN_ERR_PARAM_NOT_SUPPORT;
}

VORN_EXPORT uint32_t VORN_NozzleDataOutQB(VORN_HANDLE, uint32_t, uint32_t, uint32_t, uint32_t) {
  return VORN_ERR_PARAM_NOT_SUPPORT;
}

}  // extern "C"
