/*
 * Inverts the tone curve in one upward sweep, u never stepping back because the targets never
 * fall.
 */
#include "halftone/engine/curves.h"

#include <algorithm>

#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

int32_t BuildInverseCurve(uint32_t* curve, int32_t a, int32_t b) {
  if (curve == nullptr) return 1;
  const uint32_t limit = ToneTableValue(a, b, kToneScaleMax);
  int32_t u = 0;
  uint32_t value = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    // Targets above the curve's end value are capped to it, so those entries share one u.
    const uint32_t target = std::min(k * 256u, limit);
    while (value < target) {
      if (++u > kToneScaleMax) return 1;
      value = ToneTableValue(a, b, u);
    }
    curve[k] = static_cast<uint32_t>(u);
  }
  curve[256] = curve[255];
  return 0;
}

}  // namespace vorn::ht
