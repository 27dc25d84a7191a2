// Pixel converters made from transforms of real profile chains: the tables
// of a matrix-shaper chain against its own stages, and the rows of a grey
// chain against the independent colour library (Little CMS 2).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/converter.h"
#include "halftone/colour/engine/converter_params.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/tables/table_memory.h"
#include "tests/colour/icc_test_support.h"

namespace vorn::colour {
namespace {

// Sends chains of installed ICC profiles through the colour engine and compares the pixels with
// those of Little CMS 2 within a few 8-bit codes. A profile's bytes are opened, a transform is
// built from the chain, converter parameters are filled from its tables, and the converter made
// from them turns one row. Each stage is checked before the next uses it. Scoped owners are
// declared in that order, so C++ destroys the parameters first, then the transform, then the
// profiles. The converters and the library's handles are released by hand.
const char* const kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kGrey = "/usr/share/color/icc/ghostscript/default_gray.icc";

// Holds the file's bytes for as long as the engine profile opened on them. Empty bytes leave p
// null without a failure, and the tests turn a null p into a skip.
struct Profile {
  std::vector<uint8_t> bytes;
  CMM_PROFILE* p = nullptr;
  explicit Profile(const char* path) : bytes(testing::ReadFile(path)) {
    if (bytes.empty()) return;
    PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(CmmOpenProfile(&loc, &p), kEngineOk) << path;
  }
  // The body runs before the members are destroyed, so the profile is closed while its bytes still
  // exist.
  ~Profile() {
    if (p != nullptr) CmmCloseProfile(p);
  }
  // Opens a separate library handle on the same bytes at each call; the caller must close it with
  // cmsCloseProfile.
  cmsHPROFILE Oracle() const {
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  }
};

struct OracleTransformCloser {
  void operator()(CMM_TRANSFORM* t) const { ReleaseTransform(t); }
};
using OracleTransformPtr = std::unique_ptr<CMM_TRANSFORM, OracleTransformCloser>;

// Uses EXPECT because a fatal ASSERT can only stand in a function returning void; callers
// therefore check the pointer for null themselves.
OracleTransformPtr Build(std::vector<CHAIN_ENTRY> chain, int32_t intent) {
  const TRANSFORM_FLAGS flags{};
  CMM_TRANSFORM* t = nullptr;
  EXPECT_EQ(BuildTransform(chain.data(), static_cast<int32_t>(chain.size()), intent, &flags, &t), kEngineOk);
  return OracleTransformPtr(t);
}

// The parameters of a transform's table block and the block they refer to.
struct Params {
  CONVERTER_PARAMS params{};
  void* memory = nullptr;
  int32_t rc;
  // Keeps the return code instead of asserting on it, so that the allocation test can expect a
  // failure here.
  Params(const CMM_TRANSFORM* t, const STEP_FORMAT& format) {
    rc = FillConverterParams(t->tables, t->auxiliaryA, t->intent, &t->flags, &params, &format, &memory);
  }
  ~Params() { ReleaseTableBlock(memory); }
};

// Input and output get the same 8-bit layout with no padding between rows: 256 RGB pixels give 256
// x 3 = 768 bytes, the size of the test's vectors.
STEP_FORMAT Format8(int32_t width, int32_t kind, int32_t samples) {
  return {width, 1, 8, width * samples, kind, samples, 0, 8, width * samples, kind, samples, 0, 0};
}

TEST(PixelConverterOracleTest, MatrixShaperChain) {
  Profile srgb(kSrgb), adobe(kAdobe);
  if (srgb.p == nullptr || adobe.p == nullptr) GTEST_SKIP() << "profiles not installed";
  OracleTransformPtr t = Build({{srgb.p, 0}, {adobe.p, 0}}, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->tables->layout, kLayoutMatrix);
  const STEP_FORMAT format = Format8(256, kPixelRgb, 3);
  Params p(t.get(), format);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.params.kind, kConverterMatrix);
  const MATRIX_RECORD& m = p.params.matrix;
  EXPECT_EQ(m.inputCurves.inputBits, 8);
  EXPECT_EQ(m.outputCurves.outputBits, 16);
  for (int32_t c = 0; c < 3; ++c) {
    const auto* in = static_cast<const uint16_t*>(m.inputCurves.tables[c]);
    const auto* out = static_cast<const uint16_t*>(m.outputCurves.tables[c]);
    EXPECT_EQ(in[0], 0);
    EXPECT_GE(in[255], 65534);
    // Strict here, because 256 codes spread over 16 bits must stay distinct; the output table has
    // 65536 entries, and where its curve is flatter than 1 neighbours round to the same value.
    for (int32_t k = 1; k < 256; ++k) ASSERT_GT(in[k], in[k - 1]) << c << " " << k;
    for (int32_t k = 1; k < 65536; ++k) ASSERT_GE(out[k], out[k - 1]) << c << " " << k;
    EXPECT_GE(out[65535], 65534);
  }

