// The band processor and the halftone set-up of a job: conversion-method
// refusals and band widths, the black and white edge fix-up by hand and
// through a paired-pixel job, RUK_ConvertColor, the duty mode of the set-up
// and the release codes of its parts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/ruk/band/band_processor.h"
#include "halftone/ruk/job/job_builders.h"
#include "tests/ruk/resource_job.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Row = std::vector<uint8_t>;

Row Fill(int pixels, uint8_t v) { return Row(static_cast<size_t>(pixels) * 3, v); }

void SetPixel(Row* row, int x, uint8_t r, uint8_t g, uint8_t b) {
  (*row)[3 * x] = r;
  (*row)[3 * x + 1] = g;
  (*row)[3 * x + 2] = b;
}

// ---- Conversion method and band width ----

TEST(ConvMethod, RefusalsInTheirOrder) {
  struct Case {
    const char* what;
    RUK_IMAGE image;
    int32_t expansion;
    int32_t intentClass;
    uint32_t code;
  };
  // The first row also has an expansion of 3, which on its own gives 9011; its code 9001 shows
  // that the image is checked before the expansion.
  const Case cases[] = {
      {"element size 3", {3, 3, 3, 0, 16}, 3, 0, 9001},
      {"negative pixel offset", {3, 1, -1, 0, 16}, 1, 0, 9001},
      {"negative width", {3, 1, 3, 0, -1}, 1, 0, 9001},
      {"h_expansion 3", {3, 1, 3, 0, 16}, 3, 0, 9011},
      {"h_expansion 0", {3, 1, 3, 0, 16}, 0, 0, 9011},
      {"input type 5", {5, 1, 3, 0, 16}, 1, 0, 9002},
      {"CMYK in intent class -1", {4, 1, 4, 0, 16}, 1, -1, 9002},
  };
  for (const Case& c : cases) {
    RUK_HALFTONE halftone{1, 0, 0, 0, 3, 360, 360, 2, 0, c.expansion, 1};
    // Cleared for each case, so that a code left by the case before cannot pass for this one.
    SetErrorCode(0);
    EXPECT_EQ(CreateConvMethod(&c.image, &halftone, c.intentClass, nullptr, nullptr, nullptr),
              nullptr)
        << c.what;
    EXPECT_EQ(GetErrorCode(nullptr), c.code) << c.what;
  }
}

TEST(ConvMethod, TypesAndBandWidths) {
  struct Type {
    int32_t input, intentClass, type;
  };
  // Type 3 stands for no usable method: input 5 in class 0 and input 4 in class -1 map to it, the
  // two combinations refused with 9002 above.
  const Type types[] = {{3, 0, 1},   {4, 0, 2},    {104, 0, 5},  {116, 0, 5}, {5, 0, 3},
                        {3, -1, 4},  {108, -1, 6}, {4, -1, 3},   {102, 0, 3}, {113, 0, 3}};
  for (const Type& t : types) {
    EXPECT_EQ(SelectConvMethodType(t.input, t.intentClass), t.type) << t.input;
  }
  EXPECT_EQ(ConvMethodTypeToChannels(1), 3);
  EXPECT_EQ(ConvMethodTypeToChannels(2), 4);
  EXPECT_EQ(ConvMethodTypeToChannels(4), 17);
  // Type 5 belongs to planes that are given directly, so it has no conversion channels.
  EXPECT_EQ(ConvMethodTypeToChannels(5), 0);

  // Paired pixels halve the width and round up, 5 to 3, so an odd last pixel still has an output
  // pixel. A plain factor multiplies: 4 x 5 = 20.
  EXPECT_EQ(BandWidthOf(0x20001, 5), 3);
  EXPECT_EQ(BandWidthOf(4, 5), 20);
  EXPECT_EQ(BandWidthOf(1, 5), 5);
  EXPECT_EQ(BandWidthOf(8, 0x7FFFFFFF), -1) << "does not fit";
}

