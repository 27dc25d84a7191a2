// The profile link: CMYK pixels through a device link held in memory, and
// the profiles, transforms and conversions it refuses.
#include "halftone/colour/profile_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/engine_codes.h"
#include "tests/colour/device_link_oracle.h"
#include "tests/colour/engine_calls.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::colour {
namespace {

using testing::kCmykGs;
using testing::ProfileBytes;

std::vector<uint8_t> IdentityLink() { return fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut()); }

int32_t Hold(CProfileLink& link, const std::vector<uint8_t>& bytes) {
  return link.SetProfileData(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Pixels whose four samples run through the values, out of step.
std::vector<uint32_t> PixelsOf(const std::vector<uint32_t>& values) {
  std::vector<uint32_t> src;
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i)
    src.insert(src.end(), {values[i], values[n - 1 - i], values[i * 7 % n], values[(i * 13 + 5) % n]});
  return src;
}

std::vector<uint32_t> EveryValue() {
  std::vector<uint32_t> v(256);
  for (uint32_t k = 0; k < 256; ++k) v[k] = k;
  return PixelsOf(v);
}

// The engine reads an 8-bit sample x as x/256 of full scale and samples a
// link on 17 points per input, at x = 0, 16, ..., 240 and 255 (full scale):
// an identity link returns every sample up to 240, and 255, unchanged.
std::vector<uint32_t> IdentityValues() {
  std::vector<uint32_t> v(242);
  for (uint32_t k = 0; k <= 240; ++k) v[k] = k;
  v[241] = 255;
  return PixelsOf(v);
}

TEST(ProfileLink, StartsEmptyAndKeepsACopy) {
  CProfileLink link;
  EXPECT_EQ(link.GetProfileCount(), 0);
  EXPECT_EQ(link.GetInputFormat(), kLinkIdleFormat);
  EXPECT_EQ(link.GetOutputFormat(), kLinkIdleFormat);
  std::vector<uint8_t> bytes = IdentityLink();
  ASSERT_EQ(Hold(link, bytes), 0);
  EXPECT_EQ(link.GetProfileCount(), 1);
  ASSERT_EQ(link.GetProfileSize(), bytes.size());
  EXPECT_NE(link.GetProfileCopy(), bytes.data());
  const std::vector<uint8_t> held(link.GetProfileCopy(), link.GetProfileCopy() + bytes.size());
  EXPECT_EQ(held, bytes);
  // The copy is the link's own: the caller's bytes may go.
  bytes.assign(bytes.size(), 0xA5);
  std::vector<uint32_t> out(4, 99);
  const uint32_t src[4] = {16, 32, 48, 64};
  ASSERT_EQ(link.Convert(src, out.data(), 1), 0);
  EXPECT_EQ(out, (std::vector<uint32_t>{16, 32, 48, 64}));
  EXPECT_EQ(link.GetInputFormat(), kLinkPixelFormat);
  EXPECT_EQ(link.GetOutputFormat(), kLinkPixelFormat);
  EXPECT_EQ(link.Close(), 0);
  EXPECT_EQ(link.GetProfileCount(), 0);
  EXPECT_EQ(link.GetProfileCopy(), nullptr);
  EXPECT_EQ(link.Convert(src, out.data(), 1), 1);
}

TEST(ProfileLink, IdentityLinkKeepsTheSamplesAndNarrowsToTheLowByte) {
  CProfileLink link;
  ASSERT_EQ(Hold(link, IdentityLink()), 0);
  const std::vector<uint32_t> src = IdentityValues();
  const auto n = static_cast<uint32_t>(src.size() / 4);
  std::vector<uint32_t> out(src.size(), 0xDEAD);
  ASSERT_EQ(link.Convert(src.data(), out.data(), n), 0);
  EXPECT_EQ(out, src);
  // Samples above 255 count by their low 8 bits.
  std::vector<uint32_t> wide(src);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] += (i + 1) << 8;
  wide[0] = 0xFFFFFF00;
  std::vector<uint32_t> narrowed(src.size(), 0xDEAD);
  ASSERT_EQ(link.Convert(wide.data(), narrowed.data(), n), 0);
  EXPECT_EQ(narrowed, src);
}

