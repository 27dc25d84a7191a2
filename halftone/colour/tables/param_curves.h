// Value functions of the matrix-and-curve profile steps: the parametric
// curves (the five ICC function types, forward or inverted, and a
// two-exponent type of our own) and the product of a value vector with a
// matrix.
#ifndef VORN_HALFTONE_COLOUR_TABLES_PARAM_CURVES_H
#define VORN_HALFTONE_COLOUR_TABLES_PARAM_CURVES_H

#include <cstdint>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// One channel's curve. functionType 0..4 are the ICC parametric types, 5
// applies typeFiveGamma to flagged (negative-side) values and is type 0
// otherwise; any other type gives 0.
struct CMM_PARAM_CURVE {
  int32_t functionType;
  double g, a, b, c, d, e, f;
  double typeFiveGamma;
  int32_t inverse;  // not 0: evaluate the inverse
};

// Evaluates curves[channel] at inValues[channel] (scaled from inBits to
// 0..1 and clamped) and writes outValues[channel] on outBits, the result
// capped at 1 but not floored. An inverse replaces a g (or typeFiveGamma) of
// exactly 0, and for types 1 to 4 an a of exactly 0, by 1 in the record. 0.
int32_t EvaluateParamCurve(CMM_PARAM_CURVE* curves, int32_t channel, int32_t negative, CMM_VALUE_IO* io);

// The x a curve is evaluated at for an input value on `bits`: the value
// over 2^bits - 1, clamped to 0..1.
double ParamCurveInput(int32_t value, int32_t bits);

// Whether the curve, evaluated at non-negative inputs, never falls on either
// side of its branch point: inputs whose x (ParamCurveInput) is below
// *breakX take one branch and the others the other; *breakX is +infinity
// for a curve of one branch, and NaN puts every input on the second. Holds
// for rising parameters (positive slopes and scales, exponents within 1/256
// and 256, moderate offsets), for which neither the rounding of each step
// nor the last-bit error of the power can put two inputs out of order.
// false otherwise: the curve may still rise.
bool ParamCurveRises(const CMM_PARAM_CURVE& curve, double* breakX);

// out[r] = 2^outBits / 2^inBits x sum over c of in[c] m[r][c], rounded, for
// the dims {rows, cols} and the rows of doubles. 0.
int32_t ApplyMatrixStep(const int32_t* dims, const double* const* rows, CMM_VALUE_IO* io);
// The factor ApplyMatrixStep scales its sums by, and one row of its result
// for that factor.
double MatrixStepScale(int32_t inBits, int32_t outBits);
inline int32_t MatrixStepRow(double scale, const double* row, int32_t columns, const int32_t* in) {
  double sum = 0;
  for (int32_t c = 0; c < columns; ++c) sum += in[c] * row[c];
  return TruncateToI32(scale * sum + 0.5);
}

}  // namespace vorn::colour

#endif
