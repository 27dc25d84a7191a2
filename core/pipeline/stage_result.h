// How a failure leaves a stage or a module proxy.
//
// The host sees only the kind byte of a result (the exports drop layer and
// detail), so a code whose top byte is 0 would read as success there. Every
// failure that leaves a stage goes through StageFailure: the stage's layer
// bits are added, and a code without a kind (a module's small code, or layer
// bits alone) becomes VORN_ERR_INTERNAL with its bits kept as the detail.
#ifndef VORN_CORE_PIPELINE_STAGE_RESULT_H
#define VORN_CORE_PIPELINE_STAGE_RESULT_H

#include <cstdint>

#include "vorn_result.h"

namespace vorn::core {

// 0 stays 0; otherwise result | layer, with VORN_ERR_INTERNAL as the kind
// when result has none. layer 0 adds no layer bits.
constexpr uint32_t StageFailure(uint32_t result, uint32_t layer) {
  if (result == VORN_OK) return VORN_OK;
  if ((result & VORN_ERR_KIND_MASK) == 0) result |= VORN_ERR_INTERNAL;
  return result | layer;
}

}  // namespace vorn::core

#endif