// ---- Black and white edges by hand ----

TEST(FixBlackWhiteEdges, BlackWhitePairsOnly) {
  // Pairs (0, 1) black / white, (2, 3) black / almost white, (4, 5) white /
  // black; one line, three inks, ink 1 chosen.
  Row line = Fill(6, 255);
  SetPixel(&line, 0, 0, 0, 0);
  SetPixel(&line, 2, 0, 0, 0);
  SetPixel(&line, 3, 254, 255, 255);
  SetPixel(&line, 5, 0, 0, 0);
  // The three channels share one interleaved row, so the pointers start one byte apart.
  const uint8_t* input[3] = {line.data(), line.data() + 1, line.data() + 2};
  // Three output pixels at 2 bits each fit one byte, highest bits first; the two lowest bits
  // belong to no pixel and are expected to stay set.
  uint8_t planes[3][1] = {{0xFF}, {0xFF}, {0xFF}};
  uint8_t* output[3] = {planes[0], planes[1], planes[2]};
  ASSERT_EQ(FixBlackWhiteEdges(3, input, output, 6, 0, 1, 3, 1), 0);
  // Output pixels 0 and 2 are fixed, pixel 1 keeps its codes.
  EXPECT_EQ(planes[0][0], 0x33);
  EXPECT_EQ(planes[1][0], 0xBB);
  EXPECT_EQ(planes[2][0], 0x33);
  EXPECT_EQ(FixBlackWhiteEdges(3, nullptr, output, 6, 0, 1, 3, 1), 1);
  EXPECT_EQ(FixBlackWhiteEdges(3, input, nullptr, 6, 0, 1, 3, 1), 1);
}

// The minimal resources for a set of five inks: the clut's fifth ink reads
// fifth at every node.
ResourceMap FiveInkMap(const std::vector<uint8_t>& codes, uint8_t fifth) {
  return InkMap(codes, fifth);
}

// ---- Jobs on the minimal resources ----

class BandJob : public ResourceJobTest {
 protected:
  // Takes its memory from the instance's pool, so the instance must have been created first.
  RUK_INK_SET* InkSetOf() {
    return BuildInkSet(halftone_.output_type, halftone_.bit_per_color, 0, in_->pool);
  }
  void StartPage() {
    const int32_t none[1] = {0};
    ASSERT_EQ(RUK_StartPage(in_, reinterpret_cast<const HT_SWITCH*>(none)), 0u);
  }

  // One line pair of identical lines through RUK_Halftone; the output of
  // line 0, one vector per output ink.
  std::vector<std::vector<uint8_t>> HalftonePair(const Row& row, int pixels) {
    uint32_t sizes[16] = {};
    EXPECT_EQ(RUK_GetOutputBufferSize(in_, sizes), 0u);
    const int inks = InkSetGetOutputCount(in_->inkSet);
    std::vector<std::vector<uint8_t>> out(2 * inks, std::vector<uint8_t>(sizes[0], 0));
    const uint8_t* in[6];
    uint8_t* o[32];
    for (int l = 0; l < 2; ++l) {
      // Both input lines point at the same row. The pointers run line by line: three channels for
      // an input line, one entry per ink for an output line.
      for (int c = 0; c < 3; ++c) in[3 * l + c] = row.data() + c;
      for (int k = 0; k < inks; ++k) o[l * inks + k] = out[l * inks + k].data();
    }
    EXPECT_EQ(RUK_Halftone(in_, o, nullptr, in, nullptr, pixels, 0, 2, 0), 0u);
    out.resize(inks);
    return out;
  }
};

