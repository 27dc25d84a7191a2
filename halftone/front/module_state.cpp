#include "halftone/front/module_state.h"

namespace vorn::ht {

namespace {

// The module's own adapters: none yet, the engines are not part of the
// module so far.
std::unique_ptr<CEngineAdapter> NoEngineAdapter(EngineGeneration) { return nullptr; }

}  // namespace

CHalftoneModule::CHalftoneModule() : factory_(&NoEngineAdapter) {}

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
  factory_ = factory != nullptr ? factory : &NoEngineAdapter;
}

CHalftoneModule& Module() {
  static CHalftoneModule module;
  return module;
}

}  // namespace vorn::ht
