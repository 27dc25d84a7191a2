// The curve format (lookup and inverse tone curve) and the kernels that fill
// the band without a colour table: RGB to grey, one line and two, and the
// 8-bit and 16-bit ink-plane copies with blank planes, missing lines and
// attributes.
#include "halftone/engine/plane_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/engine/curves.h"
#include "halftone/engine/ruk_helpers.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Bytes = std::vector<uint8_t>;

TEST(RukCurves, LookupInterpolatesBetweenTwoEntries) {
  uint32_t curve[kCurveEntries] = {};
  curve[3] = 320;
  curve[4] = 352;
  EXPECT_EQ(LookupCurve(curve, 0x0380), 11u);  // (32 x 128 >> 8) + 320 + 16 = 352, >> 5
  // 8160 is 255 x 32: entries count in 32nds of an output level. The table needs its 257th entry
  // because positions in the last step interpolate towards it.
  curve[255] = 8160;
  curve[256] = 8160 + 64;
  EXPECT_EQ(LookupCurve(curve, 0xFF00), 255u) << "entries 255 and 256, no fraction";
  // (64 x 128 >> 8) + 8160 + 16 = 8208, and 8208 >> 5 = 256. The result is not clamped to 255, so
  // code that stores it in a byte must allow for that.
  EXPECT_EQ(LookupCurve(curve, 0xFF80), 256u) << "half way to entry 256";
}

TEST(RukCurves, InverseOfTheLinearToneCurve) {
  uint32_t curve[kCurveEntries];
  ASSERT_EQ(BuildInverseCurve(curve, 100, 100), 0);
  for (uint32_t k = 0; k < 256; ++k) EXPECT_EQ(curve[k], 32 * k) << k;
  // The last two entries are equal, so a lookup between them stays flat at the value of step 255.
  EXPECT_EQ(curve[256], curve[255]);
  EXPECT_EQ(BuildInverseCurve(nullptr, 100, 100), 1);
}

TEST(RukCurves, InverseIsTheSmallestPositionReachingEachStep) {
  for (const auto& [a, b] : {std::pair{60, 140}, std::pair{250, 80}, std::pair{100, 30}}) {
    uint32_t curve[kCurveEntries];
    ASSERT_EQ(BuildInverseCurve(curve, a, b), 0) << a << " " << b;
    // The tone curve may end below full scale. Steps beyond the value it reaches at kToneScaleMax
    // are held to that value, as no position could satisfy them.
    const uint32_t limit = ToneTableValue(a, b, kToneScaleMax);
    EXPECT_EQ(curve[0], 0u);
    for (uint32_t k = 1; k < 256; ++k) {
      const uint32_t target = std::min(k * 256, limit);
      const int32_t u = static_cast<int32_t>(curve[k]);
      ASSERT_GE(curve[k], curve[k - 1]);
      EXPECT_GE(ToneTableValue(a, b, u), target) << a << " " << b << " step " << k;
      // Only a rising entry is tested one position lower. In a run of equal entries the first has
      // the lowest target, so its test covers the rest; the rise also keeps u - 1 from going below
      // 0.
      if (curve[k] > curve[k - 1]) {
        EXPECT_LT(ToneTableValue(a, b, u - 1), target);
      }
    }
  }
}

// A band of planes x width samples with one test's pool.
class RukPlaneConvert : public RukPoolTest {
 protected:
  // The band is taken from the fixture's pool, and no test here frees it. The check is EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  BAND_BUFFER* Band(int32_t planes, int32_t width, int32_t sampleSize, int32_t attributes = 0,
                    const int32_t* flags = nullptr) {
    BAND_BUFFER* b = CreateBandBuffer(planes, width, sampleSize, attributes, flags, -1, pool_);
    EXPECT_NE(b, nullptr);
    return b;
  }
  // Copies n samples from the start of the line. A line the band does not give out comes back
  // empty, so a comparison fails cleanly instead of reading through null. n may exceed the band's
  // width, but not its line width.
  static Bytes Line(const BAND_BUFFER* b, int32_t plane, int32_t line, int32_t n) {
    const uint8_t* p = GetBandLine8(b, plane, line);
    return p == nullptr ? Bytes{} : Bytes(p, p + n);
  }
};