TEST(ProfileLink, ARealLinkConvertsAsItsMakerDoes) {
  const std::vector<uint8_t> bytes = testing::DefaultToPsCmykLink();
  if (bytes.empty()) GTEST_SKIP() << "the ghostscript CMYK profiles are not installed";
  CProfileLink link;
  ASSERT_EQ(Hold(link, bytes), 0);
  const std::vector<uint32_t> src = EveryValue();
  std::vector<uint32_t> out(src.size());
  ASSERT_EQ(link.Convert(src.data(), out.data(), 256), 0);
  const std::vector<uint8_t> pixels(src.begin(), src.end());
  const std::vector<uint8_t> expected = testing::LinkConvert8(bytes, pixels);
  ASSERT_EQ(expected.size(), out.size());
  int worst = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_LE(out[i], 255u);
    worst = std::max(worst, std::abs(static_cast<int>(out[i]) - expected[i]));
  }
  EXPECT_LE(worst, 2);
}

// A link whose two-entry curves do not start at 0: input curve M runs from
// full scale down to 0, output curve K stays at full scale. C and Y pass as
// the identity does. M reads 1 - x/256 of full scale on the grid, so a grid
// sample x = 16j converts to 256 - x (0 to 255, 255 to 0), and K is 255
// whatever it was.
TEST(ProfileLink, TwoEntryCurvesReadBothEntries) {
  fixtures::IccLut lut = fixtures::IccIdentityCmykLut();
  lut.input_tables[2] = 65535;  // M: {65535, 0}
  lut.input_tables[3] = 0;
  lut.output_tables[6] = 65535;  // K: {65535, 65535}
  CProfileLink link;
  ASSERT_EQ(Hold(link, fixtures::IccCmykLinkBytes(lut)), 0);
  std::vector<uint32_t> grid;
  for (uint32_t x = 0; x <= 240; x += 16) grid.push_back(x);
  grid.push_back(255);
  const std::vector<uint32_t> src = PixelsOf(grid);
  const auto n = static_cast<uint32_t>(src.size() / 4);
  std::vector<uint32_t> out(src.size());
  ASSERT_EQ(link.Convert(src.data(), out.data(), n), 0);
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < src.size(); i += 4) {
    const uint32_t m = src[i + 1];
    expected.insert(expected.end(), {src[i], m == 0 ? 255 : m == 255 ? 0 : 256 - m, src[i + 2], 255});
  }
  EXPECT_EQ(out, expected);
}

