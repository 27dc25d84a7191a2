/*
 * Puts an extra-ink record into its unset state: value initialisation gives each member its
 * default first, then -1 or 0 is written to the settings and NULL to both table pointers. A NULL
 * record is ignored.
 */
#include "halftone/ruk/extra_ink_params.h"

namespace vorn::ht {

void InitExtraInkParams(EXTRA_INK_PARAMS* params) {
  if (params == nullptr) return;
  *params = EXTRA_INK_PARAMS{};
  params->output = -1;
  params->flags = 0;
  params->extraInkIndex = -1;
  for (int i = 0; i < kExtraInkSlots; ++i) {
    params->reduction_rate[i] = -1;
    params->reduction_w_min[i] = -1;
  }
  params->w_max = -1;
  params->w_min = -1;
  params->maxExtra = 0;
  params->minExtra = 0;
  params->rate = -1;
  for (int i = 0; i < 4; ++i) {
    params->target_color[i] = -1;
    params->range_color[i] = -1;
  }
  params->rangeMax = -1;
  params->colorReductionTable = nullptr;
  params->whiteReductionTable = nullptr;
}

}  // namespace vorn::ht
