/*
 * Checks the gamma tables worked out from two curve parameters, and the duty limiter that uses
 * such tables to hold down the ink sum of a pixel. BuildInkGammaTable fills one record with a
 * forward table, its inverses and the curve samples. CDoubleGammaTables builds a set for several
 * inks with gains and a duty percentage; LimitInkDuty then sums the gain-scaled values, and if the
 * sum is over the limit it scales the unscaled ones and maps them back through the inverse. A set
 * has to be built first: before that, and after a failed build, input is copied through.
 */
#include "common/resfile/double_gamma.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vorn::resfile;

namespace {

// The default limit 4080 is 255 * 16, so table values carry four fraction bits. A failed build is
// reported but does not stop the test, and the record is returned all the same.
std::unique_ptr<InkGammaRecord> Build(int32_t a, int32_t b, uint32_t limit = 4080) {
  auto r = std::make_unique<InkGammaRecord>();
  EXPECT_EQ(BuildInkGammaTable(r.get(), a, b, limit), 0u);
  return r;
}

TEST(InkGammaTable, EqualParametersGiveTheIdentity) {
  // With a equal to b the curve is a straight line whatever the value, so every entry can be
  // predicted: forward gives 16 * v and the inverses lead back to v.
  for (int32_t ab : {1, 100, 250}) {
    auto r = Build(ab, ab);
    EXPECT_EQ(r->built, 1u);
    for (uint32_t v = 0; v < 256; ++v) {
      ASSERT_EQ(r->lut[v], 16 * v) << v;
      ASSERT_EQ(GetInverseValue(*r, 16 * v), v) << v;
      // This inverse takes input with eight fraction bits, so the value v sits at index 256 * v.
      ASSERT_EQ(r->inverse_16[256 * v], v) << v;
      ASSERT_EQ(r->curve_256[v], 256.0 * v) << v;
      ASSERT_EQ(r->curve.samples[v], v);
    }
    // One sample more than there are 8-bit values. The line would reach 256 only at input 256, so
    // the sample is held at 255.
    EXPECT_EQ(r->curve.samples[256], 255.0);
    EXPECT_EQ(r->inverse_16[65535], 255);
    EXPECT_EQ(r->curve.coefficients, (std::array<double, 3>{4.0, -5.0, 2.0}));
    // With a limit of 255 there are no fraction bits left, and 200 maps to 200 both ways.
    auto small = Build(ab, ab, 255);
    EXPECT_EQ(small->lut[200], 200u);
    EXPECT_EQ(GetInverseValue(*small, 200), 200u);
  }
}

// Entries worked out from the curve and the table rules for a few (a, b).
TEST(InkGammaTable, TablesForSeveralCurves) {
  // At input 255 the curve comes to about 255 * 100 / b. For b = 120 that is 212.5, and 212.5 * 16
  // gives the 3400 that ends its lut row; for b = 80 it is 318.75, which is held at 4080.
  struct Case {
    int32_t a, b;
    double t1, t128, t256;                // inverse samples
    std::vector<uint32_t> lut;            // at 0, 1, 2, 64, 128, 200, 255
    std::vector<uint32_t> inverse;        // at 0, 1, 16, 100, 1000, 2048, 4000, 4080
    std::vector<uint32_t> inverse_16;     // at 0, 1, 128, 256, 32768, 65280, 65407, 65408, 65535
    std::vector<uint32_t> lut_255;        // limit 255: lut at 1, 64, 128, 255
    std::vector<uint32_t> inverse_255;    // limit 255: inverse at 1, 64, 128, 200, 255
  } const cases[] = {
      {100, 80, 0.9984346020761246, 110.60800139516705, 206.6414761104059,
       {0, 16, 32, 1123, 2411, 3954, 4080}, {0, 0, 1, 6, 57, 111, 202, 206},
       {0, 0, 1, 1, 111, 206, 206, 207, 207}, {1, 70, 151, 255}, {1, 59, 111, 165, 206}},
      {50, 100, 0.503914033064206, 106.21097266509955, 255.0,
       {0, 32, 63, 1423, 2338, 3276, 4080}, {0, 0, 1, 3, 40, 106, 250, 255},
       {0, 0, 0, 1, 106, 255, 255, 255, 255}, {2, 89, 146, 255}, {1, 42, 106, 194, 255}},
      // b below 100: the curve passes 255 early, and the top of inverse_16 stays at T[256].
      {100, 50, 0.996086274509804, 90.60033591382384, 149.78931676734643,
       {0, 16, 32, 1312, 3282, 4080, 4080}, {0, 0, 1, 6, 51, 91, 147, 149},
       {0, 0, 1, 1, 91, 149, 150, 150, 150}, {}, {}},
      {80, 120, 0.8031312572087658, 143.87712773600435, 255.0,
       {0, 20, 40, 1050, 1860, 2709, 3400}, {0, 0, 1, 5, 60, 144, 255, 255},
       {0, 0, 0, 1, 144, 255, 255, 255, 255}, {}, {}},
  };
  // Entry i of each array is the table index for entry i of the matching list in a case, so both
  // must change together. A list may be shorter, but a longer one would read past its index array.
  const uint32_t lut_at[] = {0, 1, 2, 64, 128, 200, 255};
  const uint32_t inv_at[] = {0, 1, 16, 100, 1000, 2048, 4000, 4080};
  const uint32_t i16_at[] = {0, 1, 128, 256, 32768, 65280, 65407, 65408, 65535};
  const uint32_t lut255_at[] = {1, 64, 128, 255};
  const uint32_t inv255_at[] = {1, 64, 128, 200, 255};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
    auto r = Build(c.a, c.b);
    // The samples are the curve read backwards: samples[256] is the input at which it reaches 256.
    // For a = 100, b = 80 that is about 206.64; where the curve never gets so high, it is 255.
    EXPECT_DOUBLE_EQ(r->curve.samples[1], c.t1);
    EXPECT_DOUBLE_EQ(r->curve.samples[128], c.t128);
    EXPECT_DOUBLE_EQ(r->curve.samples[256], c.t256);
    for (size_t i = 0; i < c.lut.size(); ++i) EXPECT_EQ(GetLutValue(*r, lut_at[i]), c.lut[i]) << lut_at[i];
    for (size_t i = 0; i < c.inverse.size(); ++i) EXPECT_EQ(GetInverseValue(*r, inv_at[i]), c.inverse[i]) << inv_at[i];
    for (size_t i = 0; i < c.inverse_16.size(); ++i) EXPECT_EQ(r->inverse_16[i16_at[i]], c.inverse_16[i]) << i16_at[i];
    // Cases without expectations for the limit of 255 end here and skip the second build.
    if (c.lut_255.empty()) continue;
    auto s = Build(c.a, c.b, 255);
    for (size_t i = 0; i < c.lut_255.size(); ++i) EXPECT_EQ(s->lut[lut255_at[i]], c.lut_255[i]) << lut255_at[i];
    for (size_t i = 0; i < c.inverse_255.size(); ++i) {
      EXPECT_EQ(GetInverseValue(*s, inv255_at[i]), c.inverse_255[i]) << inv255_at[i];
    }
  }
}

