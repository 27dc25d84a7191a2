// The strip compressor: the line coder's bit streams worked out by hand,
// the block layout, and round trips through the stream decoder's own line
// decoder.
#include "core/pipeline/strip_compressor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/pipeline/strip_test_support.h"
#include "tests/support/sweep_share.h"
#include "tools/stream_decoder/page_commands.h"

namespace vorn::core {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Encode(const Bytes& line) {
  Bytes out(line.size() + 1);
  out.resize(EncodeLine(line.data(), static_cast<int32_t>(line.size()), out.data()));
  return out;
}

struct LineCase {
  const char* name;
  Bytes line;
  Bytes coded;
};

TEST(StripLineCoder, CodesLinesAsWorkedOutByHand) {
  const LineCase cases[] = {
      {"A-run to the end", Repeat(0xFF, 6), {0xFB, 0x01}},
      {"B-run to the end", Repeat(0x00, 4), {0xFD, 0x00}},
      {"literal run, run end, run to the end", {10, 20, 30, 40, 50, 50, 50, 50}, {0x6F, 0x3A, 0x9D, 0x4E, 0xA7, 0xFF, 0x1F}},
      {"single literals with the one-bit token", {200, 200, 201, 201, 200, 200, 201, 201, 0, 0}, {0xF7, 0x8E, 0x22, 0xA0, 0x77, 0x03}},
      {"alternating runs", {3, 3, 3, 5, 5, 5, 5, 3, 3, 3, 3, 5, 5, 5, 5}, {0xE7, 0x48, 0x99, 0x91, 0x02}},
      {"run of 299 as 255 and 44", Cat(Repeat(16, 300), {17}), {0x77, 0xF0, 0xFB, 0x5F, 0x8A}},
      {"B-run then a last single literal", {0, 0, 5}, {0xE1, 0x52}},
      // Edges of the tables.
      {"differences +10, +5 and -5", {10, 15, 10}, {0x6F, 0x9A, 0x46}},
      {"difference -128 twice, run end", Cat({128}, Repeat(0, 7)), {0xEF, 0xF7, 0xFB, 0xFF, 0x00}},
      {"run of exactly 255 before the end", Cat(Repeat(0xFF, 255), {0}), {0xFB, 0xFE, 0xBF, 0x7E}},
      {"run of 255 to the end", Repeat(0xFF, 255), {0xFB, 0x01}},
      {"coded line longer than W goes raw", {128, 0}, {0x7F, 128, 0}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.line), c.coded);
    Bytes back;
    std::string why;
    ASSERT_TRUE(tools::DecodeStripLine(c.coded.data(), c.coded.size(), static_cast<int32_t>(c.line.size()), &back, &why)) << why;
    EXPECT_EQ(back, c.line);
  }
}

TEST(StripLineCoder, RandomLinesStoredRawAndNeverLonger) {
  for (size_t width : {1u, 2u, 17u, 1000u}) {
    const Bytes line = test::MakePicture(test::Picture::kRandom, width, 1, static_cast<uint32_t>(width));
    const Bytes coded = Encode(line);
    ASSERT_LE(coded.size(), width + 1);
    if (width >= 17) {
      EXPECT_EQ(coded.size(), width + 1);
      EXPECT_EQ(coded[0], 0x7F);
    }
  }
}

// Lines of runs and literals mixed at random: run lengths around the 255
// step of the run code and the 64-pixel words of the fast coder's search,
// tones near each other (single literals, B-runs) and far apart.
Bytes MixedLine(std::mt19937& rng, size_t width) {
  Bytes line;
  const auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  uint8_t tone = static_cast<uint8_t>(rng());
  while (line.size() < width) {
    const uint32_t kind = pick(6);
    const size_t n = kind == 0 ? 1 + pick(600) : kind == 1 ? 1 + pick(4) : kind == 2 ? 60 + pick(10) : 1 + pick(40);
    for (size_t i = 0; i < n && line.size() < width; ++i) {
      if (kind >= 3) tone = static_cast<uint8_t>(kind == 5 ? rng() : tone + pick(5) - 2);
      line.push_back(tone);
    }
    if (pick(3) == 0) tone = static_cast<uint8_t>(tone + (pick(2) != 0 ? 100 : 3));
  }
  return line;
}

