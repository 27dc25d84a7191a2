// Conversion preparation and the engine interface: which pixel formats and
// sizes each transform takes, the argument checks, the line order, the
// direct path of intent 3, tone table sets, byte orders and failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/transform.h"
#include "halftone/colour/tables/step_chain.h"
#include "tests/colour/engine_calls.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::colour {
namespace {

using testing::MakeTransform;
using testing::PackedFormat;

struct TransformDeleter {
  void operator()(CMM_TRANSFORM* t) const { CmmDeleteTransform(t); }
};
using TransformPtr = std::unique_ptr<CMM_TRANSFORM, TransformDeleter>;
struct ConversionDeleter {
  void operator()(CMM_CONVERSION* c) const { EXPECT_EQ(CmmReleaseConversion(c), 0); }
};
using ConversionPtr = std::unique_ptr<CMM_CONVERSION, ConversionDeleter>;

TransformPtr Make(std::vector<const char*> paths, std::vector<int32_t> intents, int32_t intent,
                  TRANSFORM_FLAGS flags = {}) {
  int32_t rc = 0;
  TransformPtr t(MakeTransform(paths, intents, intent, flags, &rc));
  if (rc != -1) {
    EXPECT_EQ(rc, 0);
  }
  return t;
}

TRANSFORM_FLAGS Flags(uint32_t word) {
  TRANSFORM_FLAGS f{};
  f.flags = static_cast<int32_t>(word);
  return f;
}

#define REQUIRE(t) \
  if ((t) == nullptr) GTEST_SKIP() << "profiles not installed or transform refused"

int32_t Prepare(CMM_TRANSFORM* t, const CONVERSION_FORMAT& f, int32_t flags = 0) {
  CMM_CONVERSION* c = nullptr;
  const int32_t rc = CmmPrepareConversion(t, &f, flags, &c);
  if (rc != 0) {
    EXPECT_EQ(c, nullptr);
  }
  CmmReleaseConversion(c);
  return rc;
}

bool RgbAccepts(int32_t code) { return (code >= 0 && code <= 8) || (code >= 17 && code <= 19) || (code >= 22 && code <= 27); }

TEST(ConversionFormatTest, FormatsAndSizes) {
  TransformPtr t = Make({testing::kSrgbColord, testing::kCmykGs}, {1, 1}, 1);
  REQUIRE(t);
  for (int32_t code = -1; code <= 49; ++code) {
    PIXEL_FORMAT_INFO info{0, 8, 0};
    DecodePixelFormat(code, &info);
    const int32_t samples = PixelKindSamples(info.kind);
    EXPECT_EQ(Prepare(t.get(), PackedFormat(16, 1, code, samples, 9, 4)), RgbAccepts(code) ? 0 : -2600) << code;
    EXPECT_EQ(Prepare(t.get(), PackedFormat(16, 1, 0, 3, code, samples)), code >= 9 && code <= 11 ? 0 : -2600)
        << code;
  }
  struct Case {
    CONVERSION_FORMAT format;
    int32_t rc;
  };
  CONVERSION_FORMAT shortIn = PackedFormat(16, 1, 0, 3, 9, 4);
  shortIn.inLineBytes = 15 * 3 + 2;  // one byte short of the last pixel
  CONVERSION_FORMAT shortOut = PackedFormat(16, 1, 0, 3, 9, 4);
  shortOut.outLineBytes = 15 * 4 + 3;
  CONVERSION_FORMAT padded = PackedFormat(16, 1, 0, 4, 9, 5);  // the last pixel needs only its kind's samples
  padded.inLineBytes = 15 * 4 + 3;
  padded.outLineBytes = 16 * 5;
  CONVERSION_FORMAT shortWide = PackedFormat(16, 1, 4, 3, 11, 4);
  shortWide.outLineBytes = (15 * 4 + 4) * 2 - 1;
  const Case cases[] = {
      {PackedFormat(16, 1, 0, 3, 9, 3), -2900},
      {PackedFormat(16, 1, 0, 3, 9, 17), -2900},
      {PackedFormat(16, 1, 0, 2, 9, 4), -2900},
      {PackedFormat(16, 1, 2, 3, 9, 4), -2900},  // RGBA read with four samples
      {PackedFormat(300000, 300000, 0, 3, 9, 4), 0},
      {PackedFormat(300001, 300000, 0, 3, 9, 4), -2900},
      {shortIn, -2900},
      {shortOut, -2900},
      {shortWide, -2900},
      {padded, -2400},  // the converter reads whole pixels up to the line's end
  };
  for (const Case& c : cases) EXPECT_EQ(Prepare(t.get(), c.format), c.rc) << c.format.pixels << " " << c.format.inSamples;
}

TEST(ConversionFormatTest, InverseConversion) {
  TransformPtr forward = Make({testing::kCmykGs}, {1}, 1, Flags(kTransformForward | kTransformLabPcs));
  REQUIRE(forward);
  ASSERT_EQ(forward->inputSpace, 4);
  ASSERT_EQ(forward->outputSpace, 2);
  EXPECT_EQ(Prepare(forward.get(), PackedFormat(16, 1, 0, 3, 10, 4), 0x1000), -2600);
  EXPECT_EQ(Prepare(forward.get(), PackedFormat(16, 1, 12, 3, 0, 3), 0x1000), -2600);
  // Without the sample and image-size checks: more than 9 x 10^10 pixels pass.
  const int32_t rc = Prepare(forward.get(), PackedFormat(300001, 300000, 13, 3, 10, 4), 0x1000);
  EXPECT_NE(rc, -2600);
  EXPECT_NE(rc, -2900);
  CONVERSION_FORMAT shortLine = PackedFormat(16, 1, 13, 3, 10, 4);
  shortLine.inLineBytes -= 1;
  EXPECT_EQ(Prepare(forward.get(), shortLine, 0x1000), -2900);
  TransformPtr rgb = Make({testing::kSrgbColord, testing::kCmykGs}, {1, 1}, 1);
  REQUIRE(rgb);
  EXPECT_EQ(Prepare(rgb.get(), PackedFormat(16, 1, 13, 3, 10, 4), 0x1000), -2600);
}

TEST(ConversionInterfaceTest, ArgumentChecks) {
  // Transform flag words: the result and the word left in the record.
  struct FlagCase {
    uint32_t word;
    int32_t mark;
    int32_t rc;
    uint32_t after;
  };
  const FlagCase flagCases[] = {
      {0, 0, 0, 0},
      {0x1000, 0, -2400, 0x1000},
      {0x1001, 0, 0, 0x1001},
      {0x101, 0, 0, 0x100},
      {0x100, 256, -2400, 0x100},
      {0x100, -2, -2400, 0x100},
      {0x100, -1, 0, 0x100},
      {0x1000100, 0, -2400, 0x1000100},
      {0x1000002, 0, -2400, 0x1000002},
      {0x1000040, 0, -2400, 0x1000040},
      {0x3000000, 0, -2400, 0x3000000},
      {0x2000010, 0, -2400, 0x2000010},
      {0x2001000, 0, 0, 0x2001000},
      {0x80, 0, -2400, 0x80},
  };
  for (const FlagCase& c : flagCases) {
    TRANSFORM_FLAGS f = Flags(c.word);
    f.markValue = c.mark;
    EXPECT_EQ(CheckTransformFlags(&f), c.rc) << std::hex << c.word;
    EXPECT_EQ(static_cast<uint32_t>(f.flags), c.after) << std::hex << c.word;
  }
  EXPECT_EQ(CheckTransformFlags(nullptr), -2400);

  auto* p = reinterpret_cast<CMM_PROFILE*>(uintptr_t{16});  // never read by the check
  CHAIN_ENTRY six[6] = {{p, 0}, {p, 0}, {p, 0}, {p, 0}, {p, 0}, {p, 0}};
  CHAIN_ENTRY three[3] = {{p, 1}, {p, 3}, {p, 1}};
  const CHAIN_ENTRY perceptual[2] = {{p, 0}, {p, 1}};
  const CHAIN_ENTRY missing[2] = {{p, 1}, {nullptr, 1}};
  const CHAIN_ENTRY odd[1] = {{p, 9}};
  struct ChainCase {
    const CHAIN_ENTRY* chain;
    int32_t count;
    uint32_t word;
    int32_t rc;
  };
  const ChainCase chainCases[] = {
      {six, 5, 0, 0},         {six, 6, 0, -2400},         {three, 3, 0x100, -2400}, {three, 2, 0x100, 0},
      {perceptual, 2, 0x100, -2400}, {missing, 2, 0, -2400}, {odd, 1, 0, -2400},     {odd, 1, 0x1000000, 0},
      {three, 2, 0x2000000, -2400},  {nullptr, 1, 0, -2400}, {six, 0, 0, -2400},
  };
  for (const ChainCase& c : chainCases) {
    EXPECT_EQ(CheckProfileChain(c.chain, c.count, c.word), c.rc) << c.count << " " << std::hex << c.word;
  }
  EXPECT_EQ(CheckIntent(4), 0);
  EXPECT_EQ(CheckIntent(5), -2400);
  EXPECT_EQ(CheckIntent(-1), -2400);
  EXPECT_EQ(CheckConversionFlags(0x4), -2400);
  EXPECT_EQ(CheckConversionFlags(0x1001), 0);
  EXPECT_EQ(CheckConversionFlags(0x1603), 0);
  EXPECT_EQ(CheckConversionFlags(static_cast<int32_t>(0x80000000u)), -2400);

  // A failing check leaves the out handle alone.
  CMM_TRANSFORM* const marker = reinterpret_cast<CMM_TRANSFORM*>(uintptr_t{32});
  CMM_TRANSFORM* out = marker;
  TRANSFORM_FLAGS flags{};
  EXPECT_EQ(CmmCreateTransform(six, 6, 0, &flags, &out), -2400);
  EXPECT_EQ(CmmCreateTransform(six, 1, 5, &flags, &out), -2400);
  EXPECT_EQ(CmmCreateTransform(six, 1, 0, nullptr, &out), -2400);
  EXPECT_EQ(out, marker);
  TRANSFORM_FLAGS mark = Flags(0x101);
  mark.markValue = 300;
  EXPECT_EQ(CmmCreateTransform(three, 2, 1, &mark, &out), -2400);
  EXPECT_EQ(mark.flags, 0x100);  // reduced before word 7 is refused

  TransformPtr t = Make({testing::kSrgbColord, testing::kCmykGs}, {1, 1}, 1);
  REQUIRE(t);
  CONVERSION_FORMAT f = PackedFormat(4, 1, 0, 3, 9, 4);
  CMM_CONVERSION* const cmarker = reinterpret_cast<CMM_CONVERSION*>(uintptr_t{48});
  CMM_CONVERSION* c = cmarker;
  EXPECT_EQ(CmmPrepareConversion(t.get(), nullptr, 0, &c), -2400);
  EXPECT_EQ(CmmPrepareConversion(t.get(), &f, 0x4, &c), -2400);
  EXPECT_EQ(CmmPrepareConversion(nullptr, &f, 0, &c), -2400);
  EXPECT_EQ(CmmPrepareConversion(t.get(), &f, 0, nullptr), -2400);
  for (int32_t field = 0; field < 8; ++field) {
    if (field == 4 || field == 6) continue;  // the format codes are the preparation's
    CONVERSION_FORMAT bad = f;
    reinterpret_cast<int32_t*>(&bad)[field] = 0;
    EXPECT_EQ(CmmPrepareConversion(t.get(), &bad, 0, &c), -2400) << field;
  }
  EXPECT_EQ(c, cmarker);
  ASSERT_EQ(CmmPrepareConversion(t.get(), &f, 0, &c), 0);
  ConversionPtr conv(c);
  uint8_t in[12] = {}, outLine[16] = {};
  EXPECT_EQ(CmmConvertLines(c, 0, in, outLine), -2400);
  EXPECT_EQ(CmmConvertLines(c, 1, nullptr, outLine), -2400);
  EXPECT_EQ(CmmConvertLines(c, 1, in, nullptr), -2400);
  EXPECT_EQ(CmmConvertLines(nullptr, 1, in, outLine), -2400);
  EXPECT_EQ(CmmConvertLines(c, 1, in, outLine), 0);
  // More lines than the format's lines field: converted one at a time.
  std::vector<uint8_t> many(12 * 5), manyOut(16 * 5);
  EXPECT_EQ(CmmConvertLines(c, 5, many.data(), manyOut.data()), 0);
  EXPECT_EQ(CmmReleaseConversion(nullptr), 0);
  EXPECT_EQ(CmmDeleteTransform(nullptr), -2400);
  EXPECT_EQ(CmmCloseProfile(nullptr), -2400);
}

TEST(ConversionTest, MarkModeTakesGreyOutputAndFlagsOfItsOwn) {
  TRANSFORM_FLAGS flags = Flags(0x100);
  flags.markValue = 128;
  TransformPtr t = Make({testing::kSrgbColord, testing::kCmykGs}, {1, 1}, 1, flags);
  REQUIRE(t);
  EXPECT_EQ(Prepare(t.get(), PackedFormat(8, 1, 0, 3, 9, 4)), -2600);
  EXPECT_EQ(Prepare(t.get(), PackedFormat(8, 1, 0, 3, 20, 1)), -2600);
  CONVERSION_FORMAT f = PackedFormat(8, 1, 0, 3, 15, 1);
  CMM_CONVERSION* c = nullptr;
  ASSERT_EQ(CmmPrepareConversion(t.get(), &f, 0x603, &c), 0);
  ConversionPtr conv(c);
  ASSERT_NE(c->steps[0].converter, nullptr);
  EXPECT_EQ(c->steps[0].converter->flags, 0x100u);
  EXPECT_EQ(c->steps[0].converter->greyThreshold, 128);
}

TEST(ConversionTest, IntentThreeConvertsThroughTheStages) {
  TransformPtr t = Make({testing::kSrgbColord, testing::kCmykGs}, {3, 3}, 3);
  REQUIRE(t);
  CONVERSION_FORMAT f = PackedFormat(64, 2, 0, 3, 9, 4);
  CMM_CONVERSION* c = nullptr;
  ASSERT_EQ(CmmPrepareConversion(t.get(), &f, 0, &c), 0);
  ConversionPtr conv(c);
  EXPECT_EQ(c->direct, t.get());
  EXPECT_EQ(c->steps[0].converter, nullptr);
  std::vector<uint8_t> in(64 * 3 * 2), out(64 * 4 * 2, 0xEE);
  for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>(k * 37);
  ASSERT_EQ(CmmConvertLines(c, 2, in.data(), out.data()), 0);
  // White takes no ink; every line is written.
  std::vector<uint8_t> white(64 * 3, 255), whiteOut(64 * 4, 0xEE);
  ASSERT_EQ(CmmConvertLines(c, 1, white.data(), whiteOut.data()), 0);
  for (int32_t k = 0; k < 4; ++k) EXPECT_LE(whiteOut[k], 2) << k;
  EXPECT_NE(std::vector<uint8_t>(out.begin() + 256, out.end()), std::vector<uint8_t>(256, 0xEE));
  // The stages take their working memory per line: its failure is reported.
  codec::CmmFailAllocation(1);
  const int32_t rc = CmmConvertLines(c, 1, white.data(), whiteOut.data());
  codec::CmmFailAllocation(0);
  EXPECT_EQ(rc, -2000);
}

// Pixel layouts written out by hand: where a kind keeps red, green, blue
// and its alpha sample (-1: none).
struct KindLayout {
  int32_t rgb[3];
  int32_t alpha;
};
KindLayout LayoutOf(int32_t kind) {
  static const KindLayout kLayouts[6] = {{{0, 1, 2}, -1}, {{2, 1, 0}, -1}, {{1, 2, 3}, 0},
                                         {{3, 2, 1}, 0},  {{0, 1, 2}, 3},  {{2, 1, 0}, 3}};
  return kLayouts[kind];
}

struct Line {
  int32_t bits;
  int32_t order;  // 0, 1 (most significant byte first) or 2
  int32_t samples;
  std::vector<uint8_t> bytes;
  uint32_t Get(int64_t n) const {
    if (bits == 8) return bytes[n];
    return order == 1 ? (bytes[2 * n] << 8) | bytes[2 * n + 1] : bytes[2 * n] | (bytes[2 * n + 1] << 8);
  }
  void Set(int64_t n, uint32_t v) {
    if (bits == 8) {
      bytes[n] = static_cast<uint8_t>(v);
      return;
    }
    bytes[2 * n + (order == 1 ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
    bytes[2 * n + (order == 1 ? 1 : 0)] = static_cast<uint8_t>(v);
  }
};

Line MakeLine(int32_t format, int32_t samples, int32_t pixels, uint8_t fill) {
  PIXEL_FORMAT_INFO info{};
  EXPECT_TRUE(DecodePixelFormat(format, &info));
  return Line{info.bits, info.byteOrder, samples,
              std::vector<uint8_t>(static_cast<size_t>(pixels) * samples * (info.bits / 8), fill)};
}

std::vector<uint8_t> ConvertLine(CMM_TRANSFORM* t, const CONVERSION_FORMAT& f, const std::vector<uint8_t>& in,
                                 std::vector<uint8_t> out) {
  CMM_CONVERSION* c = nullptr;
  EXPECT_EQ(CmmPrepareConversion(t, &f, 0, &c), 0);
  ConversionPtr conv(c);
  if (c != nullptr) {
    EXPECT_EQ(CmmConvertLines(c, 1, in.data(), out.data()), 0);
  }
  return out;
}

// Intent 3 evaluates the stages on the kinds' channels and carries the
// alpha sample as the pixel converter does: copied between kinds with alpha
// (8 to 16 bits v x 257, 16 to 8 bits rounded and capped), 0 from a kind
// without it; samples outside the kind keep their bytes. In place and out
// of place alike, and the alpha samples equal those of an intent-1
// conversion through a pixel converter.
TEST(ConversionTest, IntentThreeCarriesAlphaAsTheConverterDoes) {
  TransformPtr direct = Make({testing::kSrgbFree, testing::kAdobeFree}, {3, 3}, 3);
  TransformPtr relative = Make({testing::kSrgbFree, testing::kAdobeFree}, {1, 1}, 1);
  REQUIRE(direct);
  REQUIRE(relative);
  struct Case {
    int32_t inFormat, inSamples, outFormat, outSamples;
  } cases[] = {
      {18, 4, 7, 4},   // 8-bit alpha last to 16-bit alpha first, most significant byte first
      {0, 3, 2, 4},    // no alpha in: alpha 0
      {19, 4, 17, 5},  // BGR alpha last to alpha first reversed, one sample of padding
      {22, 4, 18, 4},  // 16-bit swapped to 8-bit: rounded, capped
      {18, 4, 0, 3},   // alpha dropped
      {26, 4, 25, 4},  // 16-bit both sides, byte orders 1 and 2
  };
  const int32_t pixels = 37;
  const uint32_t alphas8[] = {0, 255, 128, 1, 254};
  const uint32_t alphas16[] = {0, 65535, 65407, 65408, 0x1280, 127, 128};
  for (const Case& k : cases) {
    PIXEL_FORMAT_INFO inInfo{}, outInfo{};
    ASSERT_TRUE(DecodePixelFormat(k.inFormat, &inInfo));
    ASSERT_TRUE(DecodePixelFormat(k.outFormat, &outInfo));
    const KindLayout inLayout = LayoutOf(inInfo.kind), outLayout = LayoutOf(outInfo.kind);
    Line in = MakeLine(k.inFormat, k.inSamples, pixels, 0x5A);
    // The same colours packed as RGB at both widths (formats 0 and 4).
    Line packedIn = MakeLine(inInfo.bits == 8 ? 0 : 4, 3, pixels, 0);
    const uint32_t top = inInfo.bits == 8 ? 255 : 65535;
    for (int32_t p = 0; p < pixels; ++p) {
      for (int32_t c = 0; c < 3; ++c) {
        const uint32_t v = static_cast<uint32_t>(p * 97 + c * 61 + p * c * 13) % (top + 1);
        in.Set(int64_t{p} * k.inSamples + inLayout.rgb[c], v);
        packedIn.Set(int64_t{p} * 3 + c, v);
      }
      if (inLayout.alpha >= 0) {
        const uint32_t a = inInfo.bits == 8 ? alphas8[p % 5] : alphas16[p % 7];
        in.Set(int64_t{p} * k.inSamples + inLayout.alpha, a);
      }
    }
    Line reference = MakeLine(outInfo.bits == 8 ? 0 : 4, 3, pixels, 0);
    reference.bytes = ConvertLine(
        direct.get(), PackedFormat(pixels, 1, packedIn.bits == 8 ? 0 : 4, 3, reference.bits == 8 ? 0 : 4, 3),
        packedIn.bytes, reference.bytes);
    Line want = MakeLine(k.outFormat, k.outSamples, pixels, 0xC3);
    for (int32_t p = 0; p < pixels; ++p) {
      const int64_t at = int64_t{p} * k.outSamples;
      for (int32_t c = 0; c < 3; ++c) want.Set(at + outLayout.rgb[c], reference.Get(int64_t{p} * 3 + c));
      if (outLayout.alpha < 0) continue;
      uint32_t a = 0;
      if (inLayout.alpha >= 0) {
        a = in.Get(int64_t{p} * k.inSamples + inLayout.alpha);
        if (inInfo.bits == 8 && outInfo.bits == 16) a *= 257;
        if (inInfo.bits == 16 && outInfo.bits == 8) a = std::min<uint32_t>((a + 128) >> 8, 255);
      }
      want.Set(at + outLayout.alpha, a);
    }
    const CONVERSION_FORMAT f = PackedFormat(pixels, 1, k.inFormat, k.inSamples, k.outFormat, k.outSamples);
    const std::string what = std::to_string(k.inFormat) + " -> " + std::to_string(k.outFormat);
    const Line fresh = MakeLine(k.outFormat, k.outSamples, pixels, 0xC3);
    EXPECT_EQ(ConvertLine(direct.get(), f, in.bytes, fresh.bytes), want.bytes) << what;
    // In place: the source line at the start of a buffer as long as the
    // longer line; the kinds' samples are compared.
    std::vector<uint8_t> buffer(std::max(in.bytes.size(), want.bytes.size()), 0xC3);
    std::copy(in.bytes.begin(), in.bytes.end(), buffer.begin());
    CMM_CONVERSION* c = nullptr;
    ASSERT_EQ(CmmPrepareConversion(direct.get(), &f, 0, &c), 0);
    ConversionPtr conv(c);
    ASSERT_EQ(CmmConvertLines(c, 1, buffer.data(), buffer.data()), 0);
    buffer.resize(want.bytes.size());
    Line inPlace = want;
    inPlace.bytes = buffer;
    for (int32_t p = 0; p < pixels; ++p) {
      const int64_t at = int64_t{p} * k.outSamples;
      for (int32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(inPlace.Get(at + outLayout.rgb[c]), want.Get(at + outLayout.rgb[c])) << what << " in place " << p;
      }
      if (outLayout.alpha >= 0) {
        ASSERT_EQ(inPlace.Get(at + outLayout.alpha), want.Get(at + outLayout.alpha)) << what << " in place " << p;
      }
    }
    // The converter path writes the same alpha samples.
    if (outLayout.alpha >= 0) {
      Line converted = fresh;
      converted.bytes = ConvertLine(relative.get(), f, in.bytes, fresh.bytes);
      for (int32_t p = 0; p < pixels; ++p) {
        const int64_t at = int64_t{p} * k.outSamples + outLayout.alpha;
        ASSERT_EQ(converted.Get(at), want.Get(at)) << what << " converter " << p;
      }
    }
  }
}

// Intent 3 on RGB kinds with and without padding samples, at both widths
// and byte orders, over lines with spare bytes at their ends: each pixel's
// channels equal the step chain's output for them, and every byte outside
// the channels (padding samples, spare line bytes) keeps its value. Runs of
// repeated pixels and black and white are among the pixels.
TEST(ConversionTest, IntentThreeLinesEqualTheStepChain) {
  TransformPtr t = Make({testing::kSrgbFree, testing::kAdobeFree}, {3, 3}, 3);
  REQUIRE(t);
  CMM_STEP_LIST list{};
  ASSERT_EQ(TransformStageList(t.get(), &list), 0);
  const struct {
    int32_t inFormat, inSamples, outFormat, outSamples;
  } cases[] = {{0, 3, 0, 3}, {0, 5, 0, 4}, {4, 3, 4, 3}, {4, 4, 0, 3}, {0, 3, 4, 5}, {3, 3, 4, 3}, {4, 3, 3, 4}};
  const int32_t pixels = 131, lines = 3, spare = 8;  // spare bytes: whole 16-bit samples
  for (const auto& k : cases) {
    PIXEL_FORMAT_INFO inInfo{}, outInfo{};
    ASSERT_TRUE(DecodePixelFormat(k.inFormat, &inInfo));
    ASSERT_TRUE(DecodePixelFormat(k.outFormat, &outInfo));
    CONVERSION_FORMAT f = PackedFormat(pixels, lines, k.inFormat, k.inSamples, k.outFormat, k.outSamples);
    f.inLineBytes += spare;
    f.outLineBytes += spare;
    const uint32_t top = inInfo.bits == 8 ? 255 : 65535;
    Line in{inInfo.bits, inInfo.byteOrder, k.inSamples, std::vector<uint8_t>(size_t(f.inLineBytes) * lines, 0x3C)};
    Line want{outInfo.bits, outInfo.byteOrder, k.outSamples,
              std::vector<uint8_t>(size_t(f.outLineBytes) * lines, 0xA5)};
    const int64_t inLine = f.inLineBytes / (inInfo.bits / 8), outLine = f.outLineBytes / (outInfo.bits / 8);
    for (int32_t y = 0; y < lines; ++y) {
      std::vector<uint16_t> channels(size_t(pixels) * 3), evaluated(channels.size());
      for (int32_t p = 0; p < pixels; ++p) {
        for (int32_t c = 0; c < 3; ++c) {
          uint32_t v = static_cast<uint32_t>((p * 7919 + c * 104729 + y * 31337) * 2654435761u >> 7) % (top + 1);
          if (p % 11 == 0) v = p % 22 == 0 ? 0 : top;
          if (p % 9 == 4) v = channels[size_t(p - 1) * 3 + c];
          channels[size_t(p) * 3 + c] = static_cast<uint16_t>(v);
          in.Set(y * inLine + int64_t{p} * k.inSamples + c, v);
        }
      }
      const CMM_DIRECT_FORMAT d{inInfo.bits, outInfo.bits, 3, 3};
      if (inInfo.bits == 8) {
        const std::vector<uint8_t> bytes(channels.begin(), channels.end());
        ASSERT_EQ(CmmConvertThroughChain(&list, &d, pixels, bytes.data(), evaluated.data()), 0);
      } else {
        ASSERT_EQ(CmmConvertThroughChain(&list, &d, pixels, channels.data(), evaluated.data()), 0);
      }
      for (int32_t n = 0; n < pixels * 3; ++n) {
        const uint32_t v = outInfo.bits == 8 ? reinterpret_cast<const uint8_t*>(evaluated.data())[n] : evaluated[n];
        want.Set(y * outLine + int64_t{n / 3} * k.outSamples + n % 3, v);
      }
    }
    std::vector<uint8_t> out(want.bytes.size(), 0xA5);
    CMM_CONVERSION* c = nullptr;
    ASSERT_EQ(CmmPrepareConversion(t.get(), &f, 0, &c), 0);
    ConversionPtr conv(c);
    ASSERT_EQ(CmmConvertLines(c, lines, in.bytes.data(), out.data()), 0);
    EXPECT_EQ(out, want.bytes) << k.inFormat << "/" << k.inSamples << " -> " << k.outFormat << "/" << k.outSamples;
  }
}

// Three-sample lines widened to four samples in place come out as they do
// out of place: the lines run from the last to the first.
TEST(ConversionTest, WideningInPlaceRunsBackwards) {
  TransformPtr t = Make({testing::kSrgbColord, testing::kCmykGs}, {1, 1}, 1);
  REQUIRE(t);
  const int32_t pixels = 50, lines = 6, lineBytes = pixels * 4;
  CONVERSION_FORMAT f{pixels, lines, lineBytes, lineBytes, 0, 3, 9, 4};
  std::vector<uint8_t> buffer(lineBytes * lines);
  for (size_t k = 0; k < buffer.size(); ++k) buffer[k] = static_cast<uint8_t>(k * 7 + k / 13);
  // Packed three-sample lines at the same stride, converted out of place first.
  std::vector<uint8_t> source = buffer, expected(buffer.size());
  CMM_CONVERSION* c = nullptr;
  ASSERT_EQ(CmmPrepareConversion(t.get(), &f, 0, &c), 0);
  ConversionPtr conv(c);
  ASSERT_EQ(CmmConvertLines(c, lines, source.data(), expected.data()), 0);
  ASSERT_EQ(CmmConvertLines(c, lines, buffer.data(), buffer.data()), 0);
  EXPECT_EQ(buffer, expected);
}

// Intent 3 lines converted in place over several lines come out as they
// do out of place when the two sides' lines differ in length: 8 to 16 bits
// at the same samples (longer), 16-bit RGB to 8-bit RGB with alpha (more
// samples, shorter lines), 8-bit alpha to 16-bit RGB (fewer samples, longer
// lines), and 16 to 8 bits.
// Lines converted in place whose input and output differ in bytes, through
// the stages (intent 3) and through a pixel converter (intent 1), equal the
// lines converted out of place.
TEST(ConversionTest, InPlaceLinesOfOtherLengths) {
  const struct {
    int32_t inFormat, inSamples, outFormat, outSamples;
  } cases[] = {{0, 3, 4, 3}, {3, 3, 18, 4}, {18, 4, 4, 3}, {4, 3, 0, 3}};
  const int32_t pixels = 20, lines = 5;
  for (const int32_t intent : {1, 3}) {
    TransformPtr t = Make({testing::kSrgbFree, testing::kAdobeFree}, {intent, intent}, intent);
    REQUIRE(t);
    for (const auto& k : cases) {
      const CONVERSION_FORMAT f = PackedFormat(pixels, lines, k.inFormat, k.inSamples, k.outFormat, k.outSamples);
      const size_t inSize = static_cast<size_t>(f.inLineBytes) * lines;
      const size_t outSize = static_cast<size_t>(f.outLineBytes) * lines;
      std::vector<uint8_t> source(inSize), expected(outSize);
      for (size_t n = 0; n < inSize; ++n) source[n] = static_cast<uint8_t>(n * 29 + n / 7);
      CMM_CONVERSION* c = nullptr;
      ASSERT_EQ(CmmPrepareConversion(t.get(), &f, 0, &c), 0);
      ConversionPtr conv(c);
      ASSERT_EQ(CmmConvertLines(c, lines, source.data(), expected.data()), 0);
      std::vector<uint8_t> buffer(std::max(inSize, outSize));
      std::copy(source.begin(), source.end(), buffer.begin());
      ASSERT_EQ(CmmConvertLines(c, lines, buffer.data(), buffer.data()), 0);
      buffer.resize(outSize);
      EXPECT_EQ(buffer, expected) << "intent " << intent << ": " << k.inFormat << " -> " << k.outFormat;
    }
  }
}

// Perceptual tables are read through the nearest node with a noise byte per
// pixel. A pixel exactly on a node takes that node on every pixel of every
// line: white gives the table's white node (no ink on a printer) and black
// its black node, at 8 and 16 bits.
TEST(ConversionTest, PerceptualTablesKeepWhiteAndBlackOnTheirNodes) {
  fixtures::TempDir dir;
  const std::string link = dir / "link.icc";
  ASSERT_TRUE(fixtures::WriteFileBytes(link, fixtures::IccCmykLinkBytes(fixtures::IccRichBlackCmykLut())));
  const struct {
    std::vector<const char*> chain;
    bool cmykIn, printer;
  } cases[] = {
      {{testing::kSrgbFree, testing::kCmykGs}, false, true},
      {{testing::kAdobeColord, testing::kCmykGs}, false, true},
      {{testing::kSrgbFree, testing::kPsCmykGs}, false, true},
      {{testing::kSrgbColord, testing::kGreyToKGs}, false, true},
      {{testing::kSrgbFree, testing::kLabGreyFree}, false, false},
      {{testing::kCmykGs, testing::kPsCmykGs}, true, true},
      {{link.c_str()}, true, true},
  };
  const int32_t pixels = 256, lines = 2;
  for (const auto& k : cases) {
    const std::string name = std::string(k.chain.front()) + " -> " + k.chain.back();
    SCOPED_TRACE(name);
    TransformPtr t = Make(k.chain, std::vector<int32_t>(k.chain.size(), 0), 0);
    if (t == nullptr) {
      ADD_FAILURE() << "not built (profiles installed?)";
      continue;
    }
    const CMM_LUT& table = t->tables->table;
    ASSERT_EQ(t->tables->layout, kLayoutTable);
    ASSERT_EQ(table.dataType, kCmmData32);
    const int32_t inputs = table.inputChannels, outputs = table.outputChannels;
    ASSERT_EQ(inputs, k.cmykIn ? 4 : 3);
    // The values of the node at the first or last index of every input.
    auto node = [&](const std::vector<bool>& last) {
      int64_t at = 0;
      for (int32_t d = 0; d < inputs; ++d) at = at * table.gridSizes[d] + (last[d] ? table.gridSizes[d] - 1 : 0);
      const int32_t* v = static_cast<const int32_t*>(table.clutData) + at * outputs;
      return std::vector<int32_t>(v, v + outputs);
    };
    const std::vector<int32_t> white = node(std::vector<bool>(inputs, !k.cmykIn));
    const std::vector<int32_t> black = node(k.cmykIn ? std::vector<bool>{false, false, false, true}
                                                     : std::vector<bool>(inputs, false));
    if (k.printer) {
      for (int32_t c = 0; c < outputs; ++c) EXPECT_LT(white[c], 128) << "white node has ink in channel " << c;
    }
    const bool greyOut = outputs == 1;
    for (const bool wide : {false, true}) {
      const int32_t inFormat = k.cmykIn ? (wide ? 11 : 9) : (wide ? 4 : 0);
      const int32_t outFormat = greyOut ? (wide ? 21 : 15) : outputs == 4 ? (wide ? 11 : 9) : (wide ? 4 : 0);
      const CONVERSION_FORMAT f = PackedFormat(pixels, lines, inFormat, inputs, outFormat, outputs);
      CMM_CONVERSION* c = nullptr;
      ASSERT_EQ(CmmPrepareConversion(t.get(), &f, 0, &c), 0);
      ConversionPtr conv(c);
      for (const bool isWhite : {true, false}) {
        // Samples of 8 or 16 bits in the machine's order.
        const int32_t top = wide ? 65535 : 255;
        std::vector<uint16_t> pixel(inputs, static_cast<uint16_t>(isWhite != k.cmykIn ? top : 0));
        if (k.cmykIn && !isWhite) pixel = {0, 0, 0, static_cast<uint16_t>(top)};
        std::vector<uint8_t> source(static_cast<size_t>(f.inLineBytes) * lines);
        for (size_t n = 0; n < source.size() / (wide ? 2 : 1); ++n) {
          const uint16_t v = pixel[n % inputs];
          if (wide) std::memcpy(source.data() + 2 * n, &v, 2);
          else source[n] = static_cast<uint8_t>(v);
        }
        std::vector<uint8_t> out(static_cast<size_t>(f.outLineBytes) * lines);
        ASSERT_EQ(CmmConvertLines(c, lines, source.data(), out.data()), 0);
        const std::vector<int32_t>& want = isWhite ? white : black;
        int32_t off = 0;
        for (size_t n = 0; n < out.size() / (wide ? 2 : 1); ++n) {
          const int32_t v = std::clamp(want[n % outputs], 0, 65535);
          const int32_t expected = wide ? v : std::min(255, (v + 128) >> 8);
          uint16_t got = out[n];
          if (wide) std::memcpy(&got, out.data() + 2 * n, 2);
          off += got != expected;
        }
        EXPECT_EQ(off, 0) << (isWhite ? "white" : "black") << (wide ? " 16-bit" : " 8-bit")
                          << ": samples off their node";
      }
    }
  }
}

// With identity curve sets on both sides the tone tables change nothing.
TEST(ConversionTest, IdentityToneTablesLeaveGreyUnchanged) {
  TransformPtr plain = Make({testing::kGreyGs, testing::kSrgbColord}, {0, 0}, 0);
  TransformPtr curves = Make({testing::kGreyGs, testing::kSrgbColord}, {0, 0}, 0, Flags(0x600));
  REQUIRE(plain);
  REQUIRE(curves);
  ASSERT_NE(curves->inputCurves, nullptr);
  CONVERSION_FORMAT f = PackedFormat(256, 1, 15, 1, 0, 3);
  std::vector<uint8_t> in(256), a(768), b(768);
  for (int32_t k = 0; k < 256; ++k) in[k] = static_cast<uint8_t>(k);
  CMM_CONVERSION *ca = nullptr, *cb = nullptr;
  ASSERT_EQ(CmmPrepareConversion(plain.get(), &f, 0, &ca), 0);
  ConversionPtr pa(ca);
  ASSERT_EQ(CmmPrepareConversion(curves.get(), &f, 0x600, &cb), 0);
  ConversionPtr pb(cb);
  ASSERT_NE(cb->steps[0].converter, nullptr);
  const TONE_TABLE_SET* tones = cb->steps[0].converter->params.inputTones;
  ASSERT_NE(tones, nullptr);
  EXPECT_EQ(tones->entryBits, 8u);
  for (uint32_t ch = 0; ch < tones->channels; ++ch) {
    for (int32_t k = 0; k < 256; ++k) ASSERT_EQ(static_cast<const uint8_t*>(tones->tables[ch])[k], k) << ch;
  }
  ASSERT_EQ(CmmConvertLines(ca, 1, in.data(), a.data()), 0);
  ASSERT_EQ(CmmConvertLines(cb, 1, in.data(), b.data()), 0);
  EXPECT_EQ(a, b);
}

class ByteOrderTest : public ::testing::TestWithParam<int32_t> {};

// Through a pixel converter (intent 1) and through the stages (intent 3).
TEST_P(ByteOrderTest, SwappedByteOrderIsTheTwinOfTheNative) {
  TransformPtr t = Make({testing::kSrgbColord, testing::kCmykGs}, {GetParam(), GetParam()}, GetParam());
  REQUIRE(t);
  const int32_t pixels = 97;
  std::vector<uint16_t> native(pixels * 3), swapped(pixels * 3);
  for (int32_t k = 0; k < pixels * 3; ++k) {
    native[k] = static_cast<uint16_t>(k * 2731 + 17);
    swapped[k] = static_cast<uint16_t>((native[k] >> 8) | (native[k] << 8));
  }
  std::vector<uint16_t> outNative(pixels * 4), outSwapped(pixels * 4);
  CONVERSION_FORMAT fn = PackedFormat(pixels, 1, 4, 3, 11, 4), fs = PackedFormat(pixels, 1, 3, 3, 10, 4);
  CMM_CONVERSION *cn = nullptr, *cs = nullptr;
  ASSERT_EQ(CmmPrepareConversion(t.get(), &fn, 0, &cn), 0);
  ConversionPtr pn(cn);
  ASSERT_EQ(CmmPrepareConversion(t.get(), &fs, 0, &cs), 0);
  ConversionPtr ps(cs);
  ASSERT_EQ(CmmConvertLines(cn, 1, native.data(), outNative.data()), 0);
  ASSERT_EQ(CmmConvertLines(cs, 1, swapped.data(), outSwapped.data()), 0);
  for (int32_t k = 0; k < pixels * 4; ++k) {
    ASSERT_EQ(outSwapped[k], static_cast<uint16_t>((outNative[k] >> 8) | (outNative[k] << 8))) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Intents, ByteOrderTest, ::testing::Values(1, 3));

// Every allocation of a preparation failing in turn: a clean refusal each
// time (the sanitizer trees see the leaks), then success.
TEST(ConversionTest, AllocationFailuresReleaseEverything) {
  TransformPtr t = Make({testing::kGreyGs, testing::kSrgbColord}, {0, 0}, 0, Flags(0x600));
  REQUIRE(t);
  CONVERSION_FORMAT f = PackedFormat(32, 1, 15, 1, 0, 3);
  int32_t rc = -1;
  for (uint32_t n = 1; n < 200 && rc != 0; ++n) {
    CMM_CONVERSION* c = nullptr;
    codec::CmmFailAllocation(n);
    rc = CmmPrepareConversion(t.get(), &f, 0x600, &c);
    codec::CmmFailAllocation(0);
    if (rc != 0) {
      EXPECT_EQ(c, nullptr) << n;
      EXPECT_EQ(rc, -2000) << n;
    }
    EXPECT_EQ(CmmReleaseConversion(c), 0);
  }
  EXPECT_EQ(rc, 0);
}

// A link of two CMYK profiles with auxiliary transforms: whatever fails,
// a transform left in the out handle is the caller's to delete.
TEST(ConversionTest, AuxiliaryFailuresLeaveTheMainTransform) {
  std::vector<uint8_t> bytes = testing::ProfileBytes(testing::kCmykGs);
  if (bytes.empty()) GTEST_SKIP() << "profiles not installed";
  PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
  CMM_PROFILE* p = nullptr;
  ASSERT_EQ(CmmOpenProfile(&loc, &p), 0);
  int32_t rc = -1, leftWithCode = 0;
  for (uint32_t n = 1; n < 4000 && rc != 0; n += 7) {
    CHAIN_ENTRY chain[2] = {{p, 1}, {p, 1}};
    TRANSFORM_FLAGS flags = Flags(0x12);
    CMM_TRANSFORM* t = nullptr;
    codec::CmmFailAllocation(n);
    rc = CmmCreateTransform(chain, 2, 0, &flags, &t);
    codec::CmmFailAllocation(0);
    if (rc != 0 && t != nullptr) ++leftWithCode;
    if (t != nullptr) {
      EXPECT_EQ(CmmDeleteTransform(t), 0);
    }
  }
  EXPECT_EQ(rc, 0);
  EXPECT_GT(leftWithCode, 0);
  CmmCloseProfile(p);
}

}  // namespace
}  // namespace vorn::colour