TEST_F(RukPlaneConvert, GreyOfThePrimariesAndWhite) {
  // Channels interleaved, pixel stride 3: red, green, blue, white.
  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  BAND_BUFFER* b = Band(1, 8, 1);
  const uint8_t* planes[3] = {rgb.data(), rgb.data() + 1, rgb.data() + 2};
  ConvertRgbToGreyLines(b, 3, 1, 2, planes, nullptr, 0, 4);
  // The primaries add up to 76 + 150 + 28 = 254 while white gives 255, so the fraction is dropped
  // after the channels are summed, not for each channel.
  EXPECT_EQ(Line(b, 0, 0, 8), (Bytes{76, 76, 150, 150, 28, 28, 255, 255}));
  EXPECT_EQ(planes[0], rgb.data() + 12) << "pointers advanced in place";
  int32_t first = -1, count = -1;
  // The range counts output samples, not pixels: 4 pixels at scale 2 make 8.
  GetBandSampleRange(b, &first, &count);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 8);
}

TEST_F(RukPlaneConvert, GreyAtScaleFourWritesLineZeroOnly) {
  // 16-bit samples: the high byte counts. Pixel 1 of a 2-pixel line, red.
  const Bytes rgb16 = {0, 9, 0, 9, 0, 9, 0x34, 255, 0x12, 0, 0x56, 0};
  BAND_BUFFER* b = Band(1, 8, 1);
  const uint8_t* planes[3] = {rgb16.data(), rgb16.data() + 2, rgb16.data() + 4};
  // Pixel 1 starts at byte 1 x 3 x 2 = 6 with red 0xFF34, green 0x0012 and blue 0x0056; the high
  // bytes 255, 0, 0 give 76. Scale 4 puts it at samples 4 to 7. Pixel 0 lies before the range, so
  // its grey must not show up in samples 0 to 3.
  ConvertRgbToGreyLines(b, 3, 2, 4, planes, nullptr, 1, 2);
  EXPECT_EQ(Line(b, 0, 0, 8), (Bytes{0, 0, 0, 0, 76, 76, 76, 76}));
  EXPECT_EQ(Line(b, 0, 1, 8), Bytes(8, 0));
}

TEST_F(RukPlaneConvert, GreyOfBothLines) {
  const Bytes line0 = {255, 0, 0, 0, 255, 0};
  const Bytes line1 = {0, 0, 255, 255, 255, 255};
  BAND_BUFFER* b = Band(1, 8, 1);
  const uint8_t* planes[6] = {line0.data(), line0.data() + 1, line0.data() + 2,
                              line1.data(), line1.data() + 1, line1.data() + 2};
  GreyTwoLineKernel(b, 3, 1, 1, planes, nullptr, 0, 2);
  EXPECT_EQ(Line(b, 0, 0, 3), (Bytes{76, 150, 0}));
  EXPECT_EQ(Line(b, 0, 1, 3), (Bytes{28, 255, 0}));
}

TEST_F(RukPlaneConvert, GreyOutsideTheBandWritesNothing) {
  const Bytes rgb(3 * 8, 255);
  BAND_BUFFER* b = Band(1, 7, 1);  // line width 8
  const uint8_t* planes[6] = {rgb.data(), rgb.data() + 1, rgb.data() + 2,
                              rgb.data(), rgb.data() + 1, rgb.data() + 2};
  // 5 pixels at scale 2 need 10 samples and the line has 8. Nothing is written at all, rather than
  // the part that fits; the white input would show up against the zeroed band.
  ConvertRgbToGreyLines(b, 3, 1, 2, planes, nullptr, 0, 5);
  // The low 16 bits of 0x20001 are 1, so a scale cut to 16 bits would seem to fit. The range has
  // to be checked at full width.
  GreyTwoLineKernel(b, 3, 1, 0x20001, planes, nullptr, 0, 1);
  EXPECT_EQ(Line(b, 0, 0, 8), Bytes(8, 0));
  EXPECT_EQ(Line(b, 0, 1, 8), Bytes(8, 0));
}

