// Which output stage a spool type gets.
#ifndef VORN_CORE_PIPELINE_OUTPUT_STAGE_FACTORY_H
#define VORN_CORE_PIPELINE_OUTPUT_STAGE_FACTORY_H

#include <cstdint>
#include <memory>

namespace vorn::core {

class COutputStage;

// The output stage for a spool type; count and values are those of parameter
// 303 (the allowed spool types), which do not change the choice. NULL for
// spool type 7, which has no output stage, when memory runs out, and for a
// spool type whose output stage this build does not have.
std::unique_ptr<COutputStage> CreateOutputStage(int32_t spoolType, int32_t count, const int32_t* values);

}  // namespace vorn::core

#endif
