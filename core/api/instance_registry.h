// The live core instances behind the VORN_ handles.
#ifndef VORN_CORE_API_INSTANCE_REGISTRY_H
#define VORN_CORE_API_INSTANCE_REGISTRY_H

#include <cstdint>
#include <memory>

#include "core/api/core_instance.h"

namespace vorn::core {

// Registers an instance under a new handle, which then owns it; 0 (and the
// instance destroyed) when none is left or instance is null.
uint32_t RegisterInstance(std::unique_ptr<CCoreInstance> instance);
// The live instance of a handle, or nullptr.
CCoreInstance* FindInstance(uint32_t handle);

// Creation behind VORN_CreateInstance2, with the parts an instance is
// built from.
uint32_t CreateInstanceWith(const CoreInstanceParts& parts, uint32_t* phandle, const char* ini_path,
                            int32_t spool_type, SPOOL_FUNC spool_func, void* user_data, bool second_form = true);

}  // namespace vorn::core

#endif