TEST_F(RukPlaneConvert, CopyEightBitPlanesWithBlankPlaneAndAttributes) {
  const int32_t flags[2] = {0, 1};  // plane 1 is blank
  BAND_BUFFER* b = Band(2, 8, 1, 1, flags);
  // Pixel stride 2 (every other sample); pixels 1 and 2 are copied.
  const Bytes p0l0 = {1, 0, 2, 0, 3, 0}, p1l0 = {9, 0, 9, 0, 9, 0};
  const Bytes p0l1 = {4, 0, 5, 0, 6, 0}, p1l1 = {9, 0, 9, 0, 9, 0};
  const uint8_t* planes[4] = {p0l0.data(), p1l0.data(), p0l1.data(), p1l1.data()};
  const Bytes a0 = {0xA0, 0xA1, 0xA2}, a1 = {0xB0, 0xB1, 0xB2};
  const uint8_t* attributes[2] = {a0.data(), a1.data()};
  // Pixel 1 lands on samples 2 and 3, pixel 2 on samples 4 and 5. The range start moves the output
  // as well as the input, which leaves samples 0 and 1 at zero.
  CopyInkPlanes(2, 0, b, 2, 1, 2, planes, attributes, 1, 1, 3);
  EXPECT_EQ(Line(b, 0, 0, 6), (Bytes{0, 0, 2, 2, 3, 3}));
  EXPECT_EQ(Line(b, 0, 1, 6), (Bytes{0, 0, 5, 5, 6, 6}));
  // A blank plane still has its lines, and they read zero although its input is all 9s. A line
  // flagged as not valid differs: GetBandLine8 returns null for it.
  EXPECT_EQ(Line(b, 1, 0, 6), Bytes(6, 0)) << "blank plane";
  EXPECT_EQ(Line(b, 1, 1, 6), Bytes(6, 0)) << "blank plane";
  const uint8_t* attr0 = GetAttributeLine8(b, 0);
  const uint8_t* attr1 = GetAttributeLine8(b, 1);
  EXPECT_EQ(Bytes(attr0, attr0 + 6), (Bytes{0, 0, 0xA1, 0xA1, 0xA2, 0xA2}));
  EXPECT_EQ(Bytes(attr1, attr1 + 6), (Bytes{0, 0, 0xB1, 0xB1, 0xB2, 0xB2}));
  // The pointer moves to the end of the range, pixel 3, and not by the two pixels copied. A caller
  // that reuses the array must set it up again.
  EXPECT_EQ(attributes[0], a0.data() + 3) << "attribute pointers advanced in place";
}

// Random 8-bit planes for each pixel stride and scale: output column
// scale x i + k holds pixel i's first byte, for i in the copied range only.
TEST_F(RukPlaneConvert, CopyEightBitPlanesOfEveryStrideAndScale) {
  // The fixed seed makes each run identical. Bits 16 to 23 are taken because the low bits of such
  // a generator repeat after very few steps.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int32_t stride : {1, 3}) {
    for (int32_t scale : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "stride " << stride << ", scale " << scale);
      // The range leaves pixels 0 to 4 and 33 to 36 out, so a write past either end shows up as a
      // non-zero sample.
      constexpr int32_t kPixels = 37, kFirst = 5, kEnd = 33;
      BAND_BUFFER* b = Band(2, kPixels * scale, 1);
      std::vector<Bytes> src(4, Bytes(static_cast<size_t>(kPixels * stride)));
      for (Bytes& line : src) {
        for (uint8_t& v : line) v = next();
      }
      const uint8_t* planes[4] = {src[0].data(), src[1].data(), src[2].data(), src[3].data()};
      ASSERT_EQ(CopyInkPlanes8(2, 0, b, stride, scale, planes, nullptr, 0, kFirst, kEnd), 0u);
      for (int32_t n = 0; n < 4; ++n) {
        Bytes want(static_cast<size_t>(kPixels * scale), 0);
        for (int32_t i = kFirst; i < kEnd; ++i) {
          for (int32_t k = 0; k < scale; ++k) want[static_cast<size_t>(scale * i + k)] = src[n][static_cast<size_t>(i * stride)];
        }
        EXPECT_EQ(Line(b, n % 2, n / 2, kPixels * scale), want) << "line " << n / 2 << ", plane " << n % 2;
      }
    }
  }
}

