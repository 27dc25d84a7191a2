// The module's API trace through its exports: the shipped module with its
// first-generation engine on the minimal RGB resource set, a logger record
// whose prefix is a private folder, and the trace file read back. The
// goldens are written from the trace's line formats; pointer values are
// masked as "<p>".
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/htif/htif_fixture.h"
#include "tools/fixtures/ruk_resources.h"
#include "vorn_debug_logger.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::testing {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Pointer values ("%" PRIxPTR "h") in the fields that hold addresses.
std::string MaskPointers(const std::string& text) {
  static const std::regex pointer_lists(
      "((?:inputData|output_buffer|input_buffer|intent_data|ink_buffer) = \\{[^}]*\\})");
  static const std::regex value("[0-9a-f]+h");
  static const std::regex single("(outputData|slut) = [0-9a-f]+h");
  std::string out;
  std::sregex_iterator it(text.begin(), text.end(), pointer_lists), end;
  size_t last = 0;
  for (; it != end; ++it) {
    out.append(text, last, it->position() - last);
    out += std::regex_replace(it->str(), value, "<p>");
    last = it->position() + it->length();
  }
  out.append(text, last, std::string::npos);
  return std::regex_replace(out, single, "$1 = <p>");
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ht.ok()) << ht.error();
    fixtures::AddHalftoneParams(&params);
    params.SetInts(786, {201, 202, 203, 204});
    params.SetInts(518, {201, 202, 203});
    params.SetInts(1566, {360});
    params.SetInts(1567, {360});
    fixtures::SetHalftoneResource(&params, res / "halftone.plx", res.path());
    SaveResources(fixtures::MinimalRgbResources());
    page.images[0].size_x = 4;
    page.images[0].size_y = 3;
    page.conversions[0].ink_codes = {201, 202, 203, 204};
    std::snprintf(logger.file_prefix, sizeof logger.file_prefix, "%s/", log.path().c_str());
    logger.enabled = 1;
    logger.flags = VORN_LOG_INTERNAL_API;
  }
  void TearDown() override {
    if (h != nullptr) ht.Terminate(h, 0);
  }

  void SaveResources(const std::vector<std::pair<uint32_t, fixtures::Bytes>>& set) {
    fixtures::HtResourceBuilder b;
    for (const auto& [id, bytes] : set) b.Resource(id, bytes);
    b.Save(res / "halftone.plx");
  }

  uint32_t Open() {
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    init.debug_settings = &logger;
    return ht.Initialize(&h, &init);
  }

  HT_DO_PARAM Band(int32_t first, int32_t count) { return RgbBand(rgb, page.images[0].size_x, first, count); }

  // Initialize, StartPage, two DoHalftone (lines 0-1, then line 2 held),
  // RemaindNormal, EndPage, Terminate.
  void WholeJob() {
    rgb.assign(4 * 3 * 3, 0);
    ASSERT_EQ(Open(), 0u);
    ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
    std::vector<uint8_t> buffer(1 * 2 * 4);
    HT_DO_OUTPUT out{};
    out.outputData = buffer.data();
    out.bufferHeight = 2;
    HT_DO_PARAM pair = Band(0, 2);
    ASSERT_EQ(ht.DoHalftone(h, &pair, &out), 0u);
    HT_DO_PARAM last = Band(2, 1);
    ASSERT_EQ(ht.DoHalftone(h, &last, &out), 0u);
    ASSERT_EQ(ht.RemaindNormal(h, &out), 0u);
    ASSERT_EQ(ht.EndPage(h), 0u);
    ASSERT_EQ(ht.Terminate(h, 0), 0u);
    h = nullptr;
  }

  fixtures::HtModule& ht = RealModule();
  fixtures::TempDir res;
  fixtures::TempDir log;
  fixtures::ParamTable params;
  fixtures::HtPage page;
  CDebugLogger logger{};
  HTIF_HANDLE h = nullptr;
  std::vector<uint8_t> rgb;
};