// Lines of runs of a few tones: 0x00 and 0xFF (the registers' first
// values), a tone and its neighbours 1, 8 and 9 away, so that tones come
// back as B and differ from A by 8 or just less; run lengths of 1 to 3
// (literal runs and their ends), repeated lengths (the one-bit token),
// around 64 and around 255.
Bytes ToneLine(std::mt19937& rng, size_t width) {
  const uint8_t base = static_cast<uint8_t>(rng());
  const uint8_t tones[6] = {0x00, 0xFF, base, static_cast<uint8_t>(base + 1), static_cast<uint8_t>(base + 8),
                            static_cast<uint8_t>(base - 9)};
  const uint32_t count = 2 + static_cast<uint32_t>(rng() % 5);
  Bytes line;
  while (line.size() < width) {
    const uint32_t r = static_cast<uint32_t>(rng() % 100);
    const size_t n = r < 50 ? 1 + rng() % 3 : r < 80 ? 1 + rng() % 8 : r < 90 ? 60 + rng() % 10 : r < 97 ? 250 + rng() % 12 : 1 + rng() % 600;
    const uint8_t v = tones[rng() % count];
    for (size_t i = 0; i < n && line.size() < width; ++i) line.push_back(v);
  }
  return line;
}

// The fast coder against the bit-by-bit one: every picture, mixed lines and
// tone lines at every width to 130 and at widths around the word and block
// steps beyond, lines coded just under and just over their width, the same
// bytes throughout.
TEST(StripLineCoder, FastCoderMatchesThePlainOne) {
  std::mt19937 rng(41);
  std::vector<size_t> widths;
  for (size_t w = 1; w <= 130; ++w) widths.push_back(w);
  for (size_t w : {191, 192, 193, 255, 256, 257, 511, 1000, 2048, 5000}) widths.push_back(w);
  int raw = 0, coded = 0;
  for (size_t width : widths) {
    if (!SweepVisits(static_cast<int>(width), 5000)) continue;
    std::vector<Bytes> lines;
    for (test::Picture pic : {test::Picture::kFlat, test::Picture::kGradient, test::Picture::kPhoto, test::Picture::kRandom}) {
      lines.push_back(test::MakePicture(pic, width, 1, static_cast<uint32_t>(width)));
    }
    for (int k = 0; k < 20; ++k) lines.push_back(MixedLine(rng, width));
    for (int k = 0; k < 20; ++k) lines.push_back(ToneLine(rng, width));
    for (const Bytes& line : lines) {
      Bytes want(width + 1), got(width + 1);
      want.resize(EncodeLinePlain(line.data(), static_cast<int32_t>(width), want.data()));
      got.resize(EncodeLine(line.data(), static_cast<int32_t>(width), got.data()));
      ASSERT_EQ(got, want) << "width " << width;
      ++(want.size() == width + 1 && want[0] == 0x7F ? raw : coded);
    }
  }
  EXPECT_GT(raw, 300 / kTestSweepShare);
  EXPECT_GT(coded, 4000 / kTestSweepShare);
}

CRasterPlane Plane(const Bytes& pixels, int32_t width, int32_t lines, int32_t mode) {
  CRasterPlane p;
  const int32_t pixelBytes = mode > 100 ? mode - 100 : 4;
  p.Init(pixels.data(), static_cast<int32_t>(pixels.size()), width, lines, width * pixelBytes, mode);
  return p;
}

Bytes EncodeBlock(const CRasterPlane& strip, uint8_t flag = 0) {
  Bytes out(EstimateBlockSize(strip));
  uint32_t size = 0;
  EXPECT_EQ(EncodeStrip(CStripEncoder{flag}, strip, out.data(), &size), 0u);
  EXPECT_LE(size, out.size());
  out.resize(size);
  return out;
}

TEST(StripBlock, TwoWhitePixelsOfMode0) {
  const Bytes pixels = Repeat(0xFF, 8);
  const Bytes want = {0xFF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01,  //
                      0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2,  //
                      0xFB, 0x01, 0xFB, 0x01, 0xFB, 0x01, 0xFB, 0x01};
  EXPECT_EQ(EncodeBlock(Plane(pixels, 2, 1, 0)), want);
}

