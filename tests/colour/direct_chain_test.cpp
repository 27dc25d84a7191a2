// The prepared direct chain against the step chain it stands for
// (CmmConvertThroughChain): the same bytes for random pixels and runs of
// repeated ones, over several lines so that the tables filled in the first
// line serve the later ones, for curves whose code tables fit and curves
// whose do not, and for lists that take the three-value path and lists
// that take the step records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "halftone/colour/engine/transform.h"
#include "halftone/colour/tables/direct_chain.h"
#include "halftone/colour/tables/direct_lanes.h"
#include "halftone/colour/tables/param_curves.h"
#include "halftone/colour/tables/step_chain.h"
#include "tests/colour/engine_calls.h"

namespace vorn::colour {
namespace {

CMM_PARAM_CURVE Param(int32_t type, double g, double a, double b, double c, double d, int32_t inverse = 0) {
  CMM_PARAM_CURVE k{};
  k.functionType = type;
  k.g = g;
  k.a = a;
  k.b = b;
  k.c = c;
  k.d = d;
  k.e = 0.01;
  k.f = 0.02;
  k.inverse = inverse;
  return k;
}

CMM_STEP ParamStep(uint32_t in, uint32_t out, const std::vector<CMM_PARAM_CURVE>& curves) {
  CMM_STEP s{};
  s.type = kStepParamCurves;
  s.inSpace = in;
  s.outSpace = out;
  s.version = 4;
  s.param = {static_cast<int32_t>(curves.size()), curves.data()};
  return s;
}

// A 3 x 3 matrix in units of 1/65536, with optional offsets.
struct Matrix {
  CMM_RATIONAL entries[3][3];
  const CMM_RATIONAL* rows[3];
  CMM_RATIONAL offsets[3];
  Matrix(const double (&m)[3][3]) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) entries[r][c] = {static_cast<int32_t>(std::lround(m[r][c] * 65536)), 65536};
      rows[r] = entries[r];
      offsets[r] = {r + 1, 64};
    }
  }
  CMM_STEP Step(uint32_t in, uint32_t out, bool withOffsets = false) const {
    CMM_STEP s{};
    s.type = kStepMatrix;
    s.inSpace = in;
    s.outSpace = out;
    s.version = 4;
    s.matrix = {3, 3, rows, withOffsets ? offsets : nullptr, 0};
    return s;
  }
};

constexpr double kToXyz[3][3] = {{0.436, 0.385, 0.143}, {0.222, 0.717, 0.061}, {0.014, 0.097, 0.714}};
constexpr double kToRgb[3][3] = {{1.962, -0.610, -0.341}, {-0.979, 1.916, 0.034}, {0.029, -0.141, 1.349}};

CMM_STEP ScaleStep(CMM_RATIONAL x, CMM_RATIONAL y, CMM_RATIONAL z) {
  CMM_STEP s{};
  s.type = kStepScale;
  s.inSpace = s.outSpace = kSpaceXyz;
  s.version = 4;
  s.scale[0] = x;
  s.scale[1] = y;
  s.scale[2] = z;
  return s;
}

// Random pixels with runs of repeats, black and white among them.
std::vector<uint16_t> Pixels(int32_t count, int32_t channels, int32_t bits, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t top = (1u << bits) - 1;
  std::vector<uint16_t> v(static_cast<size_t>(count) * channels);
  for (int32_t p = 0; p < count; ++p) {
    for (int32_t c = 0; c < channels; ++c) {
      uint32_t s = rng() & top;
      if (p % 13 == 0) s = 0;
      if (p % 17 == 0) s = top;
      // Short runs, and one flat stretch of several hundred pixels.
      if ((p % 5 == 1 || (p > 1000 && p < 1300)) && p > 0) s = v[static_cast<size_t>((p - 1) * channels + c)];
      v[static_cast<size_t>(p * channels + c)] = static_cast<uint16_t>(s);
    }
  }
  return v;
}