TEST_F(BandJob, PlaneFlagsOfTheClearFlag) {
  Create();
  // Ink set 7 lists ink code 10 at plane 6; ink set 1 has none.
  RUK_INK_SET* with10 = BuildInkSet(7, 2, 0, in_->pool);
  RUK_INK_SET* without = BuildInkSet(1, 2, 0, in_->pool);
  ASSERT_NE(with10, nullptr);
  ASSERT_EQ(InkSetFindPlaneCode(with10, 10), 6);
  int32_t flags[16];
  ASSERT_EQ(SetPlaneFlags(flags, 2, 3, with10), 0);
  // Clear flag 2 marks just the plane of ink code 10, number 6. Flag 4 below does the opposite:
  // the six planes before it are marked and plane 6 is not.
  EXPECT_EQ(std::vector<int32_t>(flags, flags + 8), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 0}));
  ASSERT_EQ(SetPlaneFlags(flags, 4, 3, with10), 0);
  EXPECT_EQ(std::vector<int32_t>(flags, flags + 8), (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 0, 0}));
  ASSERT_EQ(SetPlaneFlags(flags, 2, 3, without), 0);
  EXPECT_EQ(std::vector<int32_t>(flags, flags + 4), std::vector<int32_t>(4, 0));
  EXPECT_EQ(SetPlaneFlags(flags, 3, 4, with10), 0);
  EXPECT_EQ(SetPlaneFlags(flags, 5, 104, with10), 1) << "direct planes";
}

TEST_F(BandJob, PairedPixelEdgeFix) {
  // Pair (4, 5) black / white gives output pixel 2; pair (8, 9) black /
  // (254, 255, 255) is left as dithered.
  Row row = Fill(16, 255);
  SetPixel(&row, 4, 0, 0, 0);
  SetPixel(&row, 8, 0, 0, 0);
  SetPixel(&row, 9, 254, 255, 255);
  halftone_.h_expansion = kRukPairedPixels;
  image_.h_size_max = 16;
  Serve(MinimalMap());
  std::vector<std::vector<uint8_t>> planes[2];
  // Runs the same row twice, with value 17 at 0 and at 3, so that the fixed result can be compared
  // with plain dithering. The value is set before RUK_StartJob, and a fresh instance for each run
  // keeps the two apart.
  for (int mode : {0, 3}) {
    Create();
    const int32_t value = mode;
    ASSERT_EQ(RUK_SetValue(in_, 17, &value), 0u);
    SetErrorCode(0);
    ASSERT_EQ(RUK_StartJob(in_), 0u);
    StartPage();
    planes[mode == 3] = HalftonePair(row, 16);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
  ASSERT_EQ(planes[1].size(), 4u);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(planes[1][k].size(), 2u) << "8 output pixels";
    // Pixel 2: bits 3-2 of byte 0; code 10b in the black ink (output 3).
    EXPECT_EQ(planes[1][k][0] & 0x0C, k == 3 ? 0x08 : 0x00) << k;
    // 0xF3 masks out pixel 2; the three other pixels of the byte must match the plain run.
    EXPECT_EQ(planes[1][k][0] & 0xF3, planes[0][k][0] & 0xF3) << k;
    EXPECT_EQ(planes[1][k][1], planes[0][k][1]) << "pixel 4 untouched, ink " << k;
  }
  // Guards the test itself: if dithering alone gave code 10 here, the checks above would not show
  // that the fix-up ran.
  EXPECT_NE(planes[0][3][0] & 0x0C, 0x08) << "the fix-up changed pixel 2";
}