  // The two matrix stages composed, the first applied first, each row
  // scaled to sum to 1 (device white stays white) as the stages' product
  // is.
  std::vector<const CMM_STEP*> matrices;
  for (int32_t s = 0; s < t->tables->stageCount; ++s) {
    if (t->tables->stages[s].type == kStepMatrix) matrices.push_back(&t->tables->stages[s]);
  }
  // Both indices are used below, so exactly two matrix stages must be present.
  ASSERT_EQ(matrices.size(), 2u);
  auto entry = [](const CMM_STEP* s, int r, int c) {
    const CMM_RATIONAL& e = s->matrix.entries[r][c];
    return static_cast<double>(e.numerator) / e.denominator;
  };
  PIXEL_CONVERTER* conv = nullptr;
  ASSERT_EQ(CreatePixelConverter(&p.params, &format, 0, &conv), 0);
  // The prepared rows are fixed-point numbers: with 14 fraction bits, 1.0 would be stored as
  // 16384. The tolerance of 1.0 below is one unit of that scale.
  const double scale = std::ldexp(1.0, static_cast<int>(conv->matrixPrep.fractionBits));
  for (int r = 0; r < 3; ++r) {
    double v[3] = {}, sum = 0;
    for (int c = 0; c < 3; ++c) {
      // The later stage stands on the left of the product, since the matrices act on column
      // vectors.
      for (int k = 0; k < 3; ++k) v[c] += entry(matrices[1], r, k) * entry(matrices[0], k, c);
      sum += v[c];
    }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(conv->matrixPrep.rows[r][c], v[c] / sum * scale, 1.0) << r << " " << c;
  }

