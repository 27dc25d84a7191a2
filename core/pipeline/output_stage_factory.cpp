#include "core/pipeline/output_stage_factory.h"

#include "core/pipeline/output_stage.h"

namespace vorn::core {

// Spool types 2, 3 and all but 5, 6 and 7 print through the weave output
// stage, 5 through the page-command stage and 6 through the mapped stage;
// none of them is part of this build yet, so every type gets no stage and
// the page processor reports it. Spool type 7 never has one.
COutputStage* CreateOutputStage(int32_t /*spoolType*/, int32_t /*count*/, const int32_t* /*values*/) {
  return nullptr;
}

}  // namespace vorn::core