TEST(InkGammaTable, CurveEnds) {
  // a = 50, b = 100: Curve(255) = 255 * 6502500 / 6502501, just below 255;
  // Curve(1) is about 1.98.
  auto r = Build(50, 100);
  // The curve misses 255 by a hair, so this entry is 4080 only because the table rounds to
  // nearest; cutting off the fraction would give 4079.
  EXPECT_EQ(r->lut[255], 4080u);
  EXPECT_DOUBLE_EQ(r->curve_256[255], 255.0 * 6502500 / 6502501 * 256);
  EXPECT_DOUBLE_EQ(r->curve_256[1], 6502500.0 / (254.0 * (-50.0 * 254.0) + 6502501.0) * 256);
  EXPECT_NEAR(r->curve_256[1] / 256, 1.98, 0.01);
  // b = 1: the curve would reach about 25500; the tables stop at their tops.
  auto steep = Build(100, 1);
  // The forward table stops at the limit it was built with, and curve_256 at the largest 16-bit
  // value.
  EXPECT_EQ(steep->lut[255], 4080u);
  EXPECT_EQ(steep->curve_256[255], 65535.0);
}

TEST(InkGammaTable, ParametersThatBreakTheCurveAreRefused) {
  InkGammaRecord r;
  // Each pair has at least one parameter that is zero or negative; both have to be 1 or more.
  for (auto [a, b] : {std::pair{0, 100}, {100, 0}, {-5, 100}, {100, -1}, {0, 0}}) {
    EXPECT_EQ(BuildInkGammaTable(&r, a, b, 4080), 0x0A000000u) << a << " " << b;
  }
  EXPECT_EQ(r.built, 0u);
  EXPECT_EQ(BuildInkGammaTable(nullptr, 100, 100, 4080), 0x0A000000u);
}

// GoogleTest makes a new fixture object for each test, so every test starts with a set that was
// never built and a limiter that is off.
class DutyLimiter : public testing::Test {
 protected:
  // Three identity inks; the third at half gain.
  void BuildThree(int32_t duty, std::vector<uint32_t> gains = {1024, 1024, 512}) {
    // A gain of 1024 stands for 1. Full ink counts 4080 before its gain, and 100 percent duty
    // allows a sum of 4080.
    const int32_t ab[3] = {100, 100, 100};
    ASSERT_EQ(set.BuildDoubleGammaTables(duty, gains.data(), ab, ab, 3), 0u);
  }
  CDoubleGammaTables set;
};

TEST_F(DutyLimiter, OffUntilBuiltCopiesInput) {
  EXPECT_EQ(set.duty_percent(), -1);
  // The 300 has to come through as it is: the cap at 255 does not apply while the limiter is off.
  const uint32_t in[3] = {255, 300, 7};
  uint32_t out[3] = {}, flag = 9;
  ASSERT_EQ(set.LimitInkDuty(3, in, out, &flag), 0u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 3), std::vector<uint32_t>(in, in + 3));
}

