// Black points of installed printer profiles against an independent
// implementation of the same detection (Little CMS 2), where both follow
// ISO 18619: destination black points at intents 0 to 2 and source black
// points at intent 1 of version-2 CMYK profiles, and the compensation
// element an output step carries for them.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "halftone/colour/engine/black_point.h"
#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/engine/profile_step.h"
#include "halftone/colour/engine/transform.h"
#include "tests/colour/icc_test_support.h"
#include "tests/colour/node_oracle.h"

namespace vorn::colour {
namespace {

const char* const kOracleSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kOraclePsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// An installed profile opened by both readers.
struct Both {
  std::vector<uint8_t> bytes;
  CMM_PROFILE* profile = nullptr;
  cmsHPROFILE oracle = nullptr;
  int32_t pcs = 0, data = 0;
  explicit Both(const char* path) : bytes(testing::ReadFile(path)) {
    if (bytes.empty()) return;
    PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
    if (CmmOpenProfile(&loc, &profile) != kEngineOk) profile = nullptr;
    oracle = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (profile != nullptr) {
      GetHeaderCode(profile, kHeaderConnectionSpace, &pcs);
      GetHeaderCode(profile, kHeaderDataSpace, &data);
    }
  }
  ~Both() {
    if (profile != nullptr) CmmCloseProfile(profile);
    if (oracle != nullptr) cmsCloseProfile(oracle);
  }
};

// L* of a record, and of the oracle's XYZ.
double RecordL(const BLACK_POINT& p) { return 100.0 * p.words[0] / p.words[1]; }
double OracleL(const cmsCIEXYZ& xyz) {
  cmsCIELab lab;
  cmsXYZ2Lab(nullptr, &lab, &xyz);
  return lab.L;
}

// L* of Lab (0, 0, 0) out through the profile and back at relative
// colorimetric intent, without compensation: the perceptual black of a
// profile whose only tables are those of intent 0.
double RoundTripOfBlack(cmsHPROFILE profile) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE chain[4] = {lab, profile, profile, lab};
  cmsBool bpc[4] = {FALSE, FALSE, FALSE, FALSE};
  cmsUInt32Number intents[4] = {1, 1, 1, 1};
  cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
  cmsHTRANSFORM x = cmsCreateExtendedTransform(nullptr, 4, chain, bpc, intents, adaptation, nullptr, 0, TYPE_Lab_DBL,
                                               TYPE_Lab_DBL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  cmsCIELab in{0, 0, 0}, out{};
  if (x != nullptr) cmsDoTransform(x, &in, &out, 1);
  if (x != nullptr) cmsDeleteTransform(x);
  cmsCloseProfile(lab);
  return x != nullptr ? out.L : -1;
}

TEST(BlackPointOracle, PrinterProfilesAgreeWithinOneLightnessUnit) {
  struct Case {
    const char* path;
    int32_t intent;
    bool destination;
    double expected;  // L* of the oracle, about
  } cases[] = {
      {kDefaultCmyk, 0, true, 16.1}, {kDefaultCmyk, 1, true, 16.5}, {kDefaultCmyk, 2, true, 16.1},
      {kDefaultCmyk, 1, false, 16.5},
  };
  for (const Case& c : cases) {
    Both p(c.path);
    if (p.bytes.empty()) GTEST_SKIP() << c.path << " is not installed";
    ASSERT_NE(p.profile, nullptr) << c.path;
    ASSERT_NE(p.oracle, nullptr) << c.path;
    const std::string name = std::string(c.path) + (c.destination ? " destination " : " source ") +
                             std::to_string(c.intent);
    cmsCIEXYZ xyz{};
    BLACK_POINT ours{};
    if (c.destination) {
      ASSERT_TRUE(cmsDetectDestinationBlackPoint(&xyz, p.oracle, static_cast<cmsUInt32Number>(c.intent), 0));
      ASSERT_EQ(DestinationBlackPoint(p.profile, c.intent, p.pcs, p.data, &ours), kEngineOk) << name;
    } else {
      ASSERT_TRUE(cmsDetectBlackPoint(&xyz, p.oracle, static_cast<cmsUInt32Number>(c.intent), 0));
      ASSERT_EQ(SourceBlackPoint(p.profile, c.intent, p.pcs, p.data, &ours), kEngineOk) << name;
    }
    EXPECT_NEAR(OracleL(xyz), c.expected, 0.5) << name;
    EXPECT_NEAR(RecordL(ours), OracleL(xyz), 1.0) << name;
    // X, Y, Z of the record are the XYZ of its Lab.
    EXPECT_NEAR(ours.words[4] / 65536.0, xyz.Y, 0.002) << name;
  }
}

TEST(BlackPointOracle, VersionFourPrinterWithOnlyPerceptualTables) {
  // ps_cmyk (version 4, XYZ connection space, tables of intent 0 only): at
  // intent 1 both black points are its perceptual black. The oracle's own
  // detection forces compensation on every version-4 perceptual link and
  // reports L* 3.1; the round trip through the tables themselves is the
  // black of the detection here.
  Both p(kOraclePsCmyk);
  if (p.bytes.empty()) GTEST_SKIP() << kOraclePsCmyk << " is not installed";
  ASSERT_NE(p.profile, nullptr);
  ASSERT_EQ(p.pcs, 5);
  const double oracle = RoundTripOfBlack(p.oracle);
  ASSERT_GE(oracle, 0.0);
  BLACK_POINT source{}, destination{};
  ASSERT_EQ(SourceBlackPoint(p.profile, 1, p.pcs, p.data, &source), kEngineOk);
  ASSERT_EQ(DestinationBlackPoint(p.profile, 1, p.pcs, p.data, &destination), kEngineOk);
  EXPECT_NEAR(RecordL(source), oracle, 1.0);
  EXPECT_NEAR(RecordL(destination), oracle, 1.0);
}

TEST(BlackPointOracle, OutputStepCarriesBothRecords) {
  Both rgb(kOracleSrgb);
  Both cmyk(kDefaultCmyk);
  if (rgb.bytes.empty() || cmyk.bytes.empty()) GTEST_SKIP() << "profiles not installed";
  ASSERT_NE(rgb.profile, nullptr);
  ASSERT_NE(cmyk.profile, nullptr);
  BLACK_POINT source{}, destination{};
  ASSERT_EQ(SourceBlackPoint(rgb.profile, 1, rgb.pcs, rgb.data, &source), kEngineOk);
  ASSERT_EQ(DestinationBlackPoint(cmyk.profile, 1, cmyk.pcs, cmyk.data, &destination), kEngineOk);
  const PROFILE_PAIR pair{rgb.profile, 1, cmyk.profile, 1};
  PROFILE_STEP step{};
  ASSERT_EQ(BuildProfileStep(&pair, kStepOutput, kFlagBlackPoint, &step), kEngineOk);
  ASSERT_EQ(step.elementCount, 2);
  const STEP_ELEMENT& e = step.elements[0];
  EXPECT_EQ(e.kind, kElementBlackPoint);
  EXPECT_EQ(std::vector<int32_t>(e.blackPoint.source.words, e.blackPoint.source.words + 8),
            std::vector<int32_t>(source.words, source.words + 8));
  EXPECT_EQ(std::vector<int32_t>(e.blackPoint.destination.words, e.blackPoint.destination.words + 8),
            std::vector<int32_t>(destination.words, destination.words + 8));
  EXPECT_EQ(step.elements[1].kind, kElementTable);
  EXPECT_GT(destination.words[0], 0);
  FreeStepElements(&step);
}

TEST(BlackPointOracle, CompensatedRgbToCmykNodesMatchTheOracle) {
  // The sampled table of sRGB to default_cmyk with compensation against the
  // oracle's 16-bit transform with its compensation: every node within 256,
  // 99 in 100 values within 64.
  Both rgb(kOracleSrgb);
  Both cmyk(kDefaultCmyk);
  if (rgb.bytes.empty() || cmyk.bytes.empty()) GTEST_SKIP() << "profiles not installed";
  ASSERT_NE(rgb.profile, nullptr);
  ASSERT_NE(cmyk.profile, nullptr);
  CHAIN_ENTRY chain[2] = {{rgb.profile, 1}, {cmyk.profile, 1}};
  TRANSFORM_FLAGS flags{};
  flags.flags = static_cast<int32_t>(kTransformBlackPoint);
  CMM_TRANSFORM* t = nullptr;
  ASSERT_EQ(BuildTransform(chain, 2, 1, &flags, &t), kEngineOk);
  const CMM_LUT& lut = t->tables->table;
  ASSERT_EQ(lut.gridSizes[0], 17);
  ASSERT_EQ(lut.outputChannels, 4);
  const auto* values = static_cast<const int32_t*>(lut.clutData);

  cmsHTRANSFORM x = cmsCreateTransform(rgb.oracle, TYPE_RGB_16, cmyk.oracle, TYPE_CMYK_16,
                                       INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  ASSERT_NE(x, nullptr);
  int32_t moved = 0;
  cmsHTRANSFORM plain =
      cmsCreateTransform(rgb.oracle, TYPE_RGB_16, cmyk.oracle, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_NOOPTIMIZE);
  test::NodeDistance d;
  test::ForEachRgbNode17([&](int64_t g, const cmsUInt16Number* in) {
    cmsUInt16Number want[4], without[4];
    cmsDoTransform(x, in, want, 1);
    cmsDoTransform(plain, in, without, 1);
    for (int k = 0; k < 4; ++k) {
      d.Add(values[g * 4 + k] - want[k]);
      moved += std::abs(want[k] - without[k]) > 256 ? 1 : 0;
    }
  });
  RecordProperty("worst", d.worst);
  EXPECT_LE(d.worst, 256);
  EXPECT_GE(d.near * 100, d.total * 99);
  EXPECT_GT(moved, 0) << "the compensation changes the table";
  cmsDeleteTransform(plain);
  cmsDeleteTransform(x);
  ReleaseTransform(t);
}

}  // namespace
}  // namespace vorn::colour
