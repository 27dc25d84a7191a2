#include "halftone/front/engine_adapter.h"

namespace vorn::ht {

void CEngineAdapter::SetInkTable(const int32_t* table, int32_t count) {
  if (table == nullptr || count < 0 || count > kAdapterInkTableMax) return;
  for (int32_t i = 0; i < count; ++i) ink_table_[i] = table[i];
}

int32_t CEngineAdapter::SetInkElement(int32_t value) {
  ink_element_ = value;
  return value;
}

}  // namespace vorn::ht