TEST_F(BandJob, EdgeFixTakesInkTwelveWithoutInkZero) {
  // Ink set 18 (inks 1 2 3 12 13) in paired pixels: the black and white
  // pair marks the ink of code 12.
  halftone_.output_type = 18;
  halftone_.h_expansion = kRukPairedPixels;
  image_.h_size_max = 8;
  Serve(FiveInkMap({1, 2, 3, 12, 13}, 0));
  Create();
  const int32_t three = 3;
  ASSERT_EQ(RUK_SetValue(in_, 17, &three), 0u);
  SetErrorCode(0);
  ASSERT_EQ(RUK_StartJob(in_), 0u) << RUK_GetErrorInfo(nullptr);
  StartPage();
  Row row = Fill(8, 255);
  // Pixel 0 stays white and pixel 1 is black, so the pair is white / black and lands in output
  // pixel 0, the top two bits.
  SetPixel(&row, 1, 0, 0, 0);
  const auto planes = HalftonePair(row, 8);
  uint8_t codes[16] = {};
  ASSERT_EQ(RUK_GetOutputColorOrder(in_, codes), 5);
  for (int k = 0; k < 5; ++k) {
    // Checked by ink code and not by position, as the output order is asked from the instance. The
    // ink of code 12 gets 10 in the top bits, which is 0x80.
    EXPECT_EQ(planes[k][0] & 0xC0, codes[k] == 12 ? 0x80 : 0x00) << "ink code " << int(codes[k]);
  }
}

