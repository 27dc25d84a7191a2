#include "core/front/print_mode_source.h"

namespace vorn::core {

// The print-mode resource reader is not built yet. Without one, instance
// creation stops at its print-mode step, and the parameter manager answers
// every request that needs the resource with an internal error.
std::unique_ptr<CPrintModeSource> MakePrintModeResource() { return nullptr; }

}  // namespace vorn::core
