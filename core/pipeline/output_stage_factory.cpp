#include "core/pipeline/output_stage_factory.h"

#include "common/platform/try_make.h"
#include "core/pipeline/mapped_output_stage.h"
#include "core/pipeline/output_stage.h"
#include "core/pipeline/qcl3_output_stage.h"
#include "core/pipeline/weave_output_stage.h"

namespace vorn::core {

// Spool type 5 prints through the page-command stage, spool type 6 through
// the mapped stage (line records). Spool type 7 never has one.
// Every other type (0, 1, 2, 3 and anything else) gets the weave stage.
std::unique_ptr<COutputStage> CreateOutputStage(int32_t spoolType, int32_t /*count*/, const int32_t* /*values*/) {
  switch (spoolType) {
    case 5: return platform::TryMake<COutputStageQcl3>();
    case 6: return platform::TryMake<COutputStageMapped>();
    case 7: return nullptr;
    default: return platform::TryMake<COutputStageTravex>();
  }
}

}  // namespace vorn::core