TEST_F(BandJob, ConvertColorOfBlack) {
  image_.h_size_max = 16;
  Serve(MinimalMap());
  ASSERT_EQ(StartJob(), 0u);
  uint32_t size = 0;
  ASSERT_EQ(RUK_GetInkBufferSize(in_, &size), 0u);
  EXPECT_EQ(size, 24u) << "the band line stride";
  const Row black = Fill(16, 0);
  // Two lines of four inks. The 0xEE filling makes writes outside the converted range visible.
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(size, 0xEE));
  uint8_t* out[8];
  for (int i = 0; i < 8; ++i) out[i] = planes[i].data();
  const uint8_t* in[6];
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < 3; ++c) in[3 * l + c] = black.data() + c;
  }
  int32_t first = -1, count = -1;
  // Converts 12 pixels starting at pixel 2, so samples 2 to 13 are written and the ones around
  // them keep 0xEE.
  ASSERT_EQ(RUK_ConvertColor(in_, out, &first, &count, in, nullptr, 12, 2, 2, 0), 0u);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(count, 12);
  for (int i = 0; i < 8; ++i) {
    for (int x = 0; x < 24; ++x) {
      // The planes run line by line, so i % 4 is the ink; black goes entirely into the fourth one.
      const uint8_t want = x < 2 || x >= 14 ? 0xEE : (i % 4 == 3 ? 0xFF : 0x00);
      EXPECT_EQ(planes[i][x], want) << "line " << i / 4 << " plane " << i % 4 << " x " << x;
    }
  }
  // One colour through the job's LUT: the colour from the first buffer, the
  // inks into the second.
  const uint8_t colour[4] = {0, 0, 0, 0};
  uint8_t inks[4] = {9, 9, 9, 9};
  RUK_COLOR_REQUEST request{3, 1, 0, 0, 0};
  EXPECT_EQ(RUK_GetColorConvertData(in_, const_cast<uint8_t*>(colour), inks, &request), 0u);
  EXPECT_EQ(std::vector<uint8_t>(inks, inks + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  request.mode = 4;
  EXPECT_EQ(RUK_GetColorConvertData(in_, const_cast<uint8_t*>(colour), inks, &request), 2304u)
      << "no CMYK conversion";
  request = RUK_COLOR_REQUEST{3, 2, 0, 0, 0};
  EXPECT_EQ(RUK_GetColorConvertData(in_, const_cast<uint8_t*>(colour), inks, &request), 2304u)
      << "one colour at a time";

  // An offset of -1 is refused at both levels: the public call answers 802, the band processor
  // called directly 8262.
  EXPECT_EQ(RUK_ConvertColor(in_, out, &first, &count, in, nullptr, 12, -1, 2, 0), 802u);
  EXPECT_EQ(ConvertColorBand(in_->bandProcessor, out, &first, &count, in, nullptr, 12, -1, 2, 0),
            8262u);
  EXPECT_EQ(ConvertColorBand(nullptr, out, &first, &count, in, nullptr, 12, 0, 2, 0), 8261u);
}

TEST_F(BandJob, DirectPlanesHaveNoColourConversion) {
  image_ = RUK_IMAGE{104, 1, 1, 0, 16};
  Serve(MinimalMap());
  ASSERT_EQ(StartJob(), 0u);
  EXPECT_EQ(GetConversionChannels(in_->bandProcessor), 0);
  // Planes given directly need no colour look-up, so the set-up leaves this table empty and both
  // conversion calls below refuse.
  EXPECT_EQ(in_->halftoneSetup->colourTable[0], nullptr);
  const Row plane(16, 0);
  const uint8_t* in[8];
  for (const uint8_t*& p : in) p = plane.data();
  std::vector<uint8_t> ink(16);
  uint8_t* out[8];
  for (uint8_t*& p : out) p = ink.data();
  int32_t first = 0, count = 0;
  EXPECT_EQ(ConvertColorBand(in_->bandProcessor, out, &first, &count, in, nullptr, 16, 0, 2, 0),
            8263u);
  EXPECT_EQ(RUK_ConvertColor(in_, out, &first, &count, in, nullptr, 16, 0, 2, 0), 802u);
}

TEST_F(BandJob, GreyConversionGivesSixteenBitInks) {
  // Intent type 7 turns RGB input into one grey plane; each grey level g
  // reads row g of the abwp chunk: inks 1 2 3 0 at g/2, g/4, g/8, g/8 + 1.
  ResourceMap m = MinimalMap();
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  // Inserted at index 4, so the lines after it move down by one; index 8 below is counted after
  // the insertion. GREY there is the eighth name, index 7, which is the intent type chosen further
  // down.
  lines.insert(lines.begin() + 4, "10 20 31 40 0 M SCR PLAIN 360 360 GREY 0 2 100 100");
  lines[8] = "PHOTO D1 D2 D3 D4 D5 D6 GREY";
  m[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
  fixtures::AbwpChunk abwp;
  abwp.codes = {1, 2, 3, 0};
  abwp.count = 100;
  abwp.range = 2;
  abwp.bytes.assign(256, 0);
  // The counter has 16 bits because an 8-bit one would wrap from 255 to 0 and never reach 256.
  // Each grey level adds one row of four inks, in the order of the codes.
  for (uint16_t g = 0; g < 256; ++g) {
    abwp.rows.insert(abwp.rows.end(), {static_cast<uint16_t>(g / 2), static_cast<uint16_t>(g / 4),
                                       static_cast<uint16_t>(g / 8),
                                       static_cast<uint16_t>(g / 8 + 1)});
  }
  fixtures::InkdChunk inkd;
  inkd.codes = {20};
  inkd.values = {255};
  fixtures::CtcnChunk ctcn;
  ctcn.mode = 1;
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  t.chunks.push_back({"abwp", fixtures::AbwpChunkBytes(abwp)});
  t.chunks.push_back({"inkd", fixtures::InkdChunkBytes(inkd)});
  t.chunks.push_back({"ctcn", fixtures::CtcnChunkBytes(ctcn)});
  m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  Serve(m);
  halftone_.intent_type = 7;
  option_.abwp_adj.mono_gamma = 100;  // the table's own gamma: rows unchanged
  image_.h_size_max = 16;
  ASSERT_EQ(StartJob(), 0u) << RUK_GetErrorInfo(nullptr);
  EXPECT_EQ(GetConversionChannels(in_->bandProcessor), 17);
  uint32_t size = 0;
  ASSERT_EQ(RUK_GetInkBufferSize(in_, &size), 0u);
  EXPECT_EQ(size, 48u) << "twice the line stride";

  // Pixels 4..7 of (200, 100, 0): grey (6000 + 5900) / 100 = 119.
  Row row = Fill(16, 200);
  for (int x = 0; x < 16; ++x) SetPixel(&row, x, 200, 100, 0);
  const uint8_t* in[6];
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < 3; ++c) in[3 * l + c] = row.data() + c;
  }
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(size, 0xEE));
  uint8_t* out[8];
  for (int i = 0; i < 8; ++i) out[i] = planes[i].data();
  int32_t first = 0, count = 0;
  // Converts 4 pixels starting at pixel 4. With two bytes per ink value the answers are in bytes:
  // 4 x 2 = 8 for both the offset and the length.
  ASSERT_EQ(RUK_ConvertColor(in_, out, &first, &count, in, nullptr, 4, 4, 2, 0), 0u);
  EXPECT_EQ(first, 8) << "bytes";
  EXPECT_EQ(count, 8) << "bytes";
  // Row 119 of the table: 119 / 2 = 59, 119 / 4 = 29, 119 / 8 = 14 and 14 + 1 = 15, with the
  // divisions rounded down.
  const uint16_t want[4] = {59, 29, 14, 15};
  for (int i = 0; i < 8; ++i) {
    for (int x = 4; x < 8; ++x) {
      EXPECT_EQ(planes[i][2 * x] | planes[i][2 * x + 1] << 8, want[i % 4]) << i << " " << x;
    }
    // The bytes directly before and behind the written range, 8 to 15, must be untouched.
    EXPECT_EQ(planes[i][7], 0xEE);
    EXPECT_EQ(planes[i][16], 0xEE);
  }
  const int32_t none[1] = {0};
  ASSERT_EQ(RUK_StartPage(in_, reinterpret_cast<const HT_SWITCH*>(none)), 0u);
  EXPECT_EQ(HalftonePair(Fill(16, 255), 16).size(), 4u);
}

