// The engine's seven calls on real profiles against the independent colour
// library (Little CMS 2) with the same profiles, intent and 8-bit formats:
// the profiles are closed and their bytes overwritten before any line is
// converted.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/colour/engine_calls.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::colour {
namespace {

using testing::MakeTransform;
using testing::PackedFormat;

struct Pair {
  const char* source;
  const char* destination;
  int32_t inFormat, inSamples, outFormat, outSamples;
  cmsUInt32Number oracleIn, oracleOut;
};

const Pair kRgbFree{testing::kSrgbFree, testing::kAdobeFree, 0, 3, 0, 3, TYPE_RGB_8, TYPE_RGB_8};
const Pair kRgbColord{testing::kSrgbColord, testing::kAdobeColord, 0, 3, 0, 3, TYPE_RGB_8, TYPE_RGB_8};
const Pair kRgbCmyk{testing::kSrgbFree, testing::kCmykGs, 0, 3, 9, 4, TYPE_RGB_8, TYPE_CMYK_8};
const Pair kGreyRgb{testing::kGreyGs, testing::kSrgbFree, 15, 1, 0, 3, TYPE_GRAY_8, TYPE_RGB_8};
const Pair kLabGreyRgb{testing::kLabGreyFree, testing::kSrgbFree, 15, 1, 0, 3, TYPE_GRAY_8, TYPE_RGB_8};
const Pair kRgbLabGrey{testing::kSrgbFree, testing::kLabGreyFree, 0, 3, 15, 1, TYPE_RGB_8, TYPE_GRAY_8};

// Both sides of a run: ours through the seven calls, the library's.
struct Outputs {
  std::vector<uint8_t> ours, oracle;
  bool ok = false;
};

Outputs RunBoth(const Pair& pair, int32_t intent, cmsUInt32Number oracleFlags, const std::vector<uint8_t>& pixels,
            int32_t perLine) {
  Outputs o;
  const std::vector<uint8_t> a = testing::ProfileBytes(pair.source), b = testing::ProfileBytes(pair.destination);
  if (a.empty() || b.empty()) return o;
  int32_t rc = 0;
  TRANSFORM_FLAGS flags{};
  CMM_TRANSFORM* t = MakeTransform({pair.source, pair.destination}, {intent, intent}, intent, flags, &rc);
  EXPECT_EQ(rc, 0);
  if (t == nullptr) return o;
  const int32_t lines = static_cast<int32_t>(pixels.size() / pair.inSamples / perLine);
  const CONVERSION_FORMAT f = PackedFormat(perLine, lines, pair.inFormat, pair.inSamples, pair.outFormat,
                                           pair.outSamples);
  CMM_CONVERSION* c = nullptr;
  EXPECT_EQ(CmmPrepareConversion(t, &f, 0, &c), 0);
  o.ours.assign(static_cast<size_t>(lines) * perLine * pair.outSamples, 0);
  if (c != nullptr) {
    EXPECT_EQ(CmmConvertLines(c, lines, pixels.data(), o.ours.data()), 0);
  }
  EXPECT_EQ(CmmReleaseConversion(c), 0);
  EXPECT_EQ(CmmDeleteTransform(t), 0);

  cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
  cmsHTRANSFORM x = cmsCreateTransform(pa, pair.oracleIn, pb, pair.oracleOut, static_cast<cmsUInt32Number>(intent),
                                       oracleFlags);
  o.oracle.assign(o.ours.size(), 0);
  if (x != nullptr) {
    cmsDoTransform(x, pixels.data(), o.oracle.data(), static_cast<cmsUInt32Number>(lines) * perLine);
    cmsDeleteTransform(x);
  }
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  o.ok = c != nullptr && x != nullptr;
  return o;
}

struct Stats {
  int32_t max = 0;
  double withinOne = 0, withinTwo = 0, mean = 0;
};

Stats Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Stats s;
  double sum = 0;
  size_t one = 0, two = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    const int32_t d = std::abs(int32_t{a[k]} - int32_t{b[k]});
    s.max = std::max(s.max, d);
    sum += d;
    one += d <= 1;
    two += d <= 2;
  }
  s.mean = sum / static_cast<double>(a.size());
  s.withinOne = static_cast<double>(one) / static_cast<double>(a.size());
  s.withinTwo = static_cast<double>(two) / static_cast<double>(a.size());
  return s;
}

