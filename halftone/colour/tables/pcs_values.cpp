/*
 * Converts one colour value at a time between integer XYZ, Lab and grey encodings, and applies
 * channel scaling and black point compensation. Values pass through CMM_VALUE_IO, whose inBits and
 * outBits set the scales for most conversions; mode 2 selects the Lab encoding whose full range is
 * 256/257 of the other. CompensateBlackPoint does its work in XYZ and, for Lab, wraps it in
 * LabToXyzValues and XyzToLabValues. No state is kept between calls.
 */
#include "halftone/colour/tables/pcs_values.h"

#include <cmath>

#include "halftone/colour/lab_functions.h"

namespace vorn::colour {

namespace {

constexpr int32_t kLabVersion2 = 2;

double Lab2Factor(int32_t mode) { return mode == kLabVersion2 ? 256.0 / 257.0 : 1.0; }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The numerator is taken over the denominator less 1, so 13107/65536 reads as 13107/65535 = 0.2. A
// denominator of 1 would divide by zero and counts as level 0.
double BlackLevel(const CMM_BLACK_POINT& point) {
  if (point.Y.denominator == 1) return 0.0;
  return static_cast<double>(point.Y.numerator) / (static_cast<double>(point.Y.denominator) - 1.0);
}

}  // namespace

// Full scale is 65535 moved to the width, not 2^bits - 1: 28 bits give 65535 x 4096 = 268431360.
// Widths outside 16..32 cannot use the integer shift and go through ldexp, so 8 bits give about
// 255.996.
double CmmFullScale(int32_t bits) {
  const int32_t shift = bits - 16;
  if (shift < 0 || shift > 16) return std::ldexp(65535.0, shift);
  return static_cast<double>(uint32_t{0xFFFF} << shift);
}

int32_t XyzToLabValues(CMM_VALUE_IO* io, int32_t mode) {
  const double sin = CmmFullScale(io->inBits);
  const double sout = CmmFullScale(io->outBits);
  const double fx = LabForwardF(io->inValues[0] / (sin * kD50X));
  const double fy = LabForwardF(io->inValues[1] / sin);
  const double fz = LabForwardF(io->inValues[2] / (sin * kD50Z));
  const double L = 116 * fy - 16;
  const double ab[2] = {500 * (fx - fy), 200 * (fy - fz)};
  int32_t r[3];
  r[0] = L < 0 ? 0 : (L > 100 ? TruncateToI32(sout) : TruncateToI32(L * sout / 100));
  for (int k = 0; k < 2; ++k) {
    const double v = ab[k];
    // Maps -128..127 onto the full scale. On 16 bits a neutral 0 becomes 128 x 257 = 32896, which
    // the version-2 factor below turns into 32768.
    r[k + 1] = v < -128 ? 0 : (v > 127 ? TruncateToI32(sout) : TruncateToI32((v + 128) * sout / 255 + 0.5));
  }
  for (int k = 0; k < 3; ++k) {
    io->outValues[k] = mode == kLabVersion2 ? TruncateToI32(r[k] * 256.0 / 257.0 + 0.5) : r[k];
  }
  return kCmmOk;
}

int32_t LabToXyzValues(CMM_VALUE_IO* io, int32_t mode, int32_t clamp) {
  const double lmax = std::ldexp(1.0, io->inBits - 16) * (mode == kLabVersion2 ? 65280.0 : 65535.0);
  const double sout = CmmFullScale(io->outBits);
  const int32_t limit = TruncateToI32(2 * sout);
  double L = 100.0 * io->inValues[0] / lmax;
  // Version 2 puts L* 100 at 65280 on 16 bits, so codes above that would exceed 100 without this
  // cap.
  if (L > 100) L = 100;
  const double a = 255.0 * io->inValues[1] / lmax - 128;
  const double b = 255.0 * io->inValues[2] / lmax - 128;
  const double fy = (L + 16) / 116;
  const double fx = fy + a / 500;
  const double fz = fy - b / 200;
  int32_t xyz[3] = {TruncateToI32(LabInverseF(fx) * kD50X * sout + 0.5), TruncateToI32(LabInverseF(fy) * sout + 0.5),
                    TruncateToI32(LabInverseF(fz) * kD50Z * sout + 0.5)};
  // Without clamp, out-of-range Lab input can leave negative values here. The inputs have all been
  // read by now, so inValues and outValues may be the same array.
  for (int k = 0; k < 3; ++k) io->outValues[k] = clamp == 1 ? Clamp(xyz[k], 0, limit) : xyz[k];
  return kCmmOk;
}

int32_t GreyToXyzValues(CMM_VALUE_IO* io) {
  const int32_t g = io->inValues[0];
  io->outValues[0] = TruncateToI32(g * kD50X) >> 1;
  io->outValues[1] = g >> 1;
  io->outValues[2] = TruncateToI32(g * kD50Z) >> 1;
  return kCmmOk;
}

// The grey curve of a Lab profile gives L* over the full scale (1.0 is
// L* 100, whatever the version); the version-2 encoding puts L* 100 at
// 256/257 of it. LabToGreyValue undoes exactly this, so that grey, Lab,
// grey is the identity.
int32_t GreyToLabValues(CMM_VALUE_IO* io, int32_t mode) {
  double neutral = std::ldexp(1.0, io->outBits) * 128 / 255;
  if (mode == kLabVersion2) neutral = neutral * 256 / 257;
  const double L = std::ldexp(static_cast<double>(io->inValues[0]), io->outBits - io->inBits) * Lab2Factor(mode);
  io->outValues[0] = mode == kLabVersion2 ? TruncateToI32(L + 0.5) : TruncateToI32(L);
  io->outValues[1] = io->outValues[2] = TruncateToI32(neutral + 0.5);
  return kCmmOk;
}

int32_t XyzToGreyValue(CMM_VALUE_IO* io) {
  // Undoes the halving of GreyToXyzValues except for the bit lost there: 65535 goes to 32767 and
  // returns as 65534. Doubling in 64 bits lets large values saturate instead of overflowing.
  io->outValues[0] = SaturateToI32(int64_t{io->outValues[1]} * 2);
  return kCmmOk;
}

int32_t LabToGreyValue(CMM_VALUE_IO* io, int32_t mode) {
  const double g = std::ldexp(static_cast<double>(io->inValues[0]), io->outBits - io->inBits) / Lab2Factor(mode);
  // Rounding is what closes the version-2 round trip: grey 1000 is stored as 996, which comes back
  // as 999.89 and would truncate to 999.
  io->outValues[0] = mode == kLabVersion2 ? TruncateToI32(g + 0.5) : TruncateToI32(g);
  return kCmmOk;
}

int32_t ScaleChannels(const CMM_RATIONAL* factors, CMM_VALUE_IO* io) {
  for (int k = 0; k < 3; ++k) io->outValues[k] = ScaleValue(ScaleFactor(factors[k]), io->inValues[k]);
  return kCmmOk;
}

int32_t CompensateBlackPoint(const CMM_BLACK_POINT_STEP* data, uint32_t space, CMM_VALUE_IO* io, int32_t mode) {
  for (int k = 0; k < 3; ++k) io->outValues[k] = io->inValues[k];
  const double sin = CmmFullScale(io->inBits);
  const double sout = CmmFullScale(io->outBits);
  double v[3];
  if (space == kSpaceLab) {
    LabToXyzValues(io, mode, 1);
    for (int k = 0; k < 3; ++k) v[k] = io->outValues[k] / sout;
  } else {
    for (int k = 0; k < 3; ++k) v[k] = io->inValues[k] / sin;
  }
  const double r1 = BlackLevel(data->source);
  const double r2 = BlackLevel(data->destination);
  // A source level of exactly 1 leaves no range to stretch and would divide by zero, so the scale
  // stays 1.
  const double s = 1 - r1 == 0 ? 1.0 : (1 - r2) / (1 - r1);
  const double white[3] = {kD50X, kD50Y, kD50Z};
  for (int k = 0; k < 3; ++k) {
    // Keeps white fixed and moves the source black level to the destination's. With r1 = 0.1 and
    // r2 = 0, s is 1.111 and a Y of 0.1 becomes 0; anything darker goes negative, hence the floor
    // below.
    const int32_t r = TruncateToI32((v[k] * s + white[k] * (1 - s)) * sout + 0.5);
    io->outValues[k] = r < 0 ? 0 : r;
  }
  if (space == kSpaceLab) {
    // Converts in place at the output width, which works because XyzToLabValues reads its three
    // inputs before it writes.
    CMM_VALUE_IO back{io->outBits, io->outBits, io->outValues, io->outValues};
    XyzToLabValues(&back, mode);
  }
  return kCmmOk;
}

}  // namespace vorn::colour
