/*
 * Evaluates the Lab companding curve and its inverse, each a power branch joined to a straight
 * line near black.
 */
#include "halftone/colour/lab_functions.h"

#include "common/codec/cmm_system.h"

namespace vorn::colour {

namespace {
constexpr double kLabEpsilon = 0.008856;
constexpr double kLabSlope = 7.787037037037037;
constexpr double kLabOffset = 0.1379310344827586;  // 16 / 116
// The forward line at 0.008856 gives about 0.068962 + 0.137931 = 0.206893, so the inverse switches
// branches where the forward curve does.
constexpr double kLabInverseKnee = 0.2068930344229638;
constexpr double kLabInverseSlope = 0.12841854934601665;
}  // namespace

double LabForwardF(double t) {
  if (t > kLabEpsilon) return codec::CmmPow(t, 1.0 / 3.0);
  return kLabSlope * t + kLabOffset;
}

double LabInverseF(double t) {
  return t > kLabInverseKnee ? codec::CmmPow(t, 3.0) : (t - kLabOffset) * kLabInverseSlope;
}

double LabInverseClampedF(double t) {
  const double r = LabInverseF(t);
  return r < 0 ? 0.0 : r;
}

}  // namespace vorn::colour
