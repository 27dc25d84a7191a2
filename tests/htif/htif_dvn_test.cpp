// The second-generation engine through the shipped module: a dual front with
// only that engine on, as the stacked stage opens its image engines, on the
// minimal RGB resource file that both generations read. Its job start builds
// the SLUT image, which the front hands out; its page and band calls write
// nothing.

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/htif/htif_dvn_fixture.h"
#include "tools/fixtures/slut_image.h"

namespace vorn::testing {
namespace {

uint32_t U32At(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

using fixtures::SlutBlockHead;

class DvnFrontTest : public ::testing::Test, public DvnPage {
 protected:
  void SetUp() override { ASSERT_TRUE(ht.ok()) << ht.error(); }
  void TearDown() override {
    if (h != nullptr) ht.Terminate(h, 0);
  }

  std::vector<uint8_t> Slut() { return SlutOf(ht, h); }

  fixtures::HtModule& ht = RealModule();
  HTIF_HANDLE h = nullptr;
};

// Initialize, the queries the stacked stage makes, a page whose calls write
// nothing, the re-initialisation check and Terminate.
TEST_F(DvnFrontTest, PageOfTheSecondEngineAlone) {
  HT_INIT_PARAM init = Init();
  ASSERT_EQ(ht.Initialize(&h, &init), 0u) << logger.error_text;
  ASSERT_NE(h, nullptr);

  const std::vector<uint8_t> image = Slut();
  ASSERT_EQ(image.size(), 2105296u);
  EXPECT_EQ(U32At(image.data() + 20), fixtures::SlutImageCrc(image));
  const std::vector<SlutBlockHead> blocks = fixtures::SlutBlocksOf(image);
  EXPECT_EQ(blocks, fixtures::MinimalRgbSlutBlocks());
  // The stacked stage's walk: the dither header's data, then its first
  // table block of 48 bytes after its 8-byte head.
  ASSERT_GE(blocks.size(), 10u);
  EXPECT_EQ(blocks[8].offset + 8, 2105096u);
  EXPECT_EQ(blocks[9].offset, 2105104u);
  EXPECT_EQ(blocks[9].payload + 8, 56u);

  int32_t dg255[4] = {-7, -7, -7, -7};
  int32_t dg0[4] = {-7, -7, -7, -7};
  EXPECT_EQ(ht.GetDoubleGamma(h, 4, dg255, dg0), 0u);
  EXPECT_EQ(std::vector<int32_t>(dg255, dg255 + 4), std::vector<int32_t>(4, 100));
  EXPECT_EQ(std::vector<int32_t>(dg0, dg0 + 4), std::vector<int32_t>(4, 100));
  int32_t inks = 0;
  uint8_t* order = nullptr;
  EXPECT_EQ(ht.GetInkOrder(h, &inks, &order), 0u);
  EXPECT_EQ(inks, 4);

  std::vector<uint8_t> rgb(4 * 3 * 3, 0x40);
  HT_DO_PARAM band = RgbBand(rgb, 4, 0, 2);
  HT_DO_OUTPUT out;
  std::memset(&out, 0xA5, sizeof out);
  HT_DO_OUTPUT untouched;
  std::memcpy(&untouched, &out, sizeof out);
  EXPECT_EQ(ht.StartPage(h, nullptr), 0u);
  EXPECT_EQ(ht.DoConvertColor(h, &band, &out), 0u);
  EXPECT_EQ(ht.DoHalftone(h, &band, &out), 0u);
  EXPECT_EQ(ht.RemaindNormal(h, &out), 0u);
  EXPECT_EQ(ht.EndPage(h), 0u);
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << "the output record is left as it was";

  HT_INIT_PARAM again = Init();
  int32_t need = 7;
  EXPECT_EQ(ht.ReInitCheck(h, &again, &need), 0u);
  EXPECT_EQ(need, 0) << "the same records need no new initialisation";
  EXPECT_EQ(ht.Terminate(h, 0), 0u);
  h = nullptr;
}

// Screen input with no second image engine allowed: one ink element, and
// the image starts with the first ink's level table.
TEST_F(DvnFrontTest, ScreenInputHasNoLutPart) {
  params.SetInts(1575, {104});
  params.Remove(837);
  HT_INIT_PARAM init = Init();
  ASSERT_EQ(ht.Initialize(&h, &init), 0u) << logger.error_text;
  const std::vector<uint8_t> image = Slut();
  ASSERT_EQ(image.size(), 6592u);
  const std::vector<SlutBlockHead> blocks = fixtures::SlutBlocksOf(image);
  ASSERT_GE(blocks.size(), 6u);
  EXPECT_EQ(blocks[0], (SlutBlockHead{0x10001, 0, 1588}));
  EXPECT_EQ(blocks[4], (SlutBlockHead{0x40000, 6384, 8}));
  EXPECT_EQ(blocks[5], (SlutBlockHead{0x40010, 6400, 48}));
  EXPECT_EQ(blocks.back(), (SlutBlockHead{0, 6584, 0}));
}

// A job start that fails surfaces with its own code, not the summary's.
TEST_F(DvnFrontTest, FailedJobStartIsReported) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines.insert(lines.begin() + 3, lines[3]);
  fixtures::HtResourceBuilder b;
  for (const auto& [id, bytes] : fixtures::MinimalRgbResources()) {
    b.Resource(id, id == fixtures::kMinimalInfoId ? fixtures::InfoText(lines) : bytes);
  }
  b.Save(res / "halftone.plx");
  HT_INIT_PARAM init = Init();
  EXPECT_EQ(ht.Initialize(&h, &init), 0x7F10EA63u);
  EXPECT_EQ(h, nullptr);
  EXPECT_STREQ(logger.error_text, "HT: Halftone Module StartJob Error(60003:0)\n");
}

// White print sends the extra-ink records to this engine too; it knows only
// the output record, and refuses that on an ink set without the extra ink.
TEST_F(DvnFrontTest, WhitePrintOutputRecordIsRefused) {
  params.SetInts(1597, {1});
  HT_INIT_PARAM init = Init();
  EXPECT_EQ(ht.Initialize(&h, &init), 0x7F10C36Fu);
  EXPECT_EQ(h, nullptr);
  EXPECT_STREQ(logger.error_text, "HT: Halftone Module SetValue(1024) Error(50031:0)\n");
}

// The second generation copies a spot colour block of 16-bit entries by
// twice the first generation's length: a value that holds only the shorter
// block is not handed on.
TEST_F(DvnFrontTest, SpotColourBlockIsCheckedByTheSecondEnginesLength) {
  // One colour, element size 2, two entries: 1 x 2 + 4 = 6 bytes by the
  // first rule, 1 x 2 x 2 + 4 = 8 by the second.
  params.SetBytes(1587, {1, 2, 2, 0, 0x11, 0x22});
  HT_INIT_PARAM init = Init();
  ASSERT_EQ(ht.Initialize(&h, &init), 0u) << logger.error_text;
  EXPECT_STREQ(logger.error_text, "HT: spot color block is longer than its value\n");

  // The whole doubled block is handed on.
  ht.Terminate(h, 0);
  h = nullptr;
  logger.error_text[0] = 0;
  params.SetBytes(1587, {1, 2, 2, 0, 0x11, 0x22, 0x33, 0x44});
  init = Init();
  ASSERT_EQ(ht.Initialize(&h, &init), 0u) << logger.error_text;
  EXPECT_STREQ(logger.error_text, "");
}

// With both engines on, the first generation prints the page as it does
// alone, and the front hands out the second generation's image as the
// front with only that engine does.
TEST_F(DvnFrontTest, BothEnginesOn) {
  std::vector<uint8_t> rgb(4 * 3 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37);
  struct Printed {
    std::vector<uint8_t> output;
    int32_t lines = -1, line_size = -1, ink_offset = -1;
    std::vector<uint8_t> slut;
  };
  const auto print = [&](uint8_t ruk, uint8_t dvn) {
    Printed printed;
    HT_INIT_PARAM init = Init();
    init.ht_mode = 3;
    init.ruk_enable = ruk;
    init.dvn_enable = dvn;
    HTIF_HANDLE front = nullptr;
    EXPECT_EQ(ht.Initialize(&front, &init), 0u) << logger.error_text;
    if (front == nullptr) return printed;
    printed.slut = SlutOf(ht, front);
    uint32_t size = 0;
    EXPECT_EQ(ht.GetInputBufferSize(front, &size, 2), 0u);
    std::vector<uint8_t> input(size);
    HT_DO_PARAM band = RgbBand(rgb, 4, 0, 2);
    band.inputBuffer = input.data();
    band.inputBufferSize = size;
    std::vector<uint8_t> buffer(256, 0xEE);
    HT_DO_OUTPUT out{};
    out.outputData = buffer.data();
    out.bufferHeight = 2;
    EXPECT_EQ(ht.StartPage(front, nullptr), 0u);
    EXPECT_EQ(ht.DoHalftone(front, &band, &out), 0u);
    EXPECT_EQ(ht.EndPage(front), 0u);
    EXPECT_EQ(ht.Terminate(front, 0), 0u);
    printed.output = buffer;
    printed.lines = out.outputLineNum;
    printed.line_size = out.outputLineSize;
    printed.ink_offset = out.inkOffset;
    return printed;
  };
  const Printed first = print(1, 0);
  const Printed second = print(0, 1);
  const Printed both = print(1, 1);
  EXPECT_EQ(first.lines, 2);
  EXPECT_NE(first.output, std::vector<uint8_t>(256, 0xEE)) << "the first generation printed";
  EXPECT_EQ(both.output, first.output);
  EXPECT_EQ(both.lines, first.lines);
  EXPECT_EQ(both.line_size, first.line_size);
  EXPECT_EQ(both.ink_offset, first.ink_offset);
  ASSERT_EQ(second.slut.size(), 2105296u);
  EXPECT_TRUE(both.slut == second.slut) << "the second generation's image";
}

// The engine calls of a trace: each from its head line "[RUK_DVN_...]" to
// its return line, addresses masked as "<p>".
std::string EngineCalls(const std::string& text) {
  static const std::regex address("(DitherSize = )[0-9]+");
  std::string calls;
  size_t at = 0;
  while ((at = text.find("[RUK_DVN_", at)) != std::string::npos) {
    const size_t start = text.rfind('\n', at) + 1;
    const size_t end = text.find(" return_code = ", at);
    if (end == std::string::npos) break;
    const size_t stop = text.find("\n\n", end) + 2;
    calls.append(text, start, stop - start);
    at = stop;
  }
  return std::regex_replace(calls, address, "$1<p>");
}

// With InternalAPI on, the engine calls of one Initialize, GetSlut and
// Terminate, from the trace's line formats.
TEST_F(DvnFrontTest, TraceOfTheSecondEngine) {
  fixtures::TempDir log;
  std::snprintf(logger.file_prefix, sizeof logger.file_prefix, "%s/", log.path().c_str());
  logger.flags = VORN_LOG_INTERNAL_API;
  HT_INIT_PARAM init = Init();
  ASSERT_EQ(ht.Initialize(&h, &init), 0u) << logger.error_text;
  EXPECT_EQ(Slut().size(), 2105296u);
  EXPECT_EQ(ht.Terminate(h, 0), 0u);
  h = nullptr;

  std::string sml = "\t\t\t\t SmlSizePerColor = { 1588, 1588 , 1588 , 1588 ";
  for (int i = 4; i < 32; ++i) sml += ", 0 ";
  sml += " }\n";
  std::string duty = "\t\t\t\t multi_duty = { 1024";
  for (int i = 1; i < 32; ++i) duty += ", 1024";
  duty += " }\n";
  const std::string order =
      "\t[RUK_DVN_GetOutputColorOrder]\n"
      "\t\t buffer = { 1, 2, 3, 0 }\n"
      "\t\t return_code = 4h(4):0h(0)\n\n";
  const std::string expected =
      "\t[RUK_DVN_GetDefaultValue]\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t[RUK_DVN_CreateInstanceEx]\n"
      "\t\t\t image\n"
      "\t\t\t\t input_type = 3, element_size = 1, pixel_offset = 3, intent_offset = 0, h_size_max = 4, "
      "image_normalize = RUK_DVN_IMAGE_NOT_NORMALIZE\n"
      "\t\t\t halftone\n"
      "\t\t\t\t output_type = 1, media_type = 0, intent_type = 0, cm_sub_type = 0, ht_type = 3\n"
      "\t\t\t\t h_resolution = 360, v_resolution = 360, bit_per_color = 2, ht_sub_type = 0, h_expansion = 1, v_expansion = 1\n"
      "\t\t\t option\n"
      "\t\t\t\t color_adj\n"
      "\t\t\t\t\t gamma = -1, brightness = 0, contrast; = 0, saturation = 0, r_strength = 0, g_strength = 0, b_strength = 0\n"
      "\t\t\t\t abwp_adj\n"
      "\t\t\t\t\t circle_x = 0, circle_y = 0, mono_gamma = 220, mono_brightness = 0, mono_contrast = 0, shadow_tonality = 0, highlight_tonality = 0, max_od = 0, highlight_point = 0\n"
      "\t\t\t\t printer_id = NULL\n"
      "\t\t\t\t calib_table = NULL\n" +
      duty +
      "\t\t\t\t user_spec_color = NULL\n"
      // One line of the format holds both values: the indent precedes the first.
      "\t\t\t mode = 2\n"
      "\t\t area_num = 1\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t[RUK_DVN_StartJob]\n"
      "\t\t\t RUK_DVN_JOB_SETTINGInkElement : 2, SlutTableType : 0, GridTableType : 0, DitherOrderType : 0, "
      "DitherOutbit : 12, SmlDirectCalib : 1, SmlOrderType : 1, SmlOutdot : 3 \n"
      "\t\t return_code = 0h(0)\n\n"
      "\t[RUK_DVN_GetSlutGeneralValue]\n"
      "\t\t\t slut_general_value\n"
      "\t\t\t\t SlutTotalSize = 2105296, Dimension = 3\n"
      "\t\t\t\t LutKind = 0, LutGrid = 64, LutGridOffset = 8\n"
      "\t\t\t\t LutElementSize = 2, LutSize = 2097180, LutSizePerColor = 524316\n"
      "\t\t\t\t GridInformationSize = 156, GridTableSize = 284, PreTableSize = 1052\n" +
      sml +
      "\t\t\t\t DitherNum = 1, DitherSize = <p>, DitherOffsetSizePerColor = 8, DitherIndexSizePerColor = 8\n"
      "\t\t return_code = 0h(0)\n\n" +
      order +
      "\t[RUK_DVN_GetDoubleGamma]\n"
      "\t\t area_no = 0\n"
      "\t\t ink_code = -1\n"
      "\t\t dg_lut0 = { 100 }\n"
      "\t\t dg_lut255 = { 100 }\n"
      "\t\t dg_sml0 = { 100, 100, 100, 100 }\n"
      "\t\t dg_sml255 = { 100, 100, 100, 100 }\n"
      "\t\t dg_dec0 = { 100, 100, 100, 100 }\n"
      "\t\t dg_dec255 = { 100, 100, 100, 100 }\n"
      "\t\t return_code = 0h(0)\n\n" +
      order +
      "\t[RUK_DVN_GetSlut]\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t[RUK_DVN_EndJob]\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t[RUK_DVN_DeleteInstance]\n"
      "\t\t return_code = 0h(0)\n\n";
  EXPECT_EQ(EngineCalls(::vorn::fixtures::ReadFileText(log / "API_HT1.log")), expected);
}

}  // namespace
}  // namespace vorn::testing
