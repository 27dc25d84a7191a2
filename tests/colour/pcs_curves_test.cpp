// Connection-space conversions, parametric curves and colorant matrices:
// values worked out by hand (D50 white, black, mid grey, the curve types, the
// inverse of known matrices), the out-of-range numbers that must saturate,
// and comparisons with an independent implementation (Little CMS 2) and with
// double-precision inverses of the packaged profiles' colorants.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "halftone/colour/lab_functions.h"
#include "halftone/colour/tables/colorant_matrix.h"
#include "halftone/colour/tables/param_curves.h"
#include "halftone/colour/tables/pcs_values.h"
#include "tests/colour/icc_test_support.h"

namespace vorn::colour {
namespace {

constexpr int32_t S27 = 0x07FFF800;
constexpr int32_t S28 = 0x0FFFF000;
constexpr int32_t kNeutral28 = 134742016;  // 128 x S28 / 255 = 0x8080 << 12

struct Triple {
  int32_t v[3];
};

Triple Convert(int32_t (*f)(CMM_VALUE_IO*, int32_t), Triple in, int inBits, int outBits, int32_t mode) {
  Triple out{{-1, -1, -1}};
  CMM_VALUE_IO io{inBits, outBits, in.v, out.v};
  EXPECT_EQ(f(&io, mode), kCmmOk);
  return out;
}

Triple LabToXyz(Triple in, int inBits, int outBits, int32_t mode, int32_t clamp) {
  Triple out{{-1, -1, -1}};
  CMM_VALUE_IO io{inBits, outBits, in.v, out.v};
  EXPECT_EQ(LabToXyzValues(&io, mode, clamp), kCmmOk);
  return out;
}

void ExpectTriple(const Triple& t, int32_t a, int32_t b, int32_t c, const char* what) {
  EXPECT_EQ(t.v[0], a) << what;
  EXPECT_EQ(t.v[1], b) << what;
  EXPECT_EQ(t.v[2], c) << what;
}

// ---- Connection-space conversions -------------------------------------------------

TEST(PcsValues, LabInverseFunctionIsNotClamped) {
  EXPECT_EQ(LabInverseF(16.0 / 116), (16.0 / 116 - 0.1379310344827586) * 0.12841854934601665);
  EXPECT_LT(LabInverseF(0.0), 0.0);
  EXPECT_EQ(LabInverseClampedF(0.0), 0.0);
  EXPECT_EQ(LabInverseF(0.5), 0.125);
  EXPECT_EQ(LabForwardF(0.125), 0.5);
}

TEST(PcsValues, BlackWhiteAndGreyBetweenXyzAndLab) {
  // Black: L just below 0 becomes 0; a = b = 128 x 65535 / 255 + 0.5 =
  // 0x8080, or 0x8000 in the version-2 encoding.
  ExpectTriple(Convert(XyzToLabValues, {{0, 0, 0}}, 16, 16, 4), 0, 0x8080, 0x8080, "black v4");
  ExpectTriple(Convert(XyzToLabValues, {{0, 0, 0}}, 16, 16, 2), 0, 0x8000, 0x8000, "black v2");
  ExpectTriple(Convert(XyzToLabValues, {{0, 0, 0}}, 27, 28, 4), 0, kNeutral28, kNeutral28, "black 28");
  // The D50 white at 27 bits: L = 100 gives S28, a and b a hair off 0.
  const Triple white{{static_cast<int32_t>(0.9642 * S27 + 0.5), S27, static_cast<int32_t>(0.82491 * S27 + 0.5)}};
  ExpectTriple(Convert(XyzToLabValues, white, 27, 28, 4), S28, kNeutral28, kNeutral28, "white");
  // Far above the white: L and a at full scale, b at 0 (below -128).
  ExpectTriple(Convert(XyzToLabValues, {{8 * S27, 8 * S27 / 8, 0}}, 27, 16, 4), 65535, 65535, 65535, "above white");
  // Mid grey L = 50, a = b = 0 at 28 bits: Y = (66 / 116)^3 = 0.18418651851,
  // X = Y 0.9642, Z = Y 0.82491, each x S27 rounded.
  ExpectTriple(LabToXyz({{S28 / 2, kNeutral28, kNeutral28}}, 28, 27, 4, 0), 23835717, 24720719, 20392368, "mid grey");
  // The version-2 encoding: L = 100 at 65280 x 2^12.
  ExpectTriple(LabToXyz({{65280 << 12, 0x8000 << 12, 0x8000 << 12}}, 28, 27, 2, 1),
               static_cast<int32_t>(0.9642 * S27 + 0.5), S27, static_cast<int32_t>(0.82491 * S27 + 0.5), "v2 white");
}

TEST(PcsValues, LabToXyzLimits) {
  // L above 100 counts as 100.
  const Triple white = LabToXyz({{S28, kNeutral28, kNeutral28}}, 28, 27, 4, 0);
  EXPECT_EQ(LabToXyz({{S28 + 5000000, kNeutral28, kNeutral28}}, 28, 27, 4, 0).v[1], white.v[1]);
  // Negative L is not clamped: below black without clamp, 0 with clamp 1.
  EXPECT_LT(LabToXyz({{-S28 / 10, kNeutral28, kNeutral28}}, 28, 27, 4, 0).v[1], 0);
  EXPECT_EQ(LabToXyz({{-S28 / 10, kNeutral28, kNeutral28}}, 28, 27, 4, 1).v[1], 0);
  // b = -128 pushes Z past twice the white (1.64^3 x 0.82491); clamp 1
  // stops at 2 S27, other clamp values do not.
  EXPECT_GT(LabToXyz({{S28, kNeutral28, 0}}, 28, 27, 4, 0).v[2], 2 * S27);
  EXPECT_EQ(LabToXyz({{S28, kNeutral28, 0}}, 28, 27, 4, 1).v[2], 2 * S27);
  EXPECT_EQ(LabToXyz({{S28, kNeutral28, 0}}, 28, 27, 4, 2).v[2], LabToXyz({{S28, kNeutral28, 0}}, 28, 27, 4, 0).v[2]);
}

TEST(PcsValues, GreyFunctions) {
  int32_t in[3] = {S28, 0, 0};
  int32_t out[3] = {};
  CMM_VALUE_IO io{28, 27, in, out};
  GreyToXyzValues(&io);
  // (0.9642 S28 truncated) >> 1, S28 >> 1, (0.82491 S28 truncated) >> 1.
  EXPECT_EQ(out[0], 129410758);
  EXPECT_EQ(out[1], S27);
  EXPECT_EQ(out[2], 110715856);

  CMM_VALUE_IO lab{28, 28, in, out};
  GreyToLabValues(&lab, 4);  // 2^28 x 128 / 255 + 0.5, not from S28
  ExpectTriple({{out[0], out[1], out[2]}}, S28, 134744072, 134744072, "grey Lab v4");
  GreyToLabValues(&lab, 2);
  EXPECT_EQ(out[1], 134219776);
  CMM_VALUE_IO lab16{16, 16, in, out};
  GreyToLabValues(&lab16, 4);
  EXPECT_EQ(out[1], 32897);

  int32_t xyz[3] = {7, 1000, 9};
  CMM_VALUE_IO inPlace{27, 28, xyz, xyz};
  XyzToGreyValue(&inPlace);
  EXPECT_EQ(xyz[0], 2000);
  int32_t huge[3] = {0, 0x7FFFFFF0, 0};
  CMM_VALUE_IO saturating{27, 28, huge, huge};
  XyzToGreyValue(&saturating);
  EXPECT_EQ(huge[0], std::numeric_limits<int32_t>::max());

}

// A grey curve into Lab gives L* (full scale L* 100); the version-2
// encoding puts L* 100 at 65280 of 65535. Lab back to grey undoes it, so
// that grey, Lab, grey returns the grey value (within one unit of the
// 28-bit scale, where 257 values share 256 version-2 codes).
TEST(PcsValues, GreyAndLabAreInverse) {
  // 62708 in 16 bits is L* 95.69 in both encodings: 62708 / 65535 and
  // 62464 / 65280 (62708 x 256 / 257 = 62464 exactly).
  const struct {
    int32_t bits, grey, mode, L;
  } cases[] = {{16, 62708, 4, 62708},         {16, 62708, 2, 62464},         {28, 62708 << 12, 2, 255852544},
               {28, S28, 2, 267386880},        {28, S28, 4, S28},             {28, 0, 2, 0},
               {28, 1 << 27, 4, 1 << 27},      {28, 128, 2, 128}};
  for (const auto& c : cases) {
    int32_t v[3] = {c.grey, 0, 0};
    CMM_VALUE_IO io{c.bits, c.bits, v, v};
    GreyToLabValues(&io, c.mode);
    EXPECT_EQ(v[0], c.L) << c.grey << " mode " << c.mode;
    LabToGreyValue(&io, c.mode);
    EXPECT_NEAR(v[0], c.grey, c.bits == 16 ? 0 : 1) << c.grey << " mode " << c.mode;
  }
  // Every 16-bit code of the curve comes back at 28 bits.
  for (const int32_t mode : {2, 4}) {
    for (int32_t g = 0; g <= 65535; ++g) {
      int32_t v[3] = {g << 12, 0, 0};
      CMM_VALUE_IO io{28, 28, v, v};
      GreyToLabValues(&io, mode);
      LabToGreyValue(&io, mode);
      ASSERT_EQ((v[0] + 0x800) >> 12, g) << "mode " << mode;
    }
  }
}

TEST(PcsValues, ScaleChannelsTruncatesAndSaturates) {
  const CMM_RATIONAL factors[3] = {{1, 2}, {3, 1}, {-1, 4}};
  int32_t in[3] = {1000, 1000, 1001};
  int32_t out[3] = {};
  CMM_VALUE_IO io{28, 28, in, out};
  ScaleChannels(factors, &io);
  ExpectTriple({{out[0], out[1], out[2]}}, 500, 3000, -250, "scaled");
  // A zero denominator (not checked) must not be undefined: +inf, -inf, NaN.
  const CMM_RATIONAL zero[3] = {{1, 0}, {-1, 0}, {0, 0}};
  ScaleChannels(zero, &io);
  ExpectTriple({{out[0], out[1], out[2]}}, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
               0, "zero denominators");
}

CMM_BLACK_POINT Level(int32_t p, int32_t n) { return {{0, 1}, {0, 1}, {p, n}, {0, 1}}; }

TEST(PcsValues, CompensateBlackPoint) {
  // Source level 0, destination 1 / (3 - 1) = 0.5: s = 0.5; black moves to
  // half the white, (0.4821, 0.5, 0.412455) S27 rounded.
  const CMM_BLACK_POINT_STEP half{Level(0, 65536), Level(1, 3)};
  int32_t in[3] = {0, 0, 0};
  int32_t out[3] = {};
  CMM_VALUE_IO io{27, 27, in, out};
  CompensateBlackPoint(&half, 3, &io, 4);
  ExpectTriple({{out[0], out[1], out[2]}}, 64705379, 67107840, 55357928, "XYZ black");
  // Equal levels, and a source level of 1 (s = 1): values pass through.
  const CMM_BLACK_POINT_STEP equal{Level(1, 3), Level(1, 3)};
  const CMM_BLACK_POINT_STEP one{Level(2, 3), Level(1, 3)};
  for (const CMM_BLACK_POINT_STEP* step : {&equal, &one}) {
    int32_t v[3] = {1000, 2000, 3000};
    CMM_VALUE_IO pass{27, 27, v, out};
    CompensateBlackPoint(step, 3, &pass, 4);
    ExpectTriple({{out[0], out[1], out[2]}}, 1000, 2000, 3000, "pass through");
  }
  // A count of 1 is level 0.
  const CMM_BLACK_POINT_STEP countOne{Level(5, 1), Level(1, 3)};
  CompensateBlackPoint(&countOne, 3, &io, 4);
  EXPECT_EQ(out[1], 67107840);
  // In Lab: black through XYZ to Y = 0.5 and back: L = 116 x 0.5^(1/3) - 16.
  int32_t lab[3] = {0, kNeutral28, kNeutral28};
  CMM_VALUE_IO labIo{28, 28, lab, out};
  CompensateBlackPoint(&half, 2, &labIo, 4);
  EXPECT_EQ(out[0], 204193751);
  EXPECT_NEAR(out[1], kNeutral28, 1);
  EXPECT_NEAR(out[2], kNeutral28, 1);
}

// ---- Against an independent implementation ---------------------------------------

TEST(PcsValuesOracle, XyzToLabAndBackAgreeAtSixteenBits) {
  const cmsCIEXYZ white = *cmsD50_XYZ();
  std::mt19937 rng(2765);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int worstLab = 0;
  double worstXyz = 0;
  for (int trial = 0; trial < 1000000; ++trial) {
    const double rel[3] = {unit(rng) * kD50X, unit(rng), unit(rng) * kD50Z};
    Triple xyz;
    for (int k = 0; k < 3; ++k) xyz.v[k] = static_cast<int32_t>(rel[k] * S27);
    const Triple lab = Convert(XyzToLabValues, xyz, 27, 28, 4);
    cmsCIEXYZ x{xyz.v[0] / double(S27), xyz.v[1] / double(S27), xyz.v[2] / double(S27)};
    cmsCIELab l;
    cmsXYZ2Lab(&white, &l, &x);
    cmsUInt16Number enc[3];
    cmsFloat2LabEncoded(enc, &l);
    for (int k = 0; k < 3; ++k) {
      worstLab = std::max(worstLab, static_cast<int>(std::lround(std::fabs(lab.v[k] / 4096.0 - enc[k]) - 0.5)));
    }
    // Back: the other implementation decodes the same 28-bit Lab.
    const Triple back = LabToXyz(lab, 28, 27, 4, 0);
    cmsCIELab decoded{100.0 * lab.v[0] / S28, 255.0 * lab.v[1] / S28 - 128, 255.0 * lab.v[2] / S28 - 128};
    cmsCIEXYZ y;
    cmsLab2XYZ(&white, &y, &decoded);
    const double ref[3] = {y.X, y.Y, y.Z};
    for (int k = 0; k < 3; ++k) worstXyz = std::max(worstXyz, std::fabs(back.v[k] / double(S27) - ref[k]) * 65535);
  }
  EXPECT_LE(worstLab, 1);
  EXPECT_LE(worstXyz, 1.0);
}

// ---- Parametric curves ------------------------------------------------------------

CMM_PARAM_CURVE Curve(int32_t type, std::array<double, 7> p, int32_t inverse = 0, double typeFive = 0) {
  return {type, p[0], p[1], p[2], p[3], p[4], p[5], p[6], typeFive, inverse};
}

int32_t Eval(CMM_PARAM_CURVE* c, int32_t in, int32_t negative = 0, int inBits = 16, int outBits = 16) {
  int32_t v[2] = {0, in};
  int32_t out[2] = {-99, -99};
  CMM_VALUE_IO io{inBits, outBits, v, out};
  EXPECT_EQ(EvaluateParamCurve(c - 1, 1, negative, &io), kCmmOk);
  return out[1];
}

TEST(ParamCurves, HandValues) {
  struct Case {
    const char* what;
    CMM_PARAM_CURVE curve;
    int32_t in;
    int32_t negative;
    int32_t out;
  };
  const Case cases[] = {
      {"type 0, g = 1: identity", Curve(0, {1}), 12345, 0, 12345},
      {"type 0, g = 2 at a half", Curve(0, {2}), 32768, 0, 16384},  // (32768 / 65535)^2 x 65535 + 0.5
      {"type 0 clamps the input", Curve(0, {1}), 70000, 0, 65535},
      {"type 1 below -b/a: T = 0", Curve(1, {2, 1, -0.5}), 16384, 0, 0},
      {"type 1 above", Curve(1, {1, 2, -0.5}), 65535, 0, 65535},  // T = 1.5 clamped to 1
      {"type 2 below -b/a gives c", Curve(2, {1, 1, -0.5, 0.25}), 100, 0, 16384},
      {"type 3 linear part", Curve(3, {2, 1, 0, 0.5, 0.25}), 13107, 0, 6554},   // 0.5 x 0.2 = 0.1
      {"type 3 power part", Curve(3, {2, 1, 0, 0.5, 0.25}), 32768, 0, 16384},
      {"type 4 linear part", Curve(4, {2, 1, 0, 0.5, 0.25, 0.1, 0.2}), 13107, 0, 19661},  // 0.1 + 0.2
      {"type 4 power part capped at 1", Curve(4, {2, 1, 0, 0.5, 0.25, 0.9, 0}), 65535, 0, 65535},
      {"type 5, flagged: own exponent", Curve(5, {1}, 0, 2), 32768, 1, 16384},
      {"type 5, not flagged: type 0", Curve(5, {1}, 0, 2), 32768, 0, 32768},
      {"unknown type", Curve(6, {1}), 32768, 0, 0},
      {"type 0 inverse", Curve(0, {2}, 1), 16384, 0, 32768},  // sqrt(16384 / 65535) x 65535 = 32768.0
      {"type 1 inverse, not floored", Curve(1, {1, 1, 0.5}, 1), 0, 0, -32767},  // (0 - 0.5) x 65535 + 0.5
      {"type 2 inverse", Curve(2, {1, 2, 0, 0.5}, 1), 52428, 0, 9830},  // (0.8 - 0.5) / 2 = 0.15
      {"type 3 inverse below the break", Curve(3, {2, 1, 0, 0.5, 0.5}, 1), 13107, 0, 26214},  // 0.2 / 0.5
      {"type 3 inverse at the break", Curve(3, {2, 1, 0, 0.5, 0.5}, 1), 16384, 0, 32768},   // P = 0.25
      {"type 4 inverse below the break", Curve(4, {1, 1, 0, 2, 0.5, 0.2, 0.1}, 1), 13107, 0, 3277},  // 0.05
      {"type 4 inverse above", Curve(4, {1, 1, 0, 2, 0.5, 0.2, 0.1}, 1), 52428, 0, 39321},  // 0.8 - 0.2
      {"type 5 inverse flagged", Curve(5, {1}, 1, 2), 16384, 1, 32768},
  };
  for (Case c : cases) EXPECT_EQ(Eval(&c.curve, c.in, c.negative), c.out) << c.what;
}

TEST(ParamCurves, InverseReplacesZeroExponentAndSlopeInTheRecord) {
  CMM_PARAM_CURVE c = Curve(1, {0, 0, 0.25}, 1);
  EXPECT_EQ(Eval(&c, 52428), 36044);  // (0.8 - 0.25) / 1, linear
  EXPECT_EQ(c.g, 1.0);
  EXPECT_EQ(c.a, 1.0);
  CMM_PARAM_CURVE zero = Curve(0, {0}, 1);
  EXPECT_EQ(Eval(&zero, 1000), 1000);
  EXPECT_EQ(zero.g, 1.0);
  CMM_PARAM_CURVE five = Curve(5, {2}, 1, 0);
  EXPECT_EQ(Eval(&five, 1000, 1), 1000);
  EXPECT_EQ(five.typeFiveGamma, 1.0);
  EXPECT_EQ(five.g, 2.0);
  // Forward evaluation changes nothing.
  CMM_PARAM_CURVE forward = Curve(1, {0, 0, 0.25});
  Eval(&forward, 1000);
  EXPECT_EQ(forward.g, 0.0);
  EXPECT_EQ(forward.a, 0.0);
}

TEST(ParamCurves, DegenerateParametersSaturateInsteadOfOverflowing) {
  // c = 0 in an inverse linear part divides by zero: +inf caps at 1; a NaN
  // (0 / 0) gives 0; a huge negative value stops at the limit.
  CMM_PARAM_CURVE c = Curve(3, {2, 1, 0, 0, 0.5}, 1);
  EXPECT_EQ(Eval(&c, 1000), 65535);
  EXPECT_EQ(Eval(&c, 0), 0);
  CMM_PARAM_CURVE steep = Curve(1, {1, 1e-30, 0.5}, 1);
  EXPECT_EQ(Eval(&steep, 0), std::numeric_limits<int32_t>::min());
}

struct LcmsCurve {
  LcmsCurve(int32_t type, const double* p) : curve(cmsBuildParametricToneCurve(nullptr, type, p)) {}
  ~LcmsCurve() { cmsFreeToneCurve(curve); }
  cmsToneCurve* curve;
};

TEST(ParamCurvesOracle, EveryTypeForwardAndInverseAtEverySixteenBitInput) {
  // Curves whose pieces meet at the break (sRGB as type 3).
  struct Params {
    int32_t type;
    std::array<double, 7> p;
  };
  const double srgbA = 1 / 1.055, srgbB = 0.055 / 1.055;
  const Params curves[] = {
      {0, {2.2}},
      {1, {2.4, 1.1, -0.1}},
      {2, {2.2, 1.2, -0.2, 0.05}},
      {3, {2.4, srgbA, srgbB, 1 / 12.92, 0.04045}},
      {4, {2.0, 0.95, 0.05, 0.31025, 0.1, 0.02, 0.01}},
  };
  for (const Params& params : curves) {
    for (int32_t inverse : {0, 1}) {
      const int32_t otherType = (params.type + 1) * (inverse ? -1 : 1);
      LcmsCurve other(otherType, params.p.data());
      ASSERT_NE(other.curve, nullptr);
      int worst = 0;
      for (int32_t x = 0; x <= 65535; ++x) {
        CMM_PARAM_CURVE c = Curve(params.type, params.p, inverse);
        const int32_t ours = std::clamp(Eval(&c, x), 0, 65535);
        const double ref = std::clamp<double>(cmsEvalToneCurveFloat(other.curve, x / 65535.0f), 0.0, 1.0);
        worst = std::max(worst, std::abs(ours - static_cast<int32_t>(ref * 65535 + 0.5)));
      }
      EXPECT_LE(worst, 1) << "type " << params.type << " inverse " << inverse;
    }
  }
}

// ---- Matrices -------------------------------------------------------------------

struct Rows {
  explicit Rows(std::array<CMM_RATIONAL, 9> v) : m(v) {
    for (int i = 0; i < 3; ++i) rows[i] = &m[i * 3];
  }
  std::array<CMM_RATIONAL, 9> m;
  CMM_RATIONAL* rows[3];
};

Rows Fixed(std::array<double, 9> v, int32_t den = 65536) {
  std::array<CMM_RATIONAL, 9> m;
  for (int k = 0; k < 9; ++k) m[k] = {static_cast<int32_t>(std::lround(v[k] * den)), den};
  return Rows(m);
}

Rows Untouched() {
  std::array<CMM_RATIONAL, 9> m;
  m.fill({-5, -5});
  return Rows(m);
}

TEST(ColorantMatrix, InverseOfKnownMatrices) {
  // diag(2, 4, 0.5): 32768, 16384, 131072 over 65536.
  Rows d = Fixed({2, 0, 0, 0, 4, 0, 0, 0, 0.5});
  Rows out = Untouched();
  EXPECT_EQ(InvertColorantMatrix(d.rows, out.rows), kCmmOk);
  EXPECT_EQ(out.m[0].numerator, 32768);
  EXPECT_EQ(out.m[4].numerator, 16384);
  EXPECT_EQ(out.m[8].numerator, 131072);
  EXPECT_EQ(out.m[1].numerator, 0);
  EXPECT_EQ(out.m[8].denominator, 65536);
  // [[1, 1, 0], [0, 1, 0], [0, 0, 1]]: the inverse has -1 at (0, 1).
  Rows shear = Fixed({1, 1, 0, 0, 1, 0, 0, 0, 1});
  InvertColorantMatrix(shear.rows, out.rows);
  EXPECT_EQ(out.m[1].numerator, -65536);
  EXPECT_EQ(out.m[0].numerator, 65536);
  EXPECT_EQ(out.m[3].numerator, 0);
  // Singular (all rows equal): the inverse of diag(0.9642, 1, 0.82491).
  Rows singular = Fixed({0.3, 0.4, 0.2, 0.3, 0.4, 0.2, 0.3, 0.4, 0.2});
  InvertColorantMatrix(singular.rows, out.rows);
  EXPECT_EQ(out.m[0].numerator, 67969);
  EXPECT_EQ(out.m[4].numerator, 65536);
  EXPECT_EQ(out.m[8].numerator, 79446);
  EXPECT_EQ(out.m[2].numerator, 0);
  EXPECT_EQ(singular.m[0].numerator, 19661) << "the source stays as it was";
  // Near-singular: entries beyond the numerator's range saturate.
  Rows near = Fixed({1, 0, 0, 0, 1, 0, 0, 0, 1}, 1 << 30);
  near.m[8] = {1, 1 << 30};
  InvertColorantMatrix(near.rows, out.rows);
  EXPECT_EQ(out.m[8].numerator, std::numeric_limits<int32_t>::max());
}

TEST(ColorantMatrix, ZeroDenominatorLeavesTheResultUntouched) {
  Rows good = Fixed({1, 0, 0, 0, 1, 0, 0, 0, 1});
  Rows bad = Fixed({1, 0, 0, 0, 1, 0, 0, 0, 1});
  bad.m[7].denominator = 0;
  struct Builder {
    const char* what;
    int32_t (*run)(Rows&, Rows&, Rows&);
  };
  const Builder builders[] = {
      {"invert", [](Rows& a, Rows&, Rows& r) { return InvertColorantMatrix(a.rows, r.rows); }},
      {"combine first", [](Rows& a, Rows& b, Rows& r) { return CombineMatrices(14, a.rows, b.rows, r.rows); }},
      {"combine second", [](Rows& a, Rows& b, Rows& r) { return CombineMatrices(14, b.rows, a.rows, r.rows); }},
      {"D50 rows", [](Rows& a, Rows&, Rows& r) { return BalanceMatrixToD50Rows(a.rows, r.rows); }},
      {"D50 rows flat", [](Rows& a, Rows&, Rows& r) { return BalanceMatrixToD50RowsFlat(a.m.data(), r.m.data()); }},
      {"row sums", [](Rows& a, Rows&, Rows& r) { return BalanceMatrixRowSums(a.rows, r.rows); }},
      {"row sums flat", [](Rows& a, Rows&, Rows& r) { return BalanceMatrixRowSumsFlat(a.m.data(), r.m.data()); }},
  };
  for (const Builder& b : builders) {
    Rows out = Untouched();
    EXPECT_EQ(b.run(bad, good, out), kCmmErrZeroDenominator) << b.what;
    for (const CMM_RATIONAL& r : out.m) EXPECT_EQ(r.numerator, -5) << b.what;
  }
}

TEST(ColorantMatrix, CombineNormalisesRowsToUnity) {
  // Identity-like matrices give 2^14 on the diagonal.
  Rows id = Fixed({1, 0, 0, 0, 1, 0, 0, 0, 1});
  Rows out = Untouched();
  EXPECT_EQ(CombineMatrices(14, id.rows, id.rows, out.rows), kCmmOk);
  EXPECT_EQ(out.m[0].numerator, 16384);
  EXPECT_EQ(out.m[1].numerator, 0);
  EXPECT_EQ(out.m[8].numerator, 16384);
  EXPECT_EQ(out.m[8].denominator, 16384);
  // first = diag(2, 1, 1), second = [[0.25, 0.25, 0], [0, 1, 0.5], [0, 0, 1]]:
  // C = second x first = [[0.5, 0.25, 0], [0, 1, 0.5], [0, 0, 1]] x 16:
  // rows [8, 4, 0] (sum 12: + 8 x 4 / 12 + 0.5 -> 3, 4 x 4 / 12 + 0.5 -> 1),
  // [0, 16, 8] (sum 24: - 5 and - 3).
  Rows first = Fixed({2, 0, 0, 0, 1, 0, 0, 0, 1});
  Rows second = Fixed({0.25, 0.25, 0, 0, 1, 0.5, 0, 0, 1});
  CombineMatrices(4, first.rows, second.rows, out.rows);
  EXPECT_EQ(std::vector<int32_t>({out.m[0].numerator, out.m[1].numerator, out.m[2].numerator}),
            (std::vector<int32_t>{11, 5, 0}));
  EXPECT_EQ(std::vector<int32_t>({out.m[3].numerator, out.m[4].numerator, out.m[5].numerator}),
            (std::vector<int32_t>{0, 11, 5}));
  EXPECT_EQ(out.m[8].numerator, 16);
  // A zero row sum with non-zero entries: the corrections +-inf and NaN
  // saturate (16384 + max, -16384 + min, 0), the second pass's row sum is
  // -1 and moves both back to -1.
  Rows zeroSum = Fixed({1, -1, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(CombineMatrices(14, id.rows, zeroSum.rows, out.rows), kCmmOk);
  EXPECT_EQ(std::vector<int32_t>({out.m[0].numerator, out.m[1].numerator, out.m[2].numerator}),
            (std::vector<int32_t>{-1, -1, 0}));
  EXPECT_EQ(CombineMatrices(31, id.rows, id.rows, out.rows), kCmmErrArgument);
}

TEST(ColorantMatrix, BalancingMapsTheD50White) {
  // A colorant matrix (device to XYZ) of rows that miss their white component.
  Rows toXyz = Fixed({0.43, 0.38, 0.14, 0.22, 0.71, 0.06, 0.01, 0.1, 0.7});
  Rows out = Untouched();
  EXPECT_EQ(BalanceMatrixRowSums(toXyz.rows, out.rows), kCmmOk);
  const double white[3] = {kD50X, kD50Y, kD50Z};
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) sum += out.m[i * 3 + j].numerator / 268435456.0;
    EXPECT_NEAR(sum, white[i], 2e-8) << "row " << i;
    EXPECT_EQ(out.m[i * 3].denominator, 0x10000000);
  }
  // The first row sums to 0.95: two passes add 0.0142 / 3 to each entry,
  // then nothing: 0.43 + 0.0047333 rounded at 2^28.
  const double firstRowSum = (28180 + 24904 + 9175) / 65536.0;
  EXPECT_EQ(out.m[0].numerator,
            static_cast<int32_t>((28180 / 65536.0 + (kD50X - firstRowSum) / 3) * 268435456.0 + 0.5));
  // Its inverse direction: rows of an XYZ-to-device matrix map D50 to 1.
  Rows inverse = Untouched();
  InvertColorantMatrix(toXyz.rows, inverse.rows);
  Rows balanced = Untouched();
  EXPECT_EQ(BalanceMatrixToD50Rows(inverse.rows, balanced.rows), kCmmOk);
  Rows flat = Untouched();
  EXPECT_EQ(BalanceMatrixToD50RowsFlat(inverse.m.data(), flat.m.data()), kCmmOk);
  Rows sumsFlat = Untouched();
  EXPECT_EQ(BalanceMatrixRowSumsFlat(toXyz.m.data(), sumsFlat.m.data()), kCmmOk);
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int j = 0; j < 3; ++j) s += balanced.m[i * 3 + j].numerator / 268435456.0 * white[j];
    EXPECT_NEAR(s, 1.0, 2e-5) << "row " << i;  // five passes converge this far
  }
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(flat.m[k].numerator, balanced.m[k].numerator);
    EXPECT_EQ(sumsFlat.m[k].numerator, out.m[k].numerator);
  }
  // A row summing to 0 divides by 0 in the D50-row balance: +inf, -inf and
  // NaN, and NaN after the next pass; each NaN entry is stored as 0, the
  // other rows are balanced as usual.
  Rows zeroSum = Fixed({1, -1, 0, 0, 1, 0, 0, 0, 1.2122});
  EXPECT_EQ(BalanceMatrixToD50Rows(zeroSum.rows, balanced.rows), kCmmOk);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(balanced.m[j].numerator, 0) << j;
  EXPECT_EQ(balanced.m[4].numerator, 1 << 28);
}