// The reverse link (ps_cmyk to default_cmyk, a 17^4 table between identity
// curves) against a model of our 8-bit conventions: the link sampled on 17
// points per input at j/16 of full scale, each node rounded to 16 bits of a
// full scale of 65536; an 8-bit sample x in cell j = x div 16 (cell 15 for
// 240 to 255) with weight trunc(255 f + 0.5) of 255, f = (x - 16j)/16, or
// (x - 240)/15 in the last cell; the 16 corners blended multilinearly,
// rounded; the result (v + 128) >> 8, at most 255. The link's own 8-bit
// conversion reads x as x/255 and blends its table otherwise (linearly
// along C between tetrahedra of M, Y and K): over all 17^4 nodes it
// differs by up to 8 counts, between them by up to about 30.
TEST(ProfileLink, AReverseLinkConvertsAsTheModelOfOurConventions) {
  const std::vector<uint8_t> bytes =
      testing::SavedCmykLink(testing::kOraclePsCmyk, testing::kOracleCmyk, INTENT_PERCEPTUAL, 4.3, 0);
  if (bytes.empty()) GTEST_SKIP() << "the ghostscript CMYK profiles are not installed";
  constexpr size_t kG = 17;
  std::vector<double> at;
  for (size_t n = 0; n < kG * kG * kG * kG; ++n) {
    for (size_t d : {n / (kG * kG * kG), n / (kG * kG) % kG, n / kG % kG, n % kG}) at.push_back(d / 16.0);
  }
  const std::vector<double> f = testing::LinkEvaluate(bytes, at);
  ASSERT_EQ(f.size(), at.size());
  std::vector<double> node(f.size());
  for (size_t i = 0; i < f.size(); ++i) node[i] = std::clamp(std::round(f[i] * 65536), 0.0, 65535.0);

  std::vector<uint32_t> grid;  // the nodes, then pixels between them
  for (uint32_t x = 0; x <= 240; x += 16) grid.push_back(x);
  grid.push_back(255);
  std::vector<uint32_t> src = PixelsOf(grid);
  const std::vector<uint32_t> every = EveryValue();
  src.insert(src.end(), every.begin(), every.end());
  const auto n = static_cast<uint32_t>(src.size() / 4);
  CProfileLink link;
  ASSERT_EQ(Hold(link, bytes), 0);
  std::vector<uint32_t> out(src.size());
  ASSERT_EQ(link.Convert(src.data(), out.data(), n), 0);
  const std::vector<uint8_t> theirs = testing::LinkConvert8(bytes, std::vector<uint8_t>(src.begin(), src.end()));
  ASSERT_EQ(theirs.size(), src.size());

  int worst = 0, worstTheirsAtNodes = 0, worstTheirs = 0;
  size_t off = 0;
  for (uint32_t p = 0; p < n; ++p) {
    size_t cell[4];
    double w[4];
    for (int k = 0; k < 4; ++k) {
      const uint32_t x = src[4 * p + k];
      cell[k] = x >= 240 ? 15 : x / 16;
      const double frac = x >= 240 ? (x - 240) / 15.0 : (x % 16) / 16.0;
      w[k] = std::trunc(255 * frac + 0.5) / 255;
    }
    for (int c = 0; c < 4; ++c) {
      double v = 0;
      for (int corner = 0; corner < 16; ++corner) {
        double weight = 1;
        size_t index = 0;
        for (int k = 0; k < 4; ++k) {
          const int up = corner >> (3 - k) & 1;
          weight *= up ? w[k] : 1 - w[k];
          index = index * kG + cell[k] + static_cast<size_t>(up);
        }
        v += weight * node[index * 4 + c];
      }
      const auto model = std::min<int64_t>(255, (std::llround(v) + 128) >> 8);
      const int got = static_cast<int>(out[4 * p + c]);
      worst = std::max(worst, std::abs(got - static_cast<int>(model)));
      off += got != model;
      const int d = std::abs(got - theirs[4 * p + c]);
      worstTheirs = std::max(worstTheirs, d);
      if (p < grid.size()) worstTheirsAtNodes = std::max(worstTheirsAtNodes, d);
    }
  }
  RecordProperty("largest_difference_to_the_links_maker_at_nodes", worstTheirsAtNodes);
  RecordProperty("largest_difference_to_the_links_maker", worstTheirs);
  // The nodes the engine samples and the doubles of the link's maker round
  // a few samples to the other side of a count.
  EXPECT_LE(worst, 1);
  EXPECT_LE(off * 100, size_t{4} * n);
}

// Profiles that give no 8-bit CMYK to CMYK transform on their own, and
// conversions that cannot run: 1, dst untouched.
TEST(ProfileLink, RefusedProfilesAndConversionsLeaveDstAlone) {
  const std::vector<uint8_t> identity = IdentityLink();
  const std::vector<uint8_t> printer = ProfileBytes(kCmykGs);
  struct Case {
    const char* what;
    std::vector<uint8_t> profile;
    uint32_t pixels;
  };
  std::vector<Case> cases = {
      {"no profile", {}, 1},
      {"garbage bytes", std::vector<uint8_t>(300, 0x5A), 1},
      {"a truncated link", std::vector<uint8_t>(identity.begin(), identity.begin() + identity.size() / 2), 1},
      {"an RGB to CMYK link",
       fixtures::IccProfileBuilder().DeviceClass("link").ColourSpace("RGB ").ConnectionSpace("CMYK").Build(), 1},
      {"no pixels", identity, 0},
  };
  if (!printer.empty()) cases.push_back({"a printer profile", printer, 1});
  for (const Case& c : cases) {
    CProfileLink link;
    if (!c.profile.empty()) {
      ASSERT_EQ(Hold(link, c.profile), 0) << c.what;
    }
    const uint32_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint32_t> dst(8, 0xC0FFEE);
    EXPECT_EQ(link.Convert(src, dst.data(), c.pixels == 0 ? 0 : 2), 1) << c.what;
    EXPECT_EQ(dst, std::vector<uint32_t>(8, 0xC0FFEE)) << c.what;
  }
}

