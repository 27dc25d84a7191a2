// Operations of the parameter manager that wait for pieces not built yet:
// print-mode selection and the override file need the print-mode resource
// reader; the derived parameters need their rules.
#include "core/front/param_manager.h"
#include "vorn_result.h"

namespace vorn::core {

// Selecting a print mode needs the mode's values and description changes
// from the resource; until that exists no mode can be selected.
uint32_t CParamManager::ApplyPrintMode(int32_t index) {
  if (index < 0) return VORN_ERR_PARAM_OUTRANGE;
  return VORN_ERR_INTERNAL;
}

uint32_t CParamManager::LoadPrintModeByFolder(const char* /*folder*/) { return VORN_ERR_INTERNAL; }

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