// The 65^3 cube of the codes 0, 4, ..., 252, 255.
std::vector<uint8_t> Cube() {
  std::vector<uint8_t> v;
  v.reserve(65 * 65 * 65 * 3);
  auto code = [](int32_t i) { return static_cast<uint8_t>(i == 64 ? 255 : 4 * i); };
  for (int32_t r = 0; r < 65; ++r) {
    for (int32_t g = 0; g < 65; ++g) {
      for (int32_t b = 0; b < 65; ++b) {
        v.push_back(code(r));
        v.push_back(code(g));
        v.push_back(code(b));
      }
    }
  }
  return v;
}

struct Row {
  const char* name;
  const Pair* pair;
  int32_t intent;
  cmsUInt32Number oracleFlags;
  int32_t max;
  double within;  // share of samples within `withinOf`
  int32_t withinOf;
  double mean;
};

TEST(ConversionOracleTest, CubesAndGreys) {
  const Row rows[] = {
      {"free sRGB to Adobe RGB", &kRgbFree, 0, 0, 3, 0.995, 1, 0.6},
      {"free sRGB to Adobe RGB", &kRgbFree, 1, 0, 3, 0.995, 1, 0.6},
      {"free sRGB to Adobe RGB", &kRgbFree, 2, 0, 3, 0.995, 1, 0.6},
      // Absolute colorimetric: about 0.1 % of the samples, all where the
      // library clips a channel to 0, come out at 4 here. Adobe RGB's
      // gamma of 2.2 is so steep at its foot that code 4 is a linear value
      // of 1e-4 (7 in 16 bits), below the precision of either PCS path.
      {"free sRGB to Adobe RGB", &kRgbFree, 3, 0, 4, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 0, 0, 3, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 1, 0, 3, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 2, 0, 3, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 3, 0, 3, 0.995, 1, 0.6},
      {"sRGB to CMYK", &kRgbCmyk, 1, cmsFLAGS_GRIDPOINTS(17), 4, 0.999, 2, 0.8},
      {"sRGB to CMYK", &kRgbCmyk, 2, cmsFLAGS_GRIDPOINTS(33), 8, 0.995, 2, 0.8},
      {"grey to sRGB", &kGreyRgb, 0, 0, 2, 0, 2, 0.6},
      {"grey to sRGB", &kGreyRgb, 1, 0, 2, 0, 2, 0.6},
  };
  const std::vector<uint8_t> cube = Cube();
  std::vector<uint8_t> greys(256);
  for (int32_t k = 0; k < 256; ++k) greys[k] = static_cast<uint8_t>(k);
  for (const Row& row : rows) {
    const bool grey = row.pair == &kGreyRgb;
    const Outputs o = RunBoth(*row.pair, row.intent, row.oracleFlags, grey ? greys : cube, grey ? 256 : 65 * 65);
    if (!o.ok) {
      ADD_FAILURE() << row.name << " intent " << row.intent << ": not converted (profiles installed?)";
      continue;
    }
    const Stats s = Compare(o.ours, o.oracle);
    SCOPED_TRACE(::testing::Message() << row.name << " intent " << row.intent << ": max " << s.max << ", within 1 "
                                      << s.withinOne << ", within 2 " << s.withinTwo << ", mean " << s.mean);
    EXPECT_LE(s.max, row.max);
    EXPECT_GE(row.withinOf == 1 ? s.withinOne : s.withinTwo, row.within);
    EXPECT_LE(s.mean, row.mean);
  }
}

// Flat 4096-pixel patches of 9^3 colours.
constexpr int32_t kPatch = 4096;

std::vector<uint8_t> Patches() {
  std::vector<uint8_t> pixels;
  pixels.reserve(729 * kPatch * 3);
  for (int32_t r = 0; r < 9; ++r) {
    for (int32_t g = 0; g < 9; ++g) {
      for (int32_t b = 0; b < 9; ++b) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(std::min(255, 32 * r)), static_cast<uint8_t>(std::min(255, 32 * g)),
                                static_cast<uint8_t>(std::min(255, 32 * b))};
        for (int32_t k = 0; k < kPatch; ++k) pixels.insert(pixels.end(), rgb, rgb + 3);
      }
    }
  }
  return pixels;
}

