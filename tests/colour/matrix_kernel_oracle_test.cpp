// The 16-bit matrix member against Little CMS 2 on the colord sRGB profile:
// input tables sampled from its tone curves at 15 bits, a 14-bit matrix of
// its colorants, identity output tables; XYZ within 3 counts of the
// library's XYZ, and Lab within 0.25 (ΔE76) of its Lab. The library runs
// unoptimised: its optimised 16-bit path resamples the transform into a
// grid and drifts by a dozen counts near white.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "tests/colour/lcms_kernel_oracle.h"
#include "tools/fixtures/matrix_stage.h"

namespace vorn::colour {
namespace {

struct Srgb {
  cmsHPROFILE profile = nullptr;
  std::unique_ptr<fixtures::MatrixStage> stage;
};

Srgb SrgbStage(uint32_t flags) {
  Srgb s;
  const auto bytes = testing::OracleFile(testing::kOracleRgb);
  if (bytes.empty()) return s;
  s.profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  s.stage = fixtures::MakeMatrixStage(1, 16, 16, 3, 3, 14);
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(s.profile, curves[c]));
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(s.profile, colorants[c]));
    for (uint32_t v = 0; v < 65536; ++v) {
      s.stage->in[c][v] = static_cast<uint16_t>(std::lround(cmsEvalToneCurveFloat(curve, v / 65535.0f) * 32768.0));
    }
    const double column[3] = {xyz->X, xyz->Y, xyz->Z};
    for (int k = 0; k < 3; ++k) s.stage->rows[k][c] = static_cast<int32_t>(std::lround(column[k] * 16384));
  }
  s.stage->conv.flags = flags;
  return s;
}

std::vector<uint16_t> RandomPixels(int32_t n) {
  std::mt19937 rng(2);
  std::vector<uint16_t> v(3 * static_cast<size_t>(n));
  for (auto& s : v) s = static_cast<uint16_t>(rng());
  return v;
}

TEST(MatrixKernelOracleTest, XyzWithinThreeCounts) {
  Srgb s = SrgbStage(kConvOutputPcs);
  if (s.profile == nullptr) GTEST_SKIP() << "profile not installed";
  const int32_t n = 2000000;
  const auto in = RandomPixels(n);
  std::vector<uint16_t> got(in.size()), want(in.size());
  s.stage->conv.format.width = n;
  ASSERT_EQ(DispatchKernel(&s.stage->conv, in.data(), got.data()), 0);
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM x = cmsCreateTransform(s.profile, TYPE_RGB_16, xyz, TYPE_XYZ_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsDoTransform(x, in.data(), want.data(), n);
  int worst = 0;
  size_t at = 0;
  for (size_t k = 0; k < got.size(); ++k) {
    const int e = std::abs(int(got[k]) - int(want[k]));
    if (e > worst) worst = e, at = k;
  }
  EXPECT_LE(worst, 3) << "sample " << at % 3 << " of (" << in[at / 3 * 3] << ", " << in[at / 3 * 3 + 1] << ", "
                      << in[at / 3 * 3 + 2] << "): " << got[at] << " against " << want[at];
  cmsDeleteTransform(x);
  cmsCloseProfile(xyz);
  cmsCloseProfile(s.profile);
}

// Decoded from the 16-bit Lab of the kernels: L over S, a and b with 256
// per unit below 32768 and 32767/127 above.
double DecodeAxis(uint16_t v) { return v >= 32768 ? (v - 32768) * 127.0 / 32767 : (v - 32768) / 256.0; }

TEST(MatrixKernelOracleTest, LabWithinAQuarterUnit) {
  for (uint32_t version : {2u, 4u}) {
    Srgb s = SrgbStage(kConvOutputPcs | kConvPcsLab);
    if (s.profile == nullptr) GTEST_SKIP() << "profile not installed";
    const int32_t n = 1000000;
    const auto in = RandomPixels(n);
    std::vector<uint16_t> got(in.size());
    std::vector<cmsCIELab> want(n);
    s.stage->conv.profileVersion = version;
    s.stage->conv.format.width = n;
    ASSERT_EQ(DispatchKernel(&s.stage->conv, in.data(), got.data()), 0);
    cmsHPROFILE lab = version == 2 ? cmsCreateLab2Profile(nullptr) : cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(s.profile, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsDoTransform(x, in.data(), want.data(), n);
    const double full = version == 2 ? 65280 : 65535;
    double worst = 0;
    for (int32_t p = 0; p < n; ++p) {
      const double L = got[3 * p] * 100 / full, a = DecodeAxis(got[3 * p + 1]), b = DecodeAxis(got[3 * p + 2]);
      const double e = std::hypot(L - want[p].L, a - want[p].a, b - want[p].b);
      worst = std::max(worst, e);
    }
    EXPECT_LE(worst, 0.25) << "version " << version;
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(s.profile);
  }
}

}  // namespace
}  // namespace vorn::colour