// ---- Halftone set-up ----

TEST_F(BandJob, DutyModes) {
  Serve(MinimalMap());
  Create();
  EXPECT_EQ(JobDutyMode(in_, InkSetOf(), 6151, 6152), 1) << "default duty values";

  // A duty record in slot 1 while multi_duty holds plain values.
  DUTY_FACTOR_MODE record{};
  std::memcpy(record.name, kDutyFactorModeName, kDutyFactorNameBytes);
  record.factor = 2048;
  for (int32_t& w : record.reserved) w = -1;
  ASSERT_EQ(RUK_SetValue(in_, 769, &record), 0u);
  SetErrorCode(0);
  // The two codes are the caller's: the first is reported when a slot holds a duty record and
  // multi_duty does not, the second for a factor out of range. The mode returned is then 0.
  EXPECT_EQ(JobDutyMode(in_, InkSetOf(), 6151, 6152), 0);
  EXPECT_EQ(GetErrorCode(nullptr), 6151u);
  option_.intchg_intent_type = 0;  // slot 1 serves the interchange intent
  // The option changed after the first instance was created, so a new one is built to take it in.
  RUK_DeleteInstance(in_);
  in_ = nullptr;
  Create();
  ASSERT_EQ(RUK_SetValue(in_, 769, &record), 0u);
  SetErrorCode(0);
  // The job start returns a code of its own, while the cause stays in the error information.
  EXPECT_EQ(RUK_StartJob(in_), 20207u);
  EXPECT_EQ(RUK_GetErrorInfo(nullptr), 6151u);

  // multi_duty itself a duty record: duty mode 2; out of range: 6152.
  std::memcpy(in_->option.multi_duty, &record, sizeof record);
  EXPECT_EQ(JobDutyMode(in_, InkSetOf(), 6151, 6152), 2);
  // Changes the factor in place, through the record laid over multi_duty: 2048 was accepted, 9000
  // is not.
  reinterpret_cast<DUTY_FACTOR_MODE*>(in_->option.multi_duty)->factor = 9000;
  SetErrorCode(0);
  EXPECT_EQ(JobDutyMode(in_, InkSetOf(), 6151, 6152), 0);
  EXPECT_EQ(GetErrorCode(nullptr), 6152u);
}

