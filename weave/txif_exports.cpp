// The five exported functions of the weave module. A handle is the address
// of its instance, checked against the registry of live instances before it
// is used; no exception leaves an export.
#include <memory>

#include "common/platform/guarded.h"
#include "common/platform/handle_registry.h"
#include "common/platform/try_make.h"
#include "txif.h"
#include "weave/txif_instance.h"

namespace {

using vorn::tx::CTxifInstance;

vorn::platform::HandleRegistry<CTxifInstance>& Registry() {
  static vorn::platform::HandleRegistry<CTxifInstance> registry;
  return registry;
}

using vorn::platform::Guarded;

// Runs body on the live instance behind handle; a handle that is not live
// gives 0x0A000000, as a NULL handle does.
template <class Body>
uint32_t WithInstance(void* handle, Body&& body) noexcept {
  return Guarded([&]() -> uint32_t {
    CTxifInstance* instance = Registry().FindAddress(handle);
    if (instance == nullptr) return VORN_ERR_PARAM;
    return body(*instance);
  });
}

}  // namespace

extern "C" {

uint32_t TXIF_Initialize(void** handle, TXIF_INIT_PARAM* initParam) {
  return Guarded([&]() -> uint32_t {
    if (handle == nullptr || initParam == nullptr) return VORN_ERR_PARAM;
    CTxifInstance* instance = nullptr;
    if (*handle == nullptr) {
      std::unique_ptr<CTxifInstance> made = vorn::platform::TryMake<CTxifInstance>();
      if (made == nullptr) return VORN_ERR_MEMORY;
      instance = made.get();
      if (!Registry().AdoptAtAddress(std::move(made))) return VORN_ERR_INTERNAL;
    } else {
      instance = Registry().FindAddress(*handle);
      if (instance == nullptr) {
        *handle = nullptr;  // not a live instance: refused, nothing created
        return VORN_ERR_PARAM;
      }
    }
    instance->trace().SetLogger(initParam->log);
    instance->trace().RecordInitialize(initParam);
    const uint32_t rc = Guarded([&] { return instance->Initialize(initParam); });
    if (rc == VORN_OK) {
      *handle = instance;
      instance->trace().ReturnLine(rc);
      return rc;
    }
    Registry().TakeAddress(instance);
    *handle = nullptr;
    return rc;
  });
}

uint32_t TXIF_DoTravex(void* handle, const TXIF_DO_PARAM* pDoParam) {
  return WithInstance(handle, [&](CTxifInstance& instance) {
    instance.trace().RecordDoTravex(pDoParam);
    const uint32_t rc = instance.DoTravex(pDoParam);
    instance.trace().ReturnLine(rc);
    return rc;
  });
}

uint32_t TXIF_MoveDown(void* handle, uint16_t lines, uint32_t position) {
  return WithInstance(handle, [&](CTxifInstance& instance) {
    instance.trace().RecordMoveDown();
    const uint32_t rc = instance.MoveDown(lines, position);
    instance.trace().ReturnLine(rc);
    return rc;
  });
}

uint32_t TXIF_Terminate(void* handle, uint32_t /*flag*/) {
  return Guarded([&]() -> uint32_t {
    const std::unique_ptr<CTxifInstance> instance = Registry().TakeAddress(handle);
    if (instance == nullptr) return VORN_ERR_PARAM;
    instance->trace().RecordTerminate();
    Guarded([&] { return instance->EndJob(); });
    instance->trace().ReturnLine(VORN_OK);
    return VORN_OK;
  });
}

uint32_t TXIF_Flush(void* handle) {
  return WithInstance(handle, [&](CTxifInstance& instance) { return instance.Flush(); });
}

}  // extern "C"
