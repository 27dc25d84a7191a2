#include "halftone/colour/tables/param_curves.h"

#include <cmath>

#include "common/codec/cmm_system.h"

namespace vorn::colour {

namespace {

double Clamp01(double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); }

double Forward(const CMM_PARAM_CURVE& k, int32_t negative, double x) {
  const double t = Clamp01(k.a * x + k.b);
  switch (k.functionType) {
    case 0: return codec::CmmPow(x, k.g);
    case 1: return codec::CmmPow(t, k.g);
    case 2: return x < -k.b / k.a ? k.c : codec::CmmPow(t, k.g) + k.c;
    case 3: return x < k.d ? k.c * x : codec::CmmPow(t, k.g);
    case 4: return x < k.d ? k.c * x + k.f : codec::CmmPow(t, k.g) + k.e;
    default: return codec::CmmPow(x, negative == 1 ? k.typeFiveGamma : k.g);
  }
}

// breakValue is (a d + b)^g (+ e for type 4), taken before any replacement.
double Inverse(CMM_PARAM_CURVE& k, int32_t negative, double x, double breakValue) {
  if (k.functionType == 5 && negative == 1) {
    if (k.typeFiveGamma == 0) k.typeFiveGamma = 1;
    return codec::CmmPow(x, 1 / k.typeFiveGamma);
  }
  if (k.g == 0) k.g = 1;
  if (k.functionType >= 1 && k.functionType <= 4 && k.a == 0) k.a = 1;
  const double root = 1 / k.g;
  switch (k.functionType) {
    case 1: return (codec::CmmPow(x, root) - k.b) / k.a;
    case 2: return (codec::CmmPow(Clamp01(x - k.c), root) - k.b) / k.a;
    case 3: return x < breakValue ? x / k.c : (codec::CmmPow(x, root) - k.b) / k.a;
    case 4: return x < breakValue ? (x - k.f) / k.c : (codec::CmmPow(Clamp01(x - k.e), root) - k.b) / k.a;
    default: return codec::CmmPow(x, root);
  }
}

}  // namespace

int32_t EvaluateParamCurve(CMM_PARAM_CURVE* curves, int32_t channel, int32_t negative, CMM_VALUE_IO* io) {
  CMM_PARAM_CURVE& k = curves[channel];
  if (k.functionType < 0 || k.functionType > 5) {
    io->outValues[channel] = 0;
    return kCmmOk;
  }
  const double inMax = std::ldexp(1.0, io->inBits) - 1;
  const double outMax = std::ldexp(1.0, io->outBits) - 1;
  const double x = Clamp01(io->inValues[channel] / inMax);
  double breakValue = 0;
  if (k.functionType == 3 || k.functionType == 4) {
    breakValue = codec::CmmPow(k.a * k.d + k.b, k.g);
    if (k.functionType == 4) breakValue += k.e;
  }
  double y = k.inverse == 0 ? Forward(k, negative, x) : Inverse(k, negative, x, breakValue);
  if (y > 1) y = 1;
  io->outValues[channel] = TruncateToI32(y * outMax + 0.5);
  return kCmmOk;
}

int32_t ApplyMatrixStep(const int32_t* dims, const double* const* rows, CMM_VALUE_IO* io) {
  const double scale = std::ldexp(1.0, io->outBits) / std::ldexp(1.0, io->inBits);
  for (int32_t r = 0; r < dims[0]; ++r) {
    double sum = 0;
    for (int32_t c = 0; c < dims[1]; ++c) sum += io->inValues[c] * rows[r][c];
    io->outValues[r] = TruncateToI32(scale * sum + 0.5);
  }
  return kCmmOk;
}

}  // namespace vorn::colour
