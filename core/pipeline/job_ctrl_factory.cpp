#include "common/platform/try_make.h"
#include "core/pipeline/job_ctrl.h"
#include "core/pipeline/job_ctrl_base.h"
#include "core/pipeline/job_ctrl_qcl3.h"
#include "core/pipeline/job_ctrl_stacked.h"

namespace vorn::core {

// Spool type 6 has the plain or the stacked processor; the geometric
// pre-pass wraps it page by page.
std::unique_ptr<CJobCtrl> CreateJobCtrl(int32_t spool_type, const int32_t* value1610) {
  if (spool_type == 5) return platform::TryMake<CJobCtrlQcl3>();
  if (value1610 != nullptr && *value1610 >= 1) return platform::TryMake<CJobCtrlStacked>();
  return platform::TryMake<CJobCtrlNormal>();
}

}  // namespace vorn::core
