/*
 * Maps an engine generation to its adapter class and holds the one module object. Adapters are
 * made through a replaceable factory that has its own mutex.
 */
#include "halftone/front/module_state.h"

#include "common/platform/try_make.h"
#include "halftone/front/ruk_adapter.h"
#include "halftone/front/ruk_dvn_adapter.h"

namespace vorn::ht {

namespace {

// The module's own adapters, one class per engine generation.
std::unique_ptr<CEngineAdapter> ModuleEngineAdapter(EngineGeneration generation) {
  switch (generation) {
    case EngineGeneration::kRuk: return platform::TryMake<CRukAdapter>();
    case EngineGeneration::kRukDvn: return platform::TryMake<CRukDvnAdapter>();
  }
  return nullptr;
}

}  // namespace

CHalftoneModule::CHalftoneModule() : factory_(&ModuleEngineAdapter) {}

std::unique_ptr<CEngineAdapter> CHalftoneModule::NewEngineAdapter(EngineGeneration generation) const {
  EngineAdapterFactory factory;
  {
    std::lock_guard<std::mutex> lock(factory_lock_);
    factory = factory_;
  }
  // The factory runs on a copy, outside the lock, so a factory that itself calls
  // SetEngineAdapterFactory does not deadlock.
  return factory(generation);
}

void CHalftoneModule::SetEngineAdapterFactory(EngineAdapterFactory factory) {
  std::lock_guard<std::mutex> lock(factory_lock_);
  factory_ = factory != nullptr ? factory : &ModuleEngineAdapter;
}

CHalftoneModule& Module() {
  // Built on the first call; concurrent first callers wait for that one construction.
  static CHalftoneModule module;
  return module;
}

}  // namespace vorn::ht
