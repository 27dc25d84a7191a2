/*
 * Creates the resource-backed print mode source, giving the caller sole ownership.
 */
#include "core/params/print_mode_resource.h"
#include "core/params/print_mode_source.h"

namespace vorn::core {

std::unique_ptr<CPrintModeSource> MakePrintModeResource() { return std::make_unique<CPrintModeResource>(); }

}  // namespace vorn::core