  // The row against the library: sRGB to Adobe RGB, every code on each channel.
  std::vector<uint8_t> source(256 * 3), result(256 * 3), expected(256 * 3);
  for (int32_t k = 0; k < 256; ++k) {
    source[3 * k] = static_cast<uint8_t>(k);
    source[3 * k + 1] = static_cast<uint8_t>(255 - k);
    // Wraps modulo 256 (k = 37 gives 259, stored as 3); as 7 is odd, each code still occurs
    // exactly once.
    source[3 * k + 2] = static_cast<uint8_t>(k * 7);
  }
  ASSERT_EQ(ConvertRows(conv, 1, source.data(), result.data()), 0);
  cmsHPROFILE a = srgb.Oracle(), b = adobe.Oracle();
  // cmsFLAGS_NOOPTIMIZE keeps the library from replacing its pipeline with a precalculated
  // approximation, so the reference comes from the profiles' own curves and matrices.
  cmsHTRANSFORM x = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(x, nullptr);
  cmsDoTransform(x, source.data(), expected.data(), 256);
  int worst = 0;
  for (size_t i = 0; i < result.size(); ++i) worst = std::max(worst, std::abs(result[i] - expected[i]));
  EXPECT_LE(worst, 3);
  cmsDeleteTransform(x);
  cmsCloseProfile(b);
  cmsCloseProfile(a);
  DestroyPixelConverter(conv);
}

TEST(PixelConverterOracleTest, GreyThroughRgbAndBack) {
  Profile grey(kGrey), srgb(kSrgb);
  if (grey.p == nullptr || srgb.p == nullptr) GTEST_SKIP() << "profiles not installed";
  OracleTransformPtr t = Build({{grey.p, 0}, {srgb.p, 0}, {grey.p, 0}}, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->tables->layout, kLayoutTable);
  const STEP_FORMAT format = Format8(256, kPixelGrey, 1);
  Params p(t.get(), format);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.params.table.layout, kLayoutMultilinear);
  // One node for each 8-bit grey code.
  EXPECT_EQ(p.params.table.gridSizes[0], 256);
  PIXEL_CONVERTER* conv = nullptr;
  ASSERT_EQ(CreatePixelConverter(&p.params, &format, 0, &conv), 0);
  std::vector<uint8_t> source(256), result(256), expected(256);
  for (int32_t k = 0; k < 256; ++k) source[k] = static_cast<uint8_t>(k);
  ASSERT_EQ(ConvertRows(conv, 1, source.data(), result.data()), 0);
  DestroyPixelConverter(conv);

  // The library names the middle profile twice: into RGB and out of it.
  cmsHPROFILE chain[4] = {grey.Oracle(), srgb.Oracle(), srgb.Oracle(), grey.Oracle()};
  // The library picks each profile's direction from the colour space reached so far, so the first
  // sRGB entry leads into RGB and the second out of it.
  cmsHTRANSFORM x = cmsCreateMultiprofileTransform(chain, 4, TYPE_GRAY_8, TYPE_GRAY_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(x, nullptr);
  cmsDoTransform(x, source.data(), expected.data(), 256);
  for (int32_t k = 0; k < 256; ++k) EXPECT_NEAR(result[k], expected[k], 2) << k;
  cmsDeleteTransform(x);
  // Each entry came from its own Oracle() call, so no handle is closed twice.
  for (cmsHPROFILE h : chain) cmsCloseProfile(h);
}

// Filling and creating fail at each allocation in turn and keep nothing.
TEST(PixelConverterOracleTest, AllocationFailures) {
  Profile srgb(kSrgb), adobe(kAdobe);
  if (srgb.p == nullptr || adobe.p == nullptr) GTEST_SKIP() << "profiles not installed";
  OracleTransformPtr t = Build({{srgb.p, 0}, {adobe.p, 0}}, 0);
  ASSERT_NE(t, nullptr);
  const STEP_FORMAT format = Format8(4, kPixelRgb, 3);
  for (uint32_t n = 1; n <= 2; ++n) {
    // Armed only after the transform is built, so n counts the allocations of the fill alone; 0
    // switches the failure off again before the checks run.
    codec::CmmFailAllocation(n);
    Params p(t.get(), format);
    codec::CmmFailAllocation(0);
    EXPECT_EQ(p.rc, kEngineErrMemory) << n;
    EXPECT_EQ(p.memory, nullptr);
  }
  Params p(t.get(), format);
  ASSERT_EQ(p.rc, 0);
  // The converter, its matrix and the 8-bit member's prepared tables.
  for (uint32_t n = 1; n <= 4; ++n) {
    PIXEL_CONVERTER* conv = nullptr;
    codec::CmmFailAllocation(n);
    const int32_t rc = CreatePixelConverter(&p.params, &format, 0, &conv);
    codec::CmmFailAllocation(0);
    EXPECT_EQ(rc, n <= 3 ? kConvErrMemory : kConvOk) << n;
    if (conv != nullptr) DestroyPixelConverter(conv);
  }
}

}  // namespace
}  // namespace vorn::colour