// The whole job, line by line from the trace's formats: export heads at
// indent 0 with their dumps, the engine calls one level in, each call's
// return line one tab deeper than its head.
TEST_F(TraceTest, WholeJobWritesTheNumberedTrace) {
  WholeJob();
  const char* const kMode = "\t\t\t mode = 1\n";
  const std::string record =
      "\t[RUK_CreateInstanceEx]\n"
      "\t\t\t image\n"
      "\t\t\t\t input_type = 3, element_size = 1, pixel_offset = 3, intent_offset = 0, h_size_max = 4\n"
      "\t\t\t halftone\n"
      "\t\t\t\t output_type = 1, media_type = 0, intent_type = 0, cm_sub_type = 0, ht_type = 3\n"
      "\t\t\t\t h_resolution = 360, v_resolution = 360, bit_per_color = 2, ht_sub_type = 0, h_expansion = 1, v_expansion = 1\n"
      "\t\t\t option\n"
      "\t\t\t\t color_adj\n"
      "\t\t\t\t\t gamma = -1, brightness = 0, contrast; = 0, saturation = 0, r_strength = 0, g_strength = 0, b_strength = 0\n"
      "\t\t\t\t abwp_adj\n"
      "\t\t\t\t\t circle_x = 0, circle_y = 0, mono_gamma = 220, mono_brightness = 0, mono_contrast = 0, shadow_tonality = 0, highlight_tonality = 0, max_od = 0, highlight_point = 0\n"
      "\t\t\t\t printer_id = NULL\n"
      "\t\t\t\t calib_table = NULL\n"
      "\t\t\t\t multi_duty = { 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024 }\n"
      "\t\t\t\t user_spec_color = NULL\n"
      "\t\t\t\t clear_flag = 0, intchg_intent_type = -1, intchg_clear_flag = -1\n" +
      std::string(kMode) +
      "\t\t return_code = 0h(0)\n\n";
  const std::string order =
      "\t[RUK_GetOutputColorOrder]\n"
      "\t\t buffer = { 1, 2, 3, 0 }\n"
      "\t\t return_code = 4h(4):0h(0)\n\n";
  const std::string output_tail =
      "\t\t inkNum = 4, inkCode = { 201, 202, 203, 204 }\n"
      "\t return_code = 0h(0)\n\n";
  const std::string expected =
      "[HTIF_Initialize]\n"
      "\t initParam\n"
      "\t\t ht_conv_index = 0\n"
      "\t\t ht_input_img_is_white = 0\n"
      "\t\t cmm_subtype_proper = 0\n"
      "\t\t ht_mode = 3\n"
      "\tLOG:InitializeResource()\n"
      "\tLOG:CResourceBase was created\n\n"
      "\t[RUK_GetDefaultValue]\n"
      "\t\t return_code = 0h(0)\n\n"
      "\tLOG:RUK Dual Initialize Check : 0\n\n"
      "\tLOG:CreateInstance()\n\n" +
      record +
      "\t[RUK_StartJob]\n"
      "\t\t return_code = 0h(0)\n\n" +
      order +
      "\t[RUK_GetDoubleGamma]\n"
      "\t\t dg_lut0 = { 100 }\n"
      "\t\t dg_lut255 = { 100 }\n"
      "\t\t dg_sml0 = { 100, 100, 100, 100 }\n"
      "\t\t dg_sml255 = { 100, 100, 100, 100 }\n"
      "\t\t return_code = 0h(0)\n\n" +
      order +
      "\t return_code = 0h(0)\n\n"
      "[HTIF_StartPage]\n"
      "\t switch_pos = NULL\n"
      "\t[RUK_StartPage]\n"
      "\t\t switch_pos = NULL\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t return_code = 0h(0)\n\n"
      "[HTIF_DoHalftone]\n"
      "\t pDoParam\n"
      "\t\t inputChNum = 3, inputData = { <p>, <p>, <p> }\n"
      "\t\t bpl = 12, h_data_size = 0, width = 4, height = 2, yExpand = 100, xOffset = 0, yOffset = 0\n"
      "\t\t clipRect = { 0, 0, 4, 2 }, ccc_yOffset = 0\n"
      "\t[RUK_Halftone]\n"
      "\t\t output_buffer = { <p>, <p>, <p>, <p>, <p>, <p>, <p>, <p> }\n"
      "\t\t input_buffer = { <p>, <p>, <p>, <p>, <p>, <p> }\n"
      "\t\t intent_data = { <p>, <p> }\n"
      "\t\t generate_flag = NULL, h_size = 4, h_offset = 0, v_size = 2, v_position = 0\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t pDoOutoput\n"
      "\t\t outputData = <p>, bufferHeight = 2, inkOffset = 2\n"
      "\t\t vPos = 0, outputLineNum = 2, outputHeadNum = 1, outputLineSize = 4\n" +
      output_tail +
      "[HTIF_DoHalftone]\n"
      "\t pDoParam\n"
      "\t\t inputChNum = 3, inputData = { <p>, <p>, <p> }\n"
      "\t\t bpl = 12, h_data_size = 0, width = 4, height = 1, yExpand = 100, xOffset = 0, yOffset = 2\n"
      "\t\t clipRect = { 0, 2, 4, 3 }, ccc_yOffset = 0\n"
      "\t pDoOutoput\n"
      "\t\t outputData = <p>, bufferHeight = 2, inkOffset = 2\n"
      "\t\t vPos = 0, outputLineNum = 0, outputHeadNum = 1, outputLineSize = 0\n" +
      output_tail +
      "[HTIF_Remaind]\n"
      "\t[RUK_Halftone]\n"
      "\t\t output_buffer = { <p>, <p>, <p>, <p> }\n"
      "\t\t input_buffer = { <p>, <p>, <p> }\n"
      "\t\t intent_data = { <p> }\n"
      "\t\t generate_flag = NULL, h_size = 4, h_offset = 0, v_size = 1, v_position = 2\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t pDoOutoput\n"
      "\t\t outputData = <p>, bufferHeight = 2, inkOffset = 2\n"
      "\t\t vPos = 2, outputLineNum = 1, outputHeadNum = 1, outputLineSize = 4\n" +
      output_tail +
      "[HTIF_EndPage]\n"
      "\t[RUK_EndPage]\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t return_code = 0h(0)\n\n"
      "[HTIF_Terminate]\n"
      "\t[RUK_EndJob]\n"
      "\t\t return_code = 0h(0)\n\n"
      "\t[RUK_DeleteInstance]\n"
      "\t\t return_code = 0h(0)\n\n"
      "\tLOG:DeleteResource()\n"
      "\t return\n\n";
  EXPECT_EQ(MaskPointers(::vorn::fixtures::ReadFileText(log / "API_HT1.log")), expected);
  EXPECT_FALSE(Exists(log / "API_HT2.log"));
  struct stat st;
  ASSERT_EQ(::stat((log / "API_HT1.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new log is the user's alone";
}

// The counts of 518 and 786 are read at Initialize also while the trace is
// off: a trace switched on afterwards sizes the band lists by them.
TEST_F(TraceTest, CountsAreReadWhileTheTraceIsOff) {
  logger.flags = 0;
  rgb.assign(4 * 3 * 3, 0);
  ASSERT_EQ(Open(), 0u);
  EXPECT_FALSE(Exists(log / "API_HT1.log"));
  ASSERT_EQ(ht.StartPage(h, nullptr), 0u);
  logger.flags = VORN_LOG_INTERNAL_API;
  std::vector<uint8_t> buffer(8);
  HT_DO_OUTPUT out{};
  out.outputData = buffer.data();
  out.bufferHeight = 2;
  HT_DO_PARAM pair = Band(0, 2);
  ASSERT_EQ(ht.DoHalftone(h, &pair, &out), 0u);
  const std::string text = MaskPointers(::vorn::fixtures::ReadFileText(log / "API_HT1.log"));
  EXPECT_NE(text.find("\n\t\t output_buffer = { <p>, <p>, <p>, <p>, <p>, <p>, <p>, <p> }\n"
                      "\t\t input_buffer = { <p>, <p>, <p>, <p>, <p>, <p> }\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.rfind("[HTIF_DoHalftone]\n", 0), 0u) << "nothing before the switch";
}

// With InternalAPI off no line is written, while the blocks of 1587 and
// 1585 are still dumped under the stem of the first free number.
TEST_F(TraceTest, TraceOffStillDumpsTheBlocks) {
  logger.flags = 0;
  const std::vector<uint8_t> spot = {1, 0, 2, 0, 0x41, 0x42};
  const std::vector<uint8_t> calib = {8, 0, 0, 0, 1, 2, 3, 4};
  params.SetBytes(1587, spot);
  params.SetBytes(1585, calib);
  // A directory named like the first log does not take its number.
  ASSERT_EQ(::mkdir((log / "API_HT1.log").c_str(), 0700), 0);
  Open();  // the engine's verdict on the blocks does not matter here
  EXPECT_EQ(fixtures::ReadFileBytes(log / "API_HT1_USC.bin"), spot);
  EXPECT_EQ(fixtures::ReadFileBytes(log / "API_HT1_CB.bin"), calib);
  EXPECT_FALSE(Exists(log / "API_HT2.log"));
  EXPECT_FALSE(Exists(log / "API_HT2_USC.bin"));
}

TEST_F(TraceTest, ExistingLogsMoveTheNumberOn) {
  for (const char* name : {"API_HT1.log", "API_HT2.log", "API_HT3.log"}) {
    ASSERT_TRUE(fixtures::WriteFileText(log / name, ""));
  }
  const std::vector<uint8_t> spot = {1, 0, 2, 0, 7, 9};
  params.SetBytes(1587, spot);
  ASSERT_EQ(Open(), 0u);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(log / "API_HT4.log").rfind("[HTIF_Initialize]\n\t initParam\n", 0), 0u);
  EXPECT_EQ(fixtures::ReadFileBytes(log / "API_HT4_USC.bin"), spot);
  for (const char* name : {"API_HT1.log", "API_HT2.log", "API_HT3.log"}) {
    EXPECT_EQ(::vorn::fixtures::ReadFileText(log / name), "") << name;
  }
}

// The printer id dump of engine creation, with CMC_C and bit 0x1: the
// payload of a ' ' block (bytes 3 to n + 1) or a '0' block (bytes 4 to
// n + 2), nothing for any other block or one longer than its value.
TEST_F(TraceTest, PrinterIdDumpTakesThePayload) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    std::vector<uint8_t> payload;  // empty: no file
  } cases[] = {
      {"space block", {' ', 5, 0xEE, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {"zero block", {'0', 5, 0, 0xEE, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {"other block", {'X', 5, 0, 0xEE, 1, 2, 3, 4}, {}},
      {"longer than its value", {' ', 9, 0xEE, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    fixtures::TempDir folder;
    std::snprintf(logger.file_prefix, sizeof logger.file_prefix, "%s/", folder.path().c_str());
    logger.flags = VORN_LOG_CMC_C | VORN_LOG_API;
    params.SetBytes(1549, c.block);
    Open();  // whether the engine takes the block does not matter here
    if (h != nullptr) ht.Terminate(h, 0);
    h = nullptr;
    if (c.payload.empty()) {
      EXPECT_FALSE(Exists(folder / "CMC_C1.bin")) << c.what;
    } else {
      EXPECT_EQ(fixtures::ReadFileBytes(folder / "CMC_C1.bin"), c.payload) << c.what;
    }
    EXPECT_FALSE(Exists(folder / "API_HT1.log")) << c.what;
  }
}

// A colour table without its signature fails the job start: the engine
// call's return line carries the engine's recorded code, the export's the
// module code.
TEST_F(TraceTest, FailingEngineCallShowsTheRecordedCode) {
  auto set = fixtures::MinimalRgbResources();
  for (auto& [id, bytes] : set) {
    if (id == fixtures::kMinimalColourId) bytes[0] = 'X';
  }
  SaveResources(set);
  // 20205: the job's tables do not load; 4451: the colour table has no
  // signature; 0x7F100000 | 20205 from the export.
  EXPECT_EQ(Open(), 0x7F104EEDu);
  const std::string text = ::vorn::fixtures::ReadFileText(log / "API_HT1.log");
  EXPECT_NE(text.find("\t[RUK_StartJob]\n\t\t return_code = 4EEDh(20205):1163h(4451)\n\n"
                      "\t return_code = 7F104EEDh(2131775213)\n\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vorn::testing
