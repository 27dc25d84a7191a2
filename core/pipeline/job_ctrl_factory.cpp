#include "core/pipeline/job_ctrl.h"

namespace vorn::core {

// The page processors are not built yet: no spool type has one, and
// instance creation reports that at its page-processor step.
CJobCtrl* CreateJobCtrl(int32_t /*spool_type*/, const int32_t* /*value1610*/) { return nullptr; }

}  // namespace vorn::core
