// Conversions of value vectors between the connection spaces (XYZ, the two
// Lab encodings, grey) and the value functions of the scale and black-point
// steps. A connection-space value of b bits (b >= 16) has the full scale
// S(b) = 0xFFFF << (b - 16); the chain carries device and Lab values at 28
// bits and XYZ at 27, the D50 white at (0.9642, 1.0, 0.82491) S. The mode is
// the Lab encoding: 2 the version-2 encoding (256/257 of the version-4
// values), any other value version 4. Every function returns 0.
#ifndef VORN_HALFTONE_COLOUR_TABLES_PCS_VALUES_H
#define VORN_HALFTONE_COLOUR_TABLES_PCS_VALUES_H

#include <cstdint>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// The spaces of a chain's values.
inline constexpr uint32_t kSpaceGrey = 0;
inline constexpr uint32_t kSpaceRgb = 1;
inline constexpr uint32_t kSpaceLab = 2;
inline constexpr uint32_t kSpaceXyz = 3;
inline constexpr uint32_t kSpaceCmyk = 4;
inline constexpr uint32_t kSpaceNone = 5;

// A black point of a black-point step: four values over their point counts;
// the compensation reads the luminance as the level Y.numerator /
// (Y.denominator - 1) of white (0 for a count of 1).
struct CMM_BLACK_POINT {
  CMM_RATIONAL L;
  CMM_RATIONAL X;
  CMM_RATIONAL Y;
  CMM_RATIONAL Z;
};
struct CMM_BLACK_POINT_STEP {
  CMM_BLACK_POINT source;
  CMM_BLACK_POINT destination;
};

// The full scale S(bits).
double CmmFullScale(int32_t bits);

// Lab from XYZ; reads all three inputs before writing, so out may be in.
int32_t XyzToLabValues(CMM_VALUE_IO* io, int32_t mode);
// XYZ from Lab; clamp 1 limits each component to 0..2 S(outBits).
int32_t LabToXyzValues(CMM_VALUE_IO* io, int32_t mode, int32_t clamp);
// The D50-neutral XYZ (27-bit scale) of a grey value (28-bit scale).
int32_t GreyToXyzValues(CMM_VALUE_IO* io);
// L from the grey value (full scale L* 100, in the encoding of mode), a and
// b neutral for 2^outBits.
int32_t GreyToLabValues(CMM_VALUE_IO* io, int32_t mode);
// In place on outValues: value 0 = value 1 x 2.
int32_t XyzToGreyValue(CMM_VALUE_IO* io);
// The grey value of a Lab L: the inverse of GreyToLabValues.
int32_t LabToGreyValue(CMM_VALUE_IO* io, int32_t mode);
// Output i = numerator_i / denominator_i x input i.
int32_t ScaleChannels(const CMM_RATIONAL* factors, CMM_VALUE_IO* io);
// The factor of one channel there, and its output for an input value.
inline double ScaleFactor(const CMM_RATIONAL& r) { return static_cast<double>(r.numerator) / r.denominator; }
inline int32_t ScaleValue(double factor, int32_t in) { return TruncateToI32(factor * in); }
// Moves the three values linearly towards the D50 white so that the source
// black level maps to the destination one; space 2 (Lab) works through XYZ.
int32_t CompensateBlackPoint(const CMM_BLACK_POINT_STEP* data, uint32_t space, CMM_VALUE_IO* io, int32_t mode);

}  // namespace vorn::colour

#endif
