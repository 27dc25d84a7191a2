// The CIE Lab companding functions of the colour engine. The profile
// reader's 8-bit conversions, the connection-space value conversions and the
// pixel kernels all call these, so that every layer agrees on them.
#ifndef VORN_HALFTONE_COLOUR_LAB_FUNCTIONS_H
#define VORN_HALFTONE_COLOUR_LAB_FUNCTIONS_H

namespace vorn::colour {

// t^(1/3) when t > 0.008856, else 7.787037037037037 t + 16/116.
double LabForwardF(double t);

// t^3 when t > 0.2068930344229638, else (t - 16/116) x 0.12841854934601665;
// a negative result becomes 0.
double LabInverseClampedF(double t);

// t^3 when t > 0.2068930344229638 (the cube root of 0.008856), else
// (t - 16/116) x 0.12841854934601665; not clamped.
double LabInverseF(double t);

// The D50 white of the connection space.
inline constexpr double kD50X = 0.9642;
inline constexpr double kD50Y = 1.0;
inline constexpr double kD50Z = 0.82491;

}  // namespace vorn::colour

#endif
