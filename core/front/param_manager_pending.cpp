// Operations of the parameter manager that wait for pieces not built yet:
// the derived parameters need their rules.
#include "core/front/param_manager.h"
#include "vorn_result.h"

namespace vorn::core {

// The derived-parameter rules: until they exist nothing is derived, texts
// are stored as given and profiles are not checked.
uint32_t CParamManager::UpdateDependentParams() { return store_ == nullptr ? VORN_ERR_INTERNAL : VORN_OK; }

uint32_t CParamManager::SetStringParam(uint32_t id, const void* values, int32_t count) {
  return StoreWrite(id, values, count, 0);
}

uint32_t CParamManager::UpdateInkDensities(const void*, int32_t, int) { return VORN_OK; }
uint32_t CParamManager::SetInkDensityForCode(int32_t, int32_t) { return VORN_OK; }
uint32_t CParamManager::SetInkDensityForColorSet(int32_t) { return VORN_OK; }
uint32_t CParamManager::CheckProfileParams(uint32_t) { return VORN_OK; }

}  // namespace vorn::core
