// What the halftone module keeps for the life of the process: the registry
// of its live fronts and the way it makes engine adapters.
#ifndef VORN_HALFTONE_FRONT_MODULE_STATE_H
#define VORN_HALFTONE_FRONT_MODULE_STATE_H

#include <memory>
#include <mutex>
#include <utility>

#include "common/platform/handle_registry.h"
#include "halftone/front/engine_adapter.h"
#include "halftone/front/halftone_front.h"

namespace vorn::ht {

class CHalftoneModule {
 public:
  CHalftoneModule();
  CHalftoneModule(const CHalftoneModule&) = delete;
  CHalftoneModule& operator=(const CHalftoneModule&) = delete;

  // A handle is the address of its front. AddFront hands the front to the
  // registry; false (and the front destroyed) when it is null or already live.
  bool AddFront(std::unique_ptr<CHalftoneFront> front) { return fronts_.AdoptAtAddress(std::move(front)); }
  // The live front behind a handle; nullptr for NULL, released or
  // never-issued handles, which are never dereferenced.
  CHalftoneFront* FindFront(const void* handle) const { return fronts_.FindAddress(handle); }
  // Takes the front out of the registry; nullptr when it was not live.
  std::unique_ptr<CHalftoneFront> ReleaseFront(const void* handle) { return fronts_.TakeAddress(handle); }

  // A new adapter of the generation, nullptr when none can be made.
  std::unique_ptr<CEngineAdapter> NewEngineAdapter(EngineGeneration generation) const;
  // Replaces how adapters are made; nullptr restores the module's own way.
  void SetEngineAdapterFactory(EngineAdapterFactory factory);

 private:
  platform::HandleRegistry<CHalftoneFront> fronts_;
  mutable std::mutex factory_lock_;
  EngineAdapterFactory factory_;
};

// The module's one state.
CHalftoneModule& Module();

}  // namespace vorn::ht

#endif