// A printer profile makes a CMYK to PCS transform, which the conversion of
// CMYK to CMYK lines refuses.
TEST(ProfileLink, APrinterProfileFailsAtConversionPreparation) {
  const std::vector<uint8_t> printer = ProfileBytes(kCmykGs);
  if (printer.empty()) GTEST_SKIP() << "default_cmyk.icc is not installed";
  CProfileLink link;
  ASSERT_EQ(Hold(link, printer), 0);
  std::unique_ptr<CHAIN_ENTRY[]> chain = link.OpenChain();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain[0].intent, kIntentRelative);
  TRANSFORM_FLAGS flags{};
  flags.flags = static_cast<int32_t>(kTransformCombine);
  CMM_TRANSFORM* transform = nullptr;
  ASSERT_EQ(CmmCreateTransform(chain.get(), 1, kIntentSaturation, &flags, &transform), kEngineOk);
  const CONVERSION_FORMAT format{4, 1, 16, 16, kLinkPixelFormat, 4, kLinkPixelFormat, 4};
  CMM_CONVERSION* conversion = nullptr;
  EXPECT_EQ(CmmPrepareConversion(transform, &format, 0, &conversion), kEngineErrPixelFormat);
  EXPECT_EQ(conversion, nullptr);
  EXPECT_EQ(CmmDeleteTransform(transform), kEngineOk);
  link.CloseChain(chain.get());
  EXPECT_EQ(chain[0].profile, nullptr);
}

TEST(ProfileLink, ASecondProfileReplacesTheFirst) {
  const std::vector<uint8_t> identity = IdentityLink();
  const std::vector<uint8_t> garbage(200, 0x33);
  const uint32_t src[4] = {16, 32, 48, 64};
  uint32_t dst[4] = {};
  CProfileLink link;
  ASSERT_EQ(Hold(link, garbage), 0);
  ASSERT_EQ(Hold(link, identity), 0);
  EXPECT_EQ(link.GetProfileCount(), 1);
  EXPECT_EQ(link.GetProfileSize(), identity.size());
  EXPECT_EQ(link.Convert(src, dst, 1), 0);
  ASSERT_EQ(Hold(link, garbage), 0);
  EXPECT_EQ(link.GetProfileCount(), 1);
  EXPECT_EQ(link.Convert(src, dst, 1), 1);
  // A refused profile leaves the link without one.
  EXPECT_EQ(link.SetProfileData(identity.data(), 0), 1);
  EXPECT_EQ(link.GetProfileCount(), 0);
  ASSERT_EQ(Hold(link, identity), 0);
  EXPECT_EQ(link.SetProfileData(nullptr, 10), 1);
  EXPECT_EQ(link.GetProfileCount(), 0);
  EXPECT_EQ(link.Convert(src, dst, 1), 1);
}

// Every allocation of the engine failing in turn: the conversion fails,
// dst stays as it was and nothing is left allocated (LeakSanitizer).
TEST(ProfileLink, EveryFailingEngineAllocationIsCleanedUp) {
  CProfileLink link;
  ASSERT_EQ(Hold(link, IdentityLink()), 0);
  const uint32_t src[8] = {0, 16, 32, 48, 64, 80, 96, 255};
  for (uint32_t n = 1;; ++n) {
    ASSERT_LT(n, 10000u);
    uint32_t dst[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    codec::CmmFailAllocation(n);
    const int32_t rc = link.Convert(src, dst, 2);
    codec::CmmFailAllocation(0);
    if (rc == 0) {
      EXPECT_EQ(std::vector<uint32_t>(dst, dst + 8), std::vector<uint32_t>(src, src + 8));
      break;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 8), std::vector<uint32_t>(8, 7)) << "allocation " << n;
  }
}

}  // namespace
}  // namespace vorn::colour