TEST_F(RukPlaneConvert, CopySkipsMissingLinesAndHonoursOneLineMode) {
  BAND_BUFFER* b = Band(2, 8, 1);
  // Plane 1's line 0 has no input: that band line is not valid.
  const Bytes src = {7, 8, 9};
  const int32_t valid[4] = {1, 0, 1, 1};
  ASSERT_EQ(SetPlaneLineFlags(b, valid, 2), 0);
  const uint8_t* planes[4] = {src.data(), nullptr, src.data(), src.data()};
  CopyInkPlanes8(2, 0, b, 1, 1, planes, nullptr, 0, 0, 3);
  EXPECT_EQ(Line(b, 0, 0, 3), (Bytes{7, 8, 9}));
  EXPECT_EQ(GetBandLine8(b, 1, 0), nullptr);
  EXPECT_EQ(Line(b, 1, 1, 3), (Bytes{7, 8, 9}));

  BAND_BUFFER* one = Band(1, 8, 1);
  const Bytes line1 = {5, 5, 5};
  const uint8_t* two[2] = {src.data(), line1.data()};
  CopyInkPlanes8(1, 1, one, 1, 1, two, nullptr, 0, 0, 3);
  EXPECT_EQ(Line(one, 0, 0, 3), (Bytes{7, 8, 9})) << "only line 0's input is read";
  EXPECT_EQ(Line(one, 0, 1, 3), Bytes(3, 0));
}

TEST_F(RukPlaneConvert, CopySixteenBitPlanes) {
  BAND_BUFFER* b = Band(1, 8, 2);
  // Little-endian samples, pixel stride 1.
  const Bytes l0 = {0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00};
  const Bytes l1 = {0x00, 0x80, 0x02, 0x00, 0x10, 0x10};
  const uint8_t* planes[2] = {l0.data(), l1.data()};
  // Both bytes of a sample are kept, so 0x34, 0x12 arrives as 0x1234; the grey kernels use only
  // the high byte.
  CopyInkPlanes(1, 0, b, 1, 2, 2, planes, nullptr, 0, 0, 3);
  const uint16_t* out0 = GetBandLine16(b, 0, 0);
  const uint16_t* out1 = GetBandLine16(b, 0, 1);
  ASSERT_NE(out0, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(out0, out0 + 6),
            (std::vector<uint16_t>{0x1234, 0x1234, 0xFFFF, 0xFFFF, 1, 1}));
  EXPECT_EQ(std::vector<uint16_t>(out1, out1 + 6),
            (std::vector<uint16_t>{0x8000, 0x8000, 2, 2, 0x1010, 0x1010}));
  // An 8-bit copy into this band finds no 8-bit lines and writes nothing.
  const Bytes eight = {1, 2, 3};
  const uint8_t* planes8[2] = {eight.data(), eight.data()};
  CopyInkPlanes(1, 0, b, 1, 1, 1, planes8, nullptr, 0, 0, 3);
  // out0 still points into the band, so it would show anything the 8-bit copy had written.
  EXPECT_EQ(out0[0], 0x1234);
}

TEST_F(RukPlaneConvert, CopyBeyondTheBandWritesNothing) {
  BAND_BUFFER* b = Band(1, 4, 1);  // line width 8
  const Bytes src(16, 3);
  const uint8_t* planes[2] = {src.data(), src.data()};
  CopyInkPlanes8(1, 0, b, 1, 2, planes, nullptr, 0, 0, 5);  // 10 samples
  CopyInkPlanes8(1, 0, b, 1, 0x20001, planes, nullptr, 0, 0, 1);
  // 99 planes are more than the band has, and the array holds two pointers, so the count must be
  // refused before the pointers are read.
  CopyInkPlanes8(99, 0, b, 1, 1, planes, nullptr, 0, 0, 1);
  EXPECT_EQ(Line(b, 0, 0, 8), Bytes(8, 0));
  EXPECT_EQ(Line(b, 0, 1, 8), Bytes(8, 0));
}

}  // namespace
}  // namespace vorn::testing
