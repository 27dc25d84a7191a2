// The module's 11 exported functions. Each checks its handle against the
// registry of live instances, asks the instance's state whether the call is
// allowed, runs the work and turns every exception into a result code.
#include "common/platform/handle_registry.h"
#include "ink/calculator.h"
#include "ink/korrin.h"
#include "ink/log.h"
#include "zuif.h"

namespace {

using korrin::Korrin;
using korrin::KorrinState;

vorn::platform::HandleRegistry<Korrin>& Live() {
  static vorn::platform::HandleRegistry<Korrin> registry;  // until the module is unloaded
  return registry;
}

constexpr int32_t kBadHandle = 2;

using Check = int32_t (KorrinState::*)(Korrin&) const;

// Handle, state check, work; no exception leaves.
template <class Work>
int32_t Call(void* handle, Check check, Work&& work) noexcept {
  try {
    Korrin* k = Live().FindAddress(handle);
    // Tested before the state is asked for, because an address that is not registered must not be
    // dereferenced.
    if (k == nullptr) return kBadHandle;  // NULL or not a live instance
    // A virtual call through the member pointer, so the current state object picks the answer. An
    // allowed check has already moved the instance on before work runs, and an exception from work
    // does not move it back.
    const int32_t allowed = (k->state().*check)(*k);
    if (allowed != 0) return allowed;
    return work(k->impl());
  } catch (...) {
    // Takes no argument and works on the exception in flight, so it has to be called inside the
    // handler.
    return korrin::CodeOfCurrentException();
  }
}

}  // namespace

extern "C" {

VORN_EXPORT int32_t ZuCreateInstance(void** instance, const char* resourcePath) {
  try {
    if (instance == nullptr) throw korrin::InvalidArgument("instance pointer is NULL.");
    if (resourcePath == nullptr) throw korrin::InvalidArgument("resource file path is NULL.");
    std::unique_ptr<Korrin> k = korrin::BuildKorrin(resourcePath);
    // The raw address is the caller's handle and must be taken before the move, which leaves k
    // empty. *instance is written only after the registry has accepted the object, so on failure
    // the caller's variable keeps its old value.
    Korrin* const made = k.get();
    if (!Live().AdoptAtAddress(std::move(k))) return -1;
    *instance = made;
    return 0;
  } catch (...) {
    return korrin::CodeOfCurrentException();
  }
}

// Asks no state, so an instance can be deleted in the middle of a job or page.
VORN_EXPORT int32_t ZuDeleteInstance(void* instance) {
  Live().TakeAddress(instance);  // NULL or a handle not live: nothing
  return 0;
}

VORN_EXPORT int32_t ZuStartJob(void* instance) {
  // The work is empty because the state change made by the check is the whole effect.
  return Call(instance, &KorrinState::StartJob, [](korrin::KorrinImpl&) { return 0; });
}

VORN_EXPORT int32_t ZuEndJob(void* instance) {
  return Call(instance, &KorrinState::EndJob, [](korrin::KorrinImpl& impl) {
    impl.calculator->EndInkJob();
    return 0;
  });
}

VORN_EXPORT int32_t ZuStartPage(void* instance) {
  return Call(instance, &KorrinState::StartPage, [](korrin::KorrinImpl&) { return 0; });
}

VORN_EXPORT int32_t ZuEndPage(void* instance) {
  // Allowed in Page and in RepPage, and the state decides whether the instance returns to Job or
  // RepMode. By the time EndInkPage runs, that change has been made.
  return Call(instance, &KorrinState::EndPage, [](korrin::KorrinImpl& impl) {
    impl.calculator->EndInkPage();
    return 0;
  });
}

VORN_EXPORT int32_t ZuStartRepeatMode(void* instance) {
  return Call(instance, &KorrinState::StartRepeatMode, [](korrin::KorrinImpl&) { return 0; });
}

VORN_EXPORT int32_t ZuEndRepeatMode(void* instance) {
  return Call(instance, &KorrinState::EndRepeatMode, [](korrin::KorrinImpl&) { return 0; });
}

VORN_EXPORT int32_t ZuSetValue(void* instance, uint32_t id, const void* data, int32_t num) {
  // Capturing by reference is fine because Call runs the work before it returns.
  return Call(instance, &KorrinState::SetValue,
              [&](korrin::KorrinImpl& impl) { return korrin::SetValueWork(impl, id, data, num); });
}

VORN_EXPORT int32_t ZuGetValue(void* instance, uint32_t id, void* out, uint32_t* num) {
  return Call(instance, &KorrinState::GetValue,
              [&](korrin::KorrinImpl& impl) { return korrin::GetValueWork(impl, id, out, num); });
}

VORN_EXPORT int32_t ZuAddDotCount(void* instance, int32_t numInks, const uint64_t* counts) {
  // Outside a page the check returns kCallRefused and counts is not read.
  return Call(instance, &KorrinState::AddDotCount, [&](korrin::KorrinImpl& impl) {
    impl.calculator->AddDots(numInks, counts);
    return 0;
  });
}

}  // extern "C"