TEST(StripBlock, SixComponentsMakeTwoGroupsInOrder) {
  // 2 lines of 3 pixels: components 0 to 4 are 0xFF and component 5 is
  // 0x00, so every component line codes to two bytes.
  Bytes pixels;
  for (int i = 0; i < 6; ++i) pixels.insert(pixels.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
  const Bytes block = EncodeBlock(Plane(pixels, 3, 2, 106));
  ASSERT_GE(block.size(), 8u + 64u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), (Bytes{0xFF, 0x02, 0x08, 0x80, 0, 0, 0, 2}));
  // Group 0: 2 lines x 4 components of A-runs; group 1: components 4 (A-run),
  // 5, 6 and 7 (B-runs, the last two zero lines).
  const Bytes aRun = {0xFB, 0x01}, bRun = {0xFD, 0x00};
  Bytes lines;
  for (int i = 0; i < 8; ++i) lines = Cat(lines, aRun);
  for (int y = 0; y < 2; ++y) lines = Cat(Cat(Cat(Cat(lines, aRun), bRun), bRun), bRun);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[8 + 4 * i + 3], 2) << i;
  EXPECT_EQ(Bytes(block.begin() + 8 + 64, block.end()), lines);
}

TEST(StripBlock, EncoderFlagMarksOnlyManyComponentModes) {
  const Bytes pixels = test::MakePicture(test::Picture::kGradient, 4 * 16, 2);
  struct Case {
    int32_t mode;
    uint8_t flag;
    uint8_t byte1, byte2, byte3;
  };
  for (const Case& c : {Case{104, 1, 3, 4, 0x80}, Case{104, 0, 2, 4, 0x80}, Case{1, 1, 1, 4, 0}, Case{0, 1, 0, 4, 0},
                        Case{101, 1, 3, 4, 0x80}, Case{199, 1, 3, 100, 0x80}}) {
    SCOPED_TRACE(c.mode);
    Bytes big = c.mode == 199 ? test::MakePicture(test::Picture::kGradient, 99 * 2, 1) : pixels;
    const int32_t width = c.mode == 199 ? 2 : (c.mode == 101 ? 32 : 16);
    const Bytes block = EncodeBlock(Plane(big, width, 1, c.mode), c.flag);
    EXPECT_EQ(block[1], c.byte1);
    EXPECT_EQ(block[2], c.byte2);
    EXPECT_EQ(block[3], c.byte3);
  }
}

TEST(StripBlock, RefusesWhatItCannotCode) {
  const Bytes pixels(64, 1);
  Bytes out(4096);
  uint32_t size = 0;
  CRasterPlane ok = Plane(pixels, 4, 2, 0);
  EXPECT_EQ(EncodeStrip({}, ok, nullptr, &size), 0x0A000000u);
  CRasterPlane empty = ok;
  empty.width = 0;
  EXPECT_EQ(EncodeStrip({}, empty, out.data(), &size), 0x0A000000u);
  CRasterPlane badMode = ok;
  badMode.mode = 100;
  EXPECT_EQ(EncodeStrip({}, badMode, out.data(), &size), 0x0A000000u);
  badMode.mode = 200;
  badMode.planes = 100;
  EXPECT_EQ(EncodeStrip({}, badMode, out.data(), &size), 0x0A000000u);
  CRasterPlane shortLines = ok;
  shortLines.stride = 8;  // 4 pixels of 4 bytes need 16
  EXPECT_EQ(EncodeStrip({}, shortLines, out.data(), &size), 0x0A000000u);
  CRasterPlane tooFewBytes = ok;
  tooFewBytes.lines = 8;  // 8 lines of 16 bytes in a view of 64
  EXPECT_EQ(EncodeStrip({}, tooFewBytes, out.data(), &size), 0x0A000000u);
}

