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

// The value (a d + b)^g, plus e for type 4, that the inverse of types 3 and
// 4 compares x with.
double BreakValue(const CMM_PARAM_CURVE& k) {
  double v = codec::CmmPow(k.a * k.d + k.b, k.g);
  if (k.functionType == 4) v += k.e;
  return v;
}

// Exponents in this range keep the powers of two different inputs apart
// by far more than the last bit of a double, so that rounding cannot put
// them out of order.
bool ModerateExponent(double g) { return g >= 1.0 / 256 && g <= 256; }
bool Finite(double v) { return std::isfinite(v); }
bool Moderate(double v) { return Finite(v) && std::fabs(v) <= 256; }

}  // namespace

double ParamCurveInput(int32_t value, int32_t bits) { return Clamp01(value / (std::ldexp(1.0, bits) - 1)); }

bool ParamCurveRises(const CMM_PARAM_CURVE& k, double* breakX) {
  *breakX = HUGE_VAL;
  if (k.functionType < 0 || k.functionType > 5) return true;  // 0 everywhere
  if (k.inverse == 0) {
    // a x + b in [0, 1] steps by at least a / 2^28 from one input to the next.
    const bool line = k.a >= 1.0 / 256 && k.a <= 256 && Moderate(k.b);
    switch (k.functionType) {
      case 0:
      case 5: return ModerateExponent(k.g);
      case 1: return line && ModerateExponent(k.g);
      case 2: *breakX = -k.b / k.a; return line && ModerateExponent(k.g) && Finite(k.c);
      case 3: *breakX = k.d; return line && ModerateExponent(k.g) && Finite(k.c) && k.c >= 0 && Finite(k.d);
      default:
        *breakX = k.d;
        return line && ModerateExponent(k.g) && Finite(k.c) && k.c >= 0 && Finite(k.d) && Finite(k.e) && Finite(k.f);
    }
  }
  // The inverse, with the replacements it makes: a g or a of 0 is 1.
  const double g = k.g == 0 ? 1 : k.g;
  const double a = k.a == 0 ? 1 : k.a;
  const bool root = ModerateExponent(1 / g);
  const bool scaled = Finite(a) && a > 0 && Finite(k.b);
  switch (k.functionType) {
    case 0:
    case 5: return root;
    case 1: return root && scaled;
    case 2: return root && scaled && Moderate(k.c);
    case 3: *breakX = BreakValue(k); return root && scaled && Finite(k.c) && k.c > 0;
    default:
      *breakX = BreakValue(k);
      return root && scaled && Finite(k.c) && k.c > 0 && Finite(k.f) && Moderate(k.e);
  }
}

int32_t EvaluateParamCurve(CMM_PARAM_CURVE* curves, int32_t channel, int32_t negative, CMM_VALUE_IO* io) {
  CMM_PARAM_CURVE& k = curves[channel];
  if (k.functionType < 0 || k.functionType > 5) {
    io->outValues[channel] = 0;
    return kCmmOk;
  }
  const double outMax = std::ldexp(1.0, io->outBits) - 1;
  const double x = ParamCurveInput(io->inValues[channel], io->inBits);
  const double breakValue = k.functionType == 3 || k.functionType == 4 ? BreakValue(k) : 0;
  double y = k.inverse == 0 ? Forward(k, negative, x) : Inverse(k, negative, x, breakValue);
  if (y > 1) y = 1;
  io->outValues[channel] = TruncateToI32(y * outMax + 0.5);
  return kCmmOk;
}

double MatrixStepScale(int32_t inBits, int32_t outBits) { return std::ldexp(1.0, outBits) / std::ldexp(1.0, inBits); }

int32_t ApplyMatrixStep(const int32_t* dims, const double* const* rows, CMM_VALUE_IO* io) {
  const double scale = MatrixStepScale(io->inBits, io->outBits);
  for (int32_t r = 0; r < dims[0]; ++r) io->outValues[r] = MatrixStepRow(scale, rows[r], dims[1], io->inValues);
  return kCmmOk;
}

}  // namespace vorn::colour