TEST_F(DutyLimiter, LimitsThePixelSum) {
  // Gain-scaled values 4080, 4080 and 2040: sum 10200.
  BuildThree(250);  // limit 10200: nothing to do
  const uint32_t in[3] = {255, 255, 255};
  uint32_t out[3] = {}, flag = 9;
  ASSERT_EQ(set.LimitInkDuty(3, in, out, &flag), 0u);
  // The sum equals the limit exactly, and limiting starts only above it.
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(out[2], 255u);
  EXPECT_EQ(set.max_sum(), 10200u);

  BuildThree(200);  // limit 8160: scale 8160 * 10000 / 10200 = 8000, t = 4080 * 0.8 = 3264
  ASSERT_EQ(set.LimitInkDuty(3, in, out, &flag), 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{204, 204, 204}));  // 3264 / 16
  // The third ink counts in full here: the limited sum adds up the values before gain, so its
  // factor of one half plays no part.
  EXPECT_EQ(set.max_limited_sum(), 3u * 3264);
  set.ResetDutyMaxima();
  EXPECT_EQ(set.max_sum(), 0u);
  EXPECT_EQ(set.max_limited_sum(), 0u);
  ASSERT_EQ(set.LimitInkDuty(3, in, out, nullptr), 0u);  // no flag wanted
}

TEST_F(DutyLimiter, GainsCountForTheSumOnly) {
  const int32_t ab[2] = {100, 100};
  const uint32_t gains[2] = {2048, 2048};
  ASSERT_EQ(set.BuildDoubleGammaTables(200, gains, ab, ab, 2), 0u);
  EXPECT_EQ(set.scaled_lut(0)[255], 8160u);
  const uint32_t in[2] = {255, 255};
  uint32_t out[2], flag;
  // Sum 16320 against 8160: scale 5000, t = 2040 on the unscaled tables, half way
  // between 127 and 128 of the inverse: 128.
  ASSERT_EQ(set.LimitInkDuty(2, in, out, &flag), 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(out[0], 128u);
  EXPECT_EQ(out[1], 128u);
}

TEST_F(DutyLimiter, NeverIndexesPastItsTables) {
  BuildThree(100);  // limit 4080
  // Values above 255 count as 255.
  const uint32_t big[3] = {0xFFFFFFFF, 256, 0};
  uint32_t out[3], flag;
  ASSERT_EQ(set.LimitInkDuty(3, big, out, &flag), 0u);
  // After the cap the inks count 4080, 4080 and 0. Against a limit of 4080 that gives scale 5000
  // and t = 2040, which maps back to 128.
  EXPECT_EQ(set.max_sum(), 8160u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(out[0], 128u);
  // More inks than the set holds, bad pointers and negative counts.
  const uint32_t four[4] = {1, 2, 3, 4};
  uint32_t out4[4];
  EXPECT_EQ(set.LimitInkDuty(4, four, out4, &flag), 0x0A000000u);
  EXPECT_EQ(set.LimitInkDuty(-1, four, out4, &flag), 0x0A000000u);
  EXPECT_EQ(set.LimitInkDuty(3, nullptr, out4, &flag), 0x0A000000u);
  EXPECT_EQ(set.LimitInkDuty(3, four, nullptr, &flag), 0x0A000000u);
  EXPECT_EQ(set.LimitInkDuty(0, four, out4, &flag), 0u);
}

TEST_F(DutyLimiter, RefusedBuilds) {
  // The first ink of the bad array is valid, so a build with it fails only at the second ink, when
  // part of the work is done.
  const int32_t ab[2] = {100, 100}, bad[2] = {100, 0};
  const uint32_t gains[2] = {1024, 1024};
  EXPECT_EQ(set.BuildDoubleGammaTables(200, nullptr, ab, ab, 2), 0x0A000000u);
  EXPECT_EQ(set.BuildDoubleGammaTables(200, gains, nullptr, ab, 2), 0x0A000000u);
  EXPECT_EQ(set.BuildDoubleGammaTables(200, gains, ab, nullptr, 2), 0x0A000000u);
  EXPECT_EQ(set.BuildDoubleGammaTables(200, gains, ab, ab, 0), 0x0A000000u);
  EXPECT_EQ(set.duty_percent(), -1);
  ASSERT_EQ(set.BuildDoubleGammaTables(200, gains, ab, ab, 2), 0u);
  EXPECT_EQ(set.duty_percent(), 200);
  // A build that fails half way leaves the limiter off.
  EXPECT_EQ(set.BuildDoubleGammaTables(150, gains, ab, bad, 2), 0x0A000000u);
  // The good build for 200 percent is not kept as a fallback; a failed rebuild discards it.
  EXPECT_EQ(set.duty_percent(), -1);
  const uint32_t in[2] = {255, 255};
  uint32_t out[2], flag;
  ASSERT_EQ(set.LimitInkDuty(2, in, out, &flag), 0u);
  // At 150 percent the limit would be 6120, below the sum of 8160, so a clear flag shows that the
  // half-built set is not used.
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(out[0], 255u);
}

}  // namespace