TEST(StripBlock, RoundTripsEveryModeAndPicture) {
  std::vector<int32_t> modes = {0, 1};
  for (int32_t m = 101; m <= 120; ++m) modes.push_back(m);
  for (int32_t mode : modes) {
    for (test::Picture pic : {test::Picture::kFlat, test::Picture::kGradient, test::Picture::kPhoto, test::Picture::kRandom}) {
      for (uint8_t flag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " picture " << static_cast<int>(pic) << " flag " << int{flag});
        const int32_t width = 37, lines = 5;
        const int32_t pixelBytes = mode > 100 ? mode - 100 : 4;
        const Bytes pixels = test::MakePicture(pic, static_cast<size_t>(width * pixelBytes), lines, static_cast<uint32_t>(mode));
        const CRasterPlane strip = Plane(pixels, width, lines, mode);
        const Bytes block = EncodeBlock(strip, flag);
        std::string why;
        ASSERT_TRUE(test::BlockMatches(block.data(), block.size(), strip, &why)) << why;
        if (pic == test::Picture::kRandom) {
          tools::StripBlock decoded;
          ASSERT_TRUE(tools::DecodeStripBlock(block.data(), block.size(), width, &decoded, &why));
          for (size_t i = 0; i < decoded.lengths.size(); ++i) {
            if (static_cast<int32_t>(i % 4) + 4 * static_cast<int32_t>(i / (4 * lines)) < strip.planes) {
              EXPECT_EQ(decoded.lengths[i], static_cast<uint32_t>(width + 1)) << i;
            }
          }
        }
      }
    }
  }
}

// The block a strip makes, built here from the bit-by-bit coder: header,
// length table and lines in the block's order, component by component.
Bytes PlainBlock(const CRasterPlane& strip, uint8_t flag) {
  const int32_t groups = (strip.planes + 3) / 4;
  const bool multi = strip.mode > 100;
  Bytes block = {0xFF, static_cast<uint8_t>(multi ? (flag != 0 ? 3 : 2) : strip.mode), static_cast<uint8_t>(4 * groups),
                 static_cast<uint8_t>(multi ? 0x80 : 0), 0, 0, 0, static_cast<uint8_t>(strip.lines)};
  Bytes lines;
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t y = 0; y < strip.lines; ++y) {
      for (int32_t c = 4 * g; c < 4 * g + 4; ++c) {
        Bytes line(static_cast<size_t>(strip.width), 0);
        for (int32_t x = 0; c < strip.planes && x < strip.width; ++x) line[x] = strip.data[y * strip.stride + x * strip.PixelBytes() + c];
        Bytes coded(line.size() + 1);
        coded.resize(EncodeLinePlain(line.data(), strip.width, coded.data()));
        for (int shift = 24; shift >= 0; shift -= 8) block.push_back(static_cast<uint8_t>(coded.size() >> shift));
        lines = Cat(lines, coded);
      }
    }
  }
  return Cat(block, lines);
}

// Whole blocks against the bit-by-bit coder: the components split from
// pixels of 4 (16 at a time) and of other sizes, at widths around the
// split's step, every picture and tone lines.
TEST(StripBlock, BlocksMatchThePlainCoder) {
  std::mt19937 rng(43);
  for (int32_t mode : {0, 104, 101, 103, 106, 108}) {
    for (int32_t width : {1, 15, 16, 17, 31, 33, 64, 70}) {
      const int32_t pixelBytes = mode > 100 ? mode - 100 : 4;
      std::vector<Bytes> pictures;
      for (test::Picture pic : {test::Picture::kGradient, test::Picture::kPhoto, test::Picture::kRandom}) {
        pictures.push_back(test::MakePicture(pic, static_cast<size_t>(width * pixelBytes), 3, static_cast<uint32_t>(mode + width)));
      }
      pictures.push_back(ToneLine(rng, static_cast<size_t>(width * pixelBytes * 3)));
      for (const Bytes& pixels : pictures) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " width " << width);
        const CRasterPlane strip = Plane(pixels, width, 3, mode);
        EXPECT_EQ(EncodeBlock(strip, 1), PlainBlock(strip, 1));
      }
    }
  }
}

TEST(StripBlock, EstimateFollowsTheFormula) {
  const Bytes pixels(6 * 10 * 8);
  EXPECT_EQ(EstimateBlockSize(Plane(pixels, 10, 8, 0)), 8u + 16u * 8 + ((11 * 13) >> 3) * 8 * 4);
  EXPECT_EQ(EstimateBlockSize(Plane(pixels, 10, 8, 106)), 8u + 32u * 8 + ((11 * 13) >> 3) * 8 * 8);
}

}  // namespace
}  // namespace vorn::core
