// Tables sampled from the step lists of real profiles against the
// independent colour library's own evaluation of the same profiles.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/node_placement.h"
#include "halftone/colour/tables/node_positions.h"
#include "halftone/colour/tables/table_entries.h"
#include "tests/colour/icc_test_support.h"
#include "tools/fixtures/step_list_builder.h"

namespace vorn::colour {
namespace {

// Samples colour tables from step lists built out of installed ICC profiles and holds them against
// Little CMS, which evaluates the same profile bytes on its own. Each test reads the profiles,
// skips if one is missing, builds a list with StepListBuilder, samples it to 16-bit values in
// 32-bit entries and walks the nodes with the first channel slowest. The RGB and CMYK tests
// compare Lab values with Little CMS. The last test has no outside reference: it checks the placed
// node positions themselves and the neutrality of a table sampled on them.
const char* const kStepSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kStepAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Owns a sampled table for the length of a scope, so a failed ASSERT, which returns early, still
// frees it. A table that was never filled has a null handle and is left alone.
struct Sampled {
  CMM_LUT t{};
  ~Sampled() {
    if (t.dataHandle != nullptr) FreeLut(&t);
  }
  // Valid only for tables sampled as kCmmData32, which each spec here asks for.
  const int32_t* v() const { return static_cast<const int32_t*>(t.clutData); }
};

// 16-bit Lab codes in the version-4 encoding from the table's encoding.
double ToV4(int32_t v, uint32_t version) { return version == 2 ? v * 257.0 / 256.0 : v; }

TEST(StepOracle, RgbMatrixProfilesToLabOn33Nodes) {
  struct Case {
    const char* path;
    double tolerance;
  };
  for (const Case c : {Case{kStepSrgb, 4}, Case{kStepAdobe, 4}}) {
    const auto bytes = testing::ReadFile(c.path);
    if (bytes.empty()) GTEST_SKIP() << c.path << " is not installed";
    fixtures::StepListBuilder b;
    ASSERT_EQ(b.AddProfile(bytes, ""), "") << c.path;
    const CMM_STEP_LIST list = b.List();
    const int32_t sizes[3] = {33, 33, 33};
    const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, sizes, nullptr};
    Sampled lut;
    uint32_t flags = 0x4 | kSampleLabOutput | kSampleXyzResultToLab;
    ASSERT_EQ(SampleChainToLut(&spec, &list, &flags, &lut.t, 0), kCmmOk);
    ASSERT_EQ(lut.t.outputChannels, 3);
    // The last step's version tells which 16-bit Lab encoding the table holds. In version 2, L =
    // 100 is 65280, and ToV4 turns that into 65280 * 257 / 256 = 65535.
    const uint32_t version = list.steps[list.count - 1].version;

    cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Without cmsFLAGS_NOOPTIMIZE Little CMS may replace the chain by a resampled table of its
    // own, and the comparison would then include its interpolation error.
    cmsHTRANSFORM x = cmsCreateTransform(in, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(x, nullptr);
    double worst = 0;
    for (int64_t g = 0; g < 33 * 33 * 33; ++g) {
      // Node 1123 = 1089 + 33 + 1 is (1, 1, 1).
      const int64_t d[3] = {g / (33 * 33), g / 33 % 33, g % 33};
      cmsUInt16Number rgb[3], want[3];
      // Nodes are 2048 codes apart. The last would be 32 * 2048 = 65536, which wraps to 0 in 16
      // bits, hence the cap at 65535.
      for (int k = 0; k < 3; ++k) rgb[k] = static_cast<cmsUInt16Number>(std::min<int64_t>(d[k] * 65536 / 32, 65535));
      cmsDoTransform(x, rgb, want, 1);
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(ToV4(lut.v()[g * 3 + k], version) - want[k]));
    }
    // The tolerance counts 16-bit codes: 4 codes are about 0.006 in L and 0.016 in a or b.
    EXPECT_LE(worst, c.tolerance) << c.path;
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(in);
  }
}

TEST(StepOracle, CmykLut16ToLabOn17Nodes) {
  const auto bytes = testing::ReadFile(kCmyk);
  if (bytes.empty()) GTEST_SKIP() << kCmyk << " is not installed";
  fixtures::StepListBuilder b;
  ASSERT_EQ(b.AddProfile(bytes, "A2B0"), "");
  const CMM_STEP_LIST list = b.List();
  const int32_t sizes[4] = {17, 17, 17, 17};
  const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, sizes, nullptr};
  Sampled lut;
  ASSERT_EQ(CmmSampleTable(&spec, &list, 0x4, &lut.t, 0), kCmmOk);
  ASSERT_EQ(lut.t.outSpace, kSpaceLab);
  const uint32_t version = list.steps[list.count - 1].version;

  cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  // Evaluates the tag itself, with no transform built around it. The pipeline belongs to the
  // profile, so p stays open until the loop is done and the pipeline is not freed here.
  auto* pipeline = static_cast<cmsPipeline*>(cmsReadTag(p, cmsSigAToB0Tag));
  ASSERT_NE(pipeline, nullptr);
  double worst = 0, sum = 0;
  const int64_t nodes = 17 * 17 * 17 * 17;
  for (int64_t g = 0; g < nodes; ++g) {
    const int64_t d[4] = {g / 4913, g / 289 % 17, g / 17 % 17, g % 17};
    float in[4], out[3];
    for (int k = 0; k < 4; ++k) in[k] = static_cast<float>(d[k] / 16.0);
    cmsPipelineEvalFloat(in, out, pipeline);
    // The tag's Lab as fractions of the legacy 16-bit encoding (0xFF00 = 100).
    double e = 0;
    for (int k = 0; k < 3; ++k) {
      const double ours = lut.v()[g * 3 + k] / (version == 2 ? 65280.0 : 65535.0);
      // L spans 100 units and a and b span 255. The offset of 128 in a and b cancels in the
      // difference, so e is the plain Euclidean Lab distance.
      const double scale = k == 0 ? 100.0 : 255.0;
      const double theirs = out[k] * 65535.0 / 65280.0;
      const double diff = (ours - theirs) * scale;
      e += diff * diff;
    }
    e = std::sqrt(e);
    worst = std::max(worst, e);
    sum += e;
  }
  // Recorded before the checks, so the test report carries the figures whether or not the limits
  // hold.
  RecordProperty("worst", std::to_string(worst));
  RecordProperty("mean", std::to_string(sum / nodes));
  EXPECT_LE(worst, 1.0);
  EXPECT_LE(sum / nodes, 0.25);
  cmsCloseProfile(p);
}

// Nodes placed along the neutral response of RGB links of real profiles.
TEST(StepOracle, PlacedNodesOfRgbLinks) {
  const auto srgb = testing::ReadFile(kStepSrgb);
  const auto adobe = testing::ReadFile(kStepAdobe);
  if (srgb.empty() || adobe.empty()) GTEST_SKIP() << "profiles not installed";
  constexpr int32_t n = 33;
  const int32_t counts[3] = {n, n, n};
  const CMM_NODE_REQUEST req{kCmmData32, 16, 1, counts};
  std::vector<int32_t> uniform(n);
  UniformNodePositions(n, uniform.data());
  {
    fixtures::StepListBuilder b;
    ASSERT_EQ(b.AddProfile(srgb, ""), "");
    ASSERT_EQ(b.AddProfile(srgb, "", true), "");
    const CMM_STEP_LIST list = b.List();
    CMM_GRID_TABLE set{};
    ASSERT_EQ(BuildStageGrid(&req, &list, &set), kCmmOk);
    // A link from a profile to itself has a nearly straight neutral response, so placement should
    // fall back to even spacing. Dividing by 256 brings the 16-bit positions to the 8-bit scale of
    // the uniform ones. The two end nodes are checked on the second link.
    for (int c = 0; c < 3; ++c)
      for (int j = 1; j + 1 < n; ++j)
        EXPECT_NEAR(static_cast<const uint32_t*>(set.gridPositions[c])[j] / 256.0, uniform[j], 1.0) << c << " " << j;
    FreeStageGrid(&set);
  }
  fixtures::StepListBuilder b;
  ASSERT_EQ(b.AddProfile(srgb, ""), "");
  ASSERT_EQ(b.AddProfile(adobe, "", true), "");
  const CMM_STEP_LIST list = b.List();
  CMM_GRID_TABLE set{};
  ASSERT_EQ(BuildStageGrid(&req, &list, &set), kCmmOk);
  // The ends must sit exactly on 0 and 65535 to cover the whole input range, and positions must
  // rise strictly, since two equal ones would make a cell of zero width.
  for (int c = 0; c < 3; ++c) {
    const auto* p = static_cast<const uint32_t*>(set.gridPositions[c]);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[n - 1], 65535u);
    for (int j = 1; j < n; ++j) EXPECT_GT(p[j], p[j - 1]) << c << " " << j;
  }
  // Sampled on those nodes with grey balancing: the diagonal is neutral at 8 bits.
  const CMM_TABLE_SPEC spec{kTableNodeSet, kCmmData32, 16, nullptr, &set};
  Sampled lut;
  ASSERT_EQ(CmmSampleTable(&spec, &list, 0x4 | kSampleBalanceGrey, &lut.t, 0), kCmmOk);
  for (int64_t d = 0; d < n; ++d) {
    // Node (d, d, d) is entry d * 1123, with three values each. Only the high bytes are compared
    // below: 0x8000 and 0x80FF count as the same grey.
    const int32_t* v = lut.v() + (d * n * n + d * n + d) * 3;
    EXPECT_EQ(v[0] >> 8, v[1] >> 8) << d;
    EXPECT_EQ(v[0] >> 8, v[2] >> 8) << d;
  }
  // The spec points at this set, so it is released only after sampling.
  FreeStageGrid(&set);
}

}  // namespace
}  // namespace vorn::colour
