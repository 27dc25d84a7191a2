#include "halftone/front/engine_adapter.h"

#include <atomic>

namespace vorn::ht {

namespace {

// The module's own adapters: none yet, the engines are not part of the
// module so far.
CEngineAdapter* NoEngineAdapter(EngineGeneration) { return nullptr; }

std::atomic<EngineAdapterFactory> g_factory{&NoEngineAdapter};

}  // namespace

void CEngineAdapter::SetInkTable(const int32_t* table, int32_t count) {
  if (table == nullptr || count < 0 || count > kAdapterInkTableMax) return;
  for (int32_t i = 0; i < count; ++i) ink_table_[i] = table[i];
}

int32_t CEngineAdapter::SetInkElement(int32_t value) {
  ink_element_ = value;
  return value;
}

CEngineAdapter* NewEngineAdapter(EngineGeneration generation) {
  return g_factory.load()(generation);
}

void SetEngineAdapterFactory(EngineAdapterFactory factory) {
  g_factory.store(factory != nullptr ? factory : &NoEngineAdapter);
}

}  // namespace vorn::ht
