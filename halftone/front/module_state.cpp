#include "halftone/front/module_state.h"

#include "common/platform/try_make.h"
#include "halftone/front/ruk_adapter.h"

namespace vorn::ht {

namespace {

// The module's own adapters: the first-generation engine's; the second
// generation has none in this module yet.
std::unique_ptr<CEngineAdapter> ModuleEngineAdapter(EngineGeneration generation) {
  if (generation != EngineGeneration::kRuk) return nullptr;
  return platform::TryMake<CRukAdapter>();
}

}  // namespace

CHalftoneModule::CHalftoneModule() : factory_(&ModuleEngineAdapter) {}

std::unique_ptr<CEngineAdapter> CHalftoneModule::NewEngineAdapter(EngineGeneration generation) const {
  EngineAdapterFactory factory;
  {
    std::lock_guard<std::mutex> lock(factory_lock_);
    factory = factory_;
  }
  return factory(generation);
}

void CHalftoneModule::SetEngineAdapterFactory(EngineAdapterFactory factory) {
  std::lock_guard<std::mutex> lock(factory_lock_);
  factory_ = factory != nullptr ? factory : &ModuleEngineAdapter;
}

CHalftoneModule& Module() {
  static CHalftoneModule module;
  return module;
}

}  // namespace vorn::ht