TEST_F(BandJob, InkWithoutPlaneGetsNoThreshold) {
  // Ink set 26: inks 1 2 3 0 18, planes 1 2 3 0.
  halftone_.output_type = 26;
  Serve(FiveInkMap({1, 2, 3, 0, 18}, 9));
  Create();
  const int32_t levels[16] = {200, 100};  // inks 1 and 2
  ASSERT_EQ(RUK_SetValue(in_, 256, levels), 0u);
  SetErrorCode(0);
  ASSERT_EQ(RUK_StartJob(in_), 0u) << RUK_GetErrorInfo(nullptr);
  const SEP_LUT* lut = GetHalftoneSetupSepLut(in_->halftoneSetup, 0, kInputKindRgb);
  ASSERT_NE(lut, nullptr);
  EXPECT_GT(lut->thresholdInputLevel[0], 0u) << "ink 1";
  EXPECT_GT(lut->thresholdInputLevel[1], 0u) << "ink 2";
  // Ink 18 is fifth in the set but has no plane, so its entry stays 0.
  EXPECT_EQ(lut->thresholdInputLevel[4], 0u) << "no plane 4";
}

TEST_F(BandJob, SetUpReleaseCodes) {
  Serve(MinimalMap());
  ASSERT_EQ(StartJob(), 0u);
  RUK_MEM_POOL* pool = in_->pool;
  SetErrorCode(0);
  EXPECT_EQ(FreeColourTableWrapper(nullptr, pool), 6201u);
  // A wrapper whose first field is 5 is refused with a code different from that of a null wrapper.
  RUK_COLOUR_TABLE_WRAPPER odd{5, nullptr, nullptr};
  EXPECT_EQ(FreeColourTableWrapper(&odd, pool), 6202u);
  EXPECT_EQ(FreeInkLevelObject(nullptr, pool), 6611u);
  EXPECT_EQ(FreeScreenSet(nullptr, pool), 7311u);
  RUK_HALFTONE_SETUP* setup = in_->halftoneSetup;
  EXPECT_EQ(CheckHalftoneSetupLevelPair(setup, 0), 0) << "no class-1 object";
  EXPECT_EQ(GetHalftoneSetupLevels(setup, 0, 2), nullptr);
  // Taken off the instance before FreeJobSetup, so that the instance no longer refers to memory
  // that has been released.
  in_->halftoneSetup = nullptr;
  EXPECT_EQ(FreeJobSetup(setup, pool), 0u);
  EXPECT_EQ(host_.bad_frees(), 0);
}

TEST_F(BandJob, SetupImageModeIsRefusedAndDiffusionStarts) {
  // The information table also names halftone type 5 (diffusion).
  ResourceMap m = MinimalMap();
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines.insert(lines.begin() + 4, "10 20 31 40 0 M ED PLAIN 360 360 PHOTO 0 2 100 100");
  // The position of a name is the halftone type: SCR is at index 3 and the added ED at index 5,
  // the two types tried below.
  lines[6] = "H0 H1 H2 SCR H4 ED";
  m[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
  Serve(m);
  struct Case {
    uint32_t mode;
    int32_t htType;
    uint32_t code;
  };
  // Set-up image mode is refused when the job starts, not at creation, which succeeds in both
  // cases.
  for (const Case c : {Case{kRukModeSetupImage, 3, 20209u}, Case{kRukModeHalftoneSetup, 5, 0u}}) {
    halftone_.ht_type = c.htType;
    ASSERT_EQ(RUK_CreateInstanceEx(&in_, &image_, &halftone_, &option_, host_.callbacks(),
                                   c.mode),
              0u);
    EXPECT_EQ(RUK_StartJob(in_), c.code) << c.mode << " " << RUK_GetErrorInfo(nullptr);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
}

}  // namespace
}  // namespace vorn::testing