TEST(ColorantMatrix, ApplyMatrixStepScalesBetweenWidths) {
  const double r0[3] = {0.5, 0.25, 0.25};
  const double r1[3] = {1, 0, -1};
  const double* rows[2] = {r0, r1};
  const int32_t dims[2] = {2, 3};
  int32_t in[3] = {1000, 2000, 3000};
  int32_t out[2] = {};
  CMM_VALUE_IO io{16, 28, in, out};
  ApplyMatrixStep(dims, rows, &io);
  EXPECT_EQ(out[0], 1750 * 4096);
  EXPECT_EQ(out[1], -8191999);  // -8192000 + 0.5 truncates toward zero
  CMM_VALUE_IO down{28, 16, in, out};
  ApplyMatrixStep(dims, rows, &down);
  EXPECT_EQ(out[0], 0);  // 1750 / 4096 + 0.5
}

TEST(ColorantMatrixOracle, InverseOfEachPackagedMatrixShaperProfile) {
  int checked = 0;
  for (const std::string& path : testing::PackageProfiles()) {
    const std::vector<uint8_t> bytes = testing::ReadFile(path);
    testing::ProfilePtr profile;
    if (testing::OpenBytes(bytes, &profile) != kIccOk) continue;
    uint32_t count = 0;
    IccGetTagCount(profile.get(), &count);
    std::array<double, 9> m{};
    std::array<CMM_RATIONAL, 9> fixed{};
    int found = 0;
    for (uint32_t t = 0; t < count; ++t) {
      CMM_TAG_INFO info{};
      IccGetTagInfo(profile.get(), static_cast<int32_t>(t), &info);
      const char* names[3] = {"rXYZ", "gXYZ", "bXYZ"};
      for (int c = 0; c < 3; ++c) {
        if (std::memcmp(info.signature, names[c], 4) != 0) continue;
        const testing::Decoded d = testing::DecodeTag(profile.get(), static_cast<int32_t>(t));
        if (d.decode != kIccOk || std::memcmp(d.record<CMM_TAG_XYZ>()->signature, "XYZ ", 4) != 0) continue;
        const CMM_XYZ& v = d.record<CMM_TAG_XYZ>()->values[0];
        const CMM_FIXED parts[3] = {v.X, v.Y, v.Z};
        for (int r = 0; r < 3; ++r) {
          fixed[r * 3 + c] = {parts[r].integer * 65536 + parts[r].fraction, 65536};
          m[r * 3 + c] = CmmFixedValue(parts[r]);
        }
        ++found;
      }
    }
    if (found != 3) continue;
    Rows source(fixed);
    Rows out = Untouched();
    ASSERT_EQ(InvertColorantMatrix(source.rows, out.rows), kCmmOk) << path;
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    ASSERT_NE(det, 0.0) << path;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // inverse[i][j] = cofactor(j, i) / det.
        const int r0 = j == 0 ? 1 : 0, r1 = j == 2 ? 1 : 2, c0 = i == 0 ? 1 : 0, c1 = i == 2 ? 1 : 2;
        const double minor = m[r0 * 3 + c0] * m[r1 * 3 + c1] - m[r0 * 3 + c1] * m[r1 * 3 + c0];
        const double inv = ((i + j) % 2 == 0 ? minor : -minor) / det;
        EXPECT_NEAR(out.m[i * 3 + j].numerator / 65536.0, inv, 1 / 65536.0) << path << " " << i << j;
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 5) << "the packaged matrix-shaper profiles";
}

}  // namespace
}  // namespace vorn::colour