std::vector<uint8_t> AsBytes(const std::vector<uint16_t>& v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// The list through both paths, for 8 and 16 bits in and out.
void ExpectSameAsChain(const std::vector<CMM_STEP>& steps, const std::string& what) {
  const CMM_STEP_LIST list{static_cast<int32_t>(steps.size()), steps.data()};
  int32_t inCh = 0, outCh = 0, unused = 0;
  CmmStepChannels(&list, 0, &inCh, &unused);
  CmmStepChannels(&list, list.count - 1, &unused, &outCh);
  constexpr int32_t kPixels = 3000;
  for (const int32_t inBits : {8, 16}) {
    for (const int32_t outBits : {8, 16}) {
      const CMM_DIRECT_FORMAT f{inBits, outBits, inCh, outCh};
      CMM_DIRECT_CHAIN* chain = nullptr;
      ASSERT_EQ(CmmOpenDirectChain(&list, &f, &chain), kCmmOk) << what;
      for (uint32_t line = 0; line < 3; ++line) {
        const std::vector<uint16_t> words = Pixels(kPixels, inCh, inBits, 7 + line);
        const std::vector<uint8_t> bytes = AsBytes(words);
        const void* in = inBits <= 8 ? static_cast<const void*>(bytes.data()) : words.data();
        std::vector<uint16_t> want(static_cast<size_t>(kPixels) * outCh), got(want.size());
        ASSERT_EQ(CmmConvertThroughChain(&list, &f, kPixels, in, want.data()), kCmmOk);
        ASSERT_EQ(CmmRunDirectChain(chain, kPixels, in, got.data()), kCmmOk);
        const size_t n = (outBits <= 8 ? 1 : 2) * want.size() / 2;
        for (size_t k = 0; k < n; ++k) {
          if (want[k] != got[k]) {
            ADD_FAILURE() << what << ", " << inBits << " to " << outBits << " bits, line " << line << ": word " << k
                          << " is " << got[k] << ", the chain gives " << want[k];
            break;
          }
        }
      }
      CmmCloseDirectChain(chain);
    }
  }
}

TEST(DirectChain, SameBytesAsTheStepChain) {
  const Matrix toXyz(kToXyz), toRgb(kToRgb);
  // Curves in and out: a plain gamma, the two-branch curves (break points
  // inside the range), their inverses, a falling curve and a type outside
  // 0..5, which the code tables do not take and are evaluated directly.
  const std::vector<CMM_PARAM_CURVE> gamma(3, Param(0, 2.2, 1, 0, 0, 0));
  const std::vector<CMM_PARAM_CURVE> srgb(3, Param(3, 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045));
  const std::vector<CMM_PARAM_CURVE> mixed{Param(2, 1.8, 1.1, -0.05, 0.02, 0), Param(4, 2.0, 0.9, 0.05, 0.3, 0.2),
                                           Param(1, 0.45, 1.2, -0.1, 0, 0)};
  const std::vector<CMM_PARAM_CURVE> inverses{Param(3, 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 1),
                                              Param(4, 2.0, 0.9, 0.05, 0.3, 0.2, 1), Param(0, 1 / 2.2, 1, 0, 0, 0, 1)};
  const std::vector<CMM_PARAM_CURVE> awkward{Param(1, 2.2, -1, 1, 0, 0), Param(9, 1, 1, 0, 0, 0),
                                             Param(0, 1000, 1, 0, 0, 0)};
  const CMM_RATIONAL one{1, 1};
  const CMM_STEP absolute = ScaleStep({9642, 9505}, one, {8249, 10890});
  const struct {
    const char* what;
    std::vector<CMM_STEP> steps;
  } cases[] = {
      {"gamma, matrices, inverse gamma",
       {ParamStep(kSpaceRgb, kSpaceRgb, gamma), toXyz.Step(kSpaceRgb, kSpaceXyz), toRgb.Step(kSpaceXyz, kSpaceRgb),
        ParamStep(kSpaceRgb, kSpaceRgb, inverses)}},
      {"two-branch curves with an absolute scale",
       {ParamStep(kSpaceRgb, kSpaceRgb, srgb), toXyz.Step(kSpaceRgb, kSpaceXyz), absolute,
        toRgb.Step(kSpaceXyz, kSpaceRgb), ParamStep(kSpaceRgb, kSpaceRgb, mixed)}},
      {"curves the code tables refuse",
       {ParamStep(kSpaceRgb, kSpaceRgb, mixed), toXyz.Step(kSpaceRgb, kSpaceXyz), toRgb.Step(kSpaceXyz, kSpaceRgb),
        ParamStep(kSpaceRgb, kSpaceRgb, awkward)}},
      {"matrix offsets through the step records",
       {ParamStep(kSpaceRgb, kSpaceRgb, srgb), toXyz.Step(kSpaceRgb, kSpaceXyz, true),
        toRgb.Step(kSpaceXyz, kSpaceRgb), ParamStep(kSpaceRgb, kSpaceRgb, srgb)}},
      {"grey out through XYZ",
       {ParamStep(kSpaceRgb, kSpaceRgb, gamma), toXyz.Step(kSpaceRgb, kSpaceXyz),
        ParamStep(kSpaceXyz, kSpaceGrey, inverses)}},
      {"one step", {ParamStep(kSpaceRgb, kSpaceRgb, srgb)}},
  };
  for (const auto& c : cases) ExpectSameAsChain(c.steps, c.what);
}

// The stage lists of real profile pairs at intent 3 (RGB to RGB, RGB to
// CMYK, grey to RGB).
TEST(DirectChain, ProfilePairsGiveTheChainsBytes) {
  const struct {
    const char* source;
    const char* destination;
  } pairs[] = {{testing::kSrgbFree, testing::kAdobeFree},
               {testing::kSrgbColord, testing::kAdobeColord},
               {testing::kSrgbColord, testing::kCmykGs},
               {testing::kGreyGs, testing::kSrgbFree}};
  for (const auto& pair : pairs) {
    int32_t rc = 0;
    CMM_TRANSFORM* t = testing::MakeTransform({pair.source, pair.destination}, {3, 3}, 3, TRANSFORM_FLAGS{}, &rc);
    if (t == nullptr) GTEST_SKIP() << "profiles not installed: " << pair.source << ", " << pair.destination;
    CMM_STEP_LIST list{};
    ASSERT_EQ(TransformStageList(t, &list), 0);
    ExpectSameAsChain(std::vector<CMM_STEP>(list.steps, list.steps + list.count),
                      std::string(pair.source) + " to " + pair.destination);
    CmmDeleteTransform(t);
  }
}

// The code tables of a last curve step give the evaluated sample on both
// sides of every step from one sample to the next and of the branch point,
// where a wrong first input would show.
TEST(DirectChain, CurveCodesMatchTheEvaluationAtEveryStep) {
  const std::vector<CMM_PARAM_CURVE> curves{Param(0, 1 / 2.2, 1, 0, 0, 0, 1),
                                            Param(3, 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 1),
                                            Param(4, 2.0, 0.9, 0.05, 0.3, 0.2),
                                            Param(2, 1.8, 1.1, -0.05, 0.02, 0)};
  const CMM_STEP step = ParamStep(kSpaceRgb, kSpaceRgb, curves);
  for (int32_t k = 0; k < 3; ++k) {
    for (const int32_t bits : {1, 8}) {
      ASSERT_TRUE(CmmCurveCodesFit(step, k, bits));
      CMM_CURVE_CODES codes{};
      CmmInitCurveCodes(&codes, &step, k, 0, bits);
      auto expected = [&](int32_t x) { return CmmChainOutputSample(CmmCurveStepValue(step, k, x, 0), bits); };
      for (int32_t x = -3; x <= kCurveCodeTop + 5; x += 4099) ASSERT_EQ(CmmCurveCode(&codes, x), expected(x)) << x;
      std::vector<int32_t> edges{codes.branchAt, kCurveCodeTop, kCurveCodeTop + 1};
      for (const auto& branch : codes.firsts)
        for (const int32_t first : branch)
          if (first != INT32_MAX) edges.push_back(first);
      ASSERT_GT(edges.size(), bits == 8 ? 200u : 3u) << k;
      for (const int32_t e : edges) {
        for (int32_t x = e < 2 ? 0 : e - 2; x <= e + 2; ++x) {
          ASSERT_EQ(CmmCurveCode(&codes, x), expected(x)) << "curve " << k << ", " << bits << " bits, x " << x;
        }
      }
    }
  }
  // A falling curve is not tabulated.
  EXPECT_FALSE(CmmCurveCodesFit(ParamStep(kSpaceRgb, kSpaceRgb, {Param(1, 2.2, -1, 1, 0, 0)}), 0, 8));
}

// The vector rows of the matrix and scale steps, dispatched and plain, give
// MatrixStepRow's and ScaleValue's values for every pixel of batches of
// every length: random values, the int32_t ends, entries whose sums pass
// the int32_t range either way (saturated), and scale factors of 0, the
// infinities and NaN (0 x infinity).
TEST(DirectChain, MatrixAndScaleRowsMatchTheStepFunctions) {
  const struct {
    double v;
    int32_t want;
  } truncations[] = {{0.0, 0},
                     {-0.0, 0},
                     {2.9, 2},
                     {-2.9, -2},
                     {2147483646.9, 2147483646},
                     {2147483647.5, 2147483647},
                     {2147483648.0, 2147483647},
                     {HUGE_VAL, 2147483647},
                     {-2147483648.9, -2147483647 - 1},
                     {-2147483649.0, -2147483647 - 1},
                     {-HUGE_VAL, -2147483647 - 1},
                     {std::nan(""), 0}};
  for (const auto& t : truncations) {
    EXPECT_EQ(TruncateLaneToI32(t.v), t.want) << t.v;
    EXPECT_EQ(TruncateToI32(t.v), t.want) << t.v;
  }
  std::mt19937 rng(5);
  CMM_DIRECT_LANES in{};
  for (auto& channel : in.v) {
    for (int32_t& v : channel) v = static_cast<int32_t>(rng());
  }
  in.v[0][0] = INT32_MAX;
  in.v[1][1] = INT32_MIN;
  in.v[2][2] = 0;
  in.v[0][5] = in.v[1][5] = in.v[2][5] = INT32_MIN;
  in.v[0][6] = in.v[1][6] = in.v[2][6] = INT32_MAX;
  const double ordinary[3][3] = {{0.436, 0.385, 0.143}, {-0.979, 1.916, 0.034}, {0.029, -0.141, 1.349}};
  const double large[3][3] = {{32767.9, 32767.9, 32767.9}, {-32768, -32768, -32768}, {1e-9, -1e-9, 0.5}};
  const double* ordinaryRows[3] = {ordinary[0], ordinary[1], ordinary[2]};
  const double* largeRows[3] = {large[0], large[1], large[2]};
  const double scales[] = {MatrixStepScale(28, 27), MatrixStepScale(28, 29), 1.0};
  const double factors[][3] = {
      {0.9642 / 0.9505, 1.0, 0.8249 / 1.089}, {0.0, HUGE_VAL, -HUGE_VAL}, {std::nan(""), 1e12, -1e12}};
  for (int32_t n = 1; n <= kDirectLanes; ++n) {
    for (const double* const* rows : {ordinaryRows, largeRows}) {
      for (const double scale : scales) {
        CMM_DIRECT_LANES wide{}, plain{};
        CmmMatrixLanes(scale, rows, in, n, &wide);
        CmmPlainMatrixLanes(scale, rows, in, n, &plain);
        for (int32_t q = 0; q < n; ++q) {
          const int32_t pixel[3] = {in.v[0][q], in.v[1][q], in.v[2][q]};
          for (int32_t r = 0; r < 3; ++r) {
            const int32_t want = MatrixStepRow(scale, rows[r], 3, pixel);
            ASSERT_EQ(wide.v[r][q], want) << "matrix, n " << n << ", pixel " << q << ", row " << r;
            ASSERT_EQ(plain.v[r][q], want) << "plain matrix, n " << n << ", pixel " << q << ", row " << r;
          }
        }
      }
    }
    for (const auto& f : factors) {
      CMM_DIRECT_LANES wide{}, plain{};
      CmmScaleLanes(f, in, n, &wide);
      CmmPlainScaleLanes(f, in, n, &plain);
      for (int32_t q = 0; q < n; ++q) {
        for (int32_t k = 0; k < 3; ++k) {
          ASSERT_EQ(wide.v[k][q], ScaleValue(f[k], in.v[k][q])) << "scale, n " << n << ", pixel " << q;
          ASSERT_EQ(plain.v[k][q], ScaleValue(f[k], in.v[k][q])) << "plain scale, n " << n << ", pixel " << q;
        }
      }
    }
  }
}

TEST(DirectChain, RefusesWhatTheChainRefuses) {
  const std::vector<CMM_PARAM_CURVE> gamma(3, Param(0, 2.2, 1, 0, 0, 0));
  const std::vector<CMM_STEP> steps{ParamStep(kSpaceRgb, kSpaceRgb, gamma)};
  const CMM_STEP_LIST list{1, steps.data()};
  CMM_DIRECT_CHAIN* chain = nullptr;
  const CMM_DIRECT_FORMAT deep{17, 8, 3, 3};
  EXPECT_EQ(CmmOpenDirectChain(&list, &deep, &chain), kCmmErrBitDepth);
  EXPECT_EQ(chain, nullptr);
  const CMM_STEP_LIST empty{0, steps.data()};
  const CMM_DIRECT_FORMAT f{8, 8, 3, 3};
  EXPECT_EQ(CmmOpenDirectChain(&empty, &f, &chain), kCmmErrArgument);
  // A step without its records is refused when the line runs, as the chain
  // refuses it.
  std::vector<CMM_STEP> broken = steps;
  broken[0].param.curves = nullptr;
  const CMM_STEP_LIST brokenList{1, broken.data()};
  ASSERT_EQ(CmmOpenDirectChain(&brokenList, &f, &chain), kCmmOk);
  const uint8_t in[3] = {1, 2, 3};
  uint8_t out[3] = {};
  EXPECT_EQ(CmmConvertThroughChain(&brokenList, &f, 1, in, out), kCmmErrArgument);
  EXPECT_EQ(CmmRunDirectChain(chain, 1, in, out), kCmmErrArgument);
  CmmCloseDirectChain(chain);
}

}  // namespace
}  // namespace vorn::colour