// The mean and the worst of the patches' mean differences, every channel.
std::pair<double, double> PatchDifferences(const Outputs& o, int32_t channels) {
  double sum = 0, worst = 0;
  for (int32_t p = 0; p < 729; ++p) {
    for (int32_t c = 0; c < channels; ++c) {
      double a = 0, b = 0;
      for (int32_t k = 0; k < kPatch; ++k) {
        a += o.ours[(static_cast<size_t>(p) * kPatch + k) * channels + c];
        b += o.oracle[(static_cast<size_t>(p) * kPatch + k) * channels + c];
      }
      const double d = std::fabs(a - b) / kPatch;
      worst = std::max(worst, d);
      sum += d;
    }
  }
  return {sum / (729 * channels), worst};
}

// Perceptual sRGB to CMYK, read through the dithered nearest node: the
// patches' means.
TEST(ConversionOracleTest, PerceptualCmykPatches) {
  const Outputs o = RunBoth(kRgbCmyk, 0, cmsFLAGS_GRIDPOINTS(17), Patches(), kPatch);
  ASSERT_TRUE(o.ok) << "profiles installed?";
  const auto [mean, worst] = PatchDifferences(o, 4);
  EXPECT_LE(worst, 6.0);
  EXPECT_LE(mean, 1.3) << "worst " << worst;
}

// Grey profiles whose connection space is Lab: the grey curve gives L*
// (1.0 is L* 100), in a version-2 profile and in a version-4 one made
// here with a curve of its own, to and from sRGB: 99 % of the samples
// within 2 codes of the library's, none further than 2, and perceptual to
// grey (dithered) in the patches' means. The library runs unoptimised: its
// optimised 8-bit path resamples the made curve and lands 4 codes low in
// its steep foot. Absolute colorimetric from grey is left out: the library
// takes the white of a version-2 display profile (sRGB's D65) as D50, so
// its D50-white grey comes out neutral there and warm here.
TEST(ConversionOracleTest, LabGreyProfiles) {
  fixtures::TempDir dir;
  const std::string made = dir / "lab_grey_v4.icc";
  std::vector<uint16_t> curve(256);
  for (int32_t k = 0; k < 256; ++k) curve[k] = static_cast<uint16_t>(std::lround(65535 * std::pow(k / 255.0, 0.8)));
  fixtures::IccProfileBuilder()
      .Version(0x04, 0x30)
      .ColourSpace("GRAY")
      .ConnectionSpace("Lab ")
      .Tag("wtpt", fixtures::IccXyz({{0.9642, 1.0, 0.82491}}))
      .Tag("kTRC", fixtures::IccCurv(curve))
      .WriteTo(made);
  const Pair madeToRgb{made.c_str(), testing::kSrgbFree, 15, 1, 0, 3, TYPE_GRAY_8, TYPE_RGB_8};
  const Pair rgbToMade{testing::kSrgbFree, made.c_str(), 0, 3, 15, 1, TYPE_RGB_8, TYPE_GRAY_8};
  std::vector<uint8_t> greys(256);
  for (int32_t k = 0; k < 256; ++k) greys[k] = static_cast<uint8_t>(k);
  const std::vector<uint8_t> cube = Cube();
  for (const Pair* pair : {&kLabGreyRgb, &kRgbLabGrey, &madeToRgb, &rgbToMade}) {
    const bool fromGrey = pair->inSamples == 1;
    for (int32_t intent = fromGrey ? 0 : 1; intent <= (fromGrey ? 2 : 3); ++intent) {
      const Outputs o = RunBoth(*pair, intent, cmsFLAGS_NOOPTIMIZE, fromGrey ? greys : cube, fromGrey ? 256 : 65 * 65);
      SCOPED_TRACE(::testing::Message() << pair->source << " to " << pair->destination << " intent " << intent);
      ASSERT_TRUE(o.ok) << "profiles installed?";
      const Stats s = Compare(o.ours, o.oracle);
      EXPECT_GE(s.withinTwo, 0.99) << "max " << s.max << ", mean " << s.mean;
      EXPECT_LE(s.max, 2) << "mean " << s.mean;
    }
    if (!fromGrey) {
      const Outputs o = RunBoth(*pair, 0, 0, Patches(), kPatch);
      ASSERT_TRUE(o.ok);
      const auto [mean, worst] = PatchDifferences(o, 1);
      EXPECT_LE(worst, 2.0) << pair->destination << " perceptual, mean " << mean;
      EXPECT_LE(mean, 1.0) << pair->destination << " perceptual, worst " << worst;
    }
  }
}

}  // namespace
}  // namespace vorn::colour
