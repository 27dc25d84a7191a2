// The second-generation adapter against its engine: how the front's records
// reach the engine, the job start with its summary, the operations the
// engine does not have, and their trace lines, read back from a private
// folder.
#include "halftone/front/ruk_dvn_adapter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/dvn_entries.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk_dvn/dvn_resource_host.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_debug_logger.h"

namespace vorn::ht {
namespace {

using testing::CountingHost;
using testing::MapHost;

class DvnAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map.resources = testing::MinimalMap();
    ENGINE_CALLBACKS* cb = host.mutable_callbacks();
    cb->EngineResourceGet = &MapHost::Get;
    cb->EngineResourceRelease = &MapHost::Release;
    // Get and Release reach the map through this pointer, so a test can take resources away from
    // the engine by changing map.resources.
    cb->resource_context = &map;
    // Filled by position, so the eleven values must stay in the order in which the record declares
    // its words.
    halftone = {1, 0, 0, 0, 3, 360, 360, 2, 0, 1, 1};
    // Has to come before gamma is set by hand: the defaults leave gamma as they find it, which is
    // 0 in a fresh record.
    ASSERT_EQ(adapter.GetDefaultValue(&option), 0);
    // No colour adjustment, as the front reads it from the host.
    option.color_adj.gamma = -1;
  }
  // Deletes before the balance check, so that what the engine gives back on deletion is counted.
  // Tests that have already deleted the instance rely on a repeated delete being accepted.
  void TearDown() override {
    adapter.DeleteInstance();
    testing::ExpectBalanced(host);
  }
  // Called by a test when it wants the log to begin. Calls made earlier, usually Create, leave no
  // entries, which lets the expected text start at the call under test.
  void Trace() {
    const std::string prefix = dir.path() + "/";
    // The prefix ends in a slash, so the log file lands inside the temporary folder under the name
    // that Log reads.
    std::snprintf(logger.file_prefix, sizeof logger.file_prefix, "%s", prefix.c_str());
    logger.flags = VORN_LOG_INTERNAL_API;
    trace.AttachDebugSettings(&logger);
    adapter.SetLogger(&trace);
  }
  std::string Log() const { return ::vorn::fixtures::ReadFileText(dir / "API_HT1.log"); }
  // Passes the records as they stand at the call, so option and the ink element are changed
  // beforehand. The closing 2 is what the engine's instance later shows as its mode.
  int32_t Create() { return adapter.CreateInstanceEx(&image, &halftone, &option, host.callbacks(), 2); }

  CountingHost host;
  MapHost map;
  // The last word, 4, reappears in the engine's record as h_size_max.
  RUK_IMAGE image{3, 1, 3, 0, 4};
  RUK_HALFTONE halftone{};
  RUK_OPTION option{};
  CRukDvnAdapter adapter;
  fixtures::TempDir dir;
  CDebugLogger logger{};
  CApiTraceLog trace;
};

// A record whose every word is 7 (its blocks some bytes of the caller's).
RUK_OPTION Sevens(const uint8_t* block) {
  RUK_OPTION o{};
  // Collects the fields by address so that one loop can fill them. A field missing from this list
  // would stay 0 from the initialiser and could pass for one reset to 0.
  int32_t* adjust[] = {&o.color_adj.gamma,       &o.color_adj.brightness,  &o.color_adj.contrast,
                       &o.color_adj.saturation,  &o.color_adj.r_strength,  &o.color_adj.g_strength,
                       &o.color_adj.b_strength,  &o.abwp_adj.circle_x,     &o.abwp_adj.circle_y,
                       &o.abwp_adj.mono_gamma,   &o.abwp_adj.mono_brightness,
                       &o.abwp_adj.mono_contrast, &o.abwp_adj.shadow_tonality,
                       &o.abwp_adj.highlight_tonality, &o.abwp_adj.max_od,
                       &o.abwp_adj.highlight_point, &o.clear_flag, &o.intchg_intent_type,
                       &o.intchg_clear_flag};
  for (int32_t* w : adjust) *w = 7;
  for (int32_t& d : o.multi_duty) d = 7;
  o.printer_id = block;
  o.calib_table = block;
  o.user_spec_color = block;
  return o;
}

TEST_F(DvnAdapterTest, DefaultsKeepTheCallersGammaShadowAndSpotBlock) {
  const uint8_t block[8] = {1, 1, 2, 0, 9, 9, 0, 0};
  // None of the expected defaults is 7, so a field still reading 7 was left alone, and one reading
  // 0, 220 or 1024 was written.
  RUK_OPTION o = Sevens(block);
  EXPECT_EQ(adapter.GetDefaultValue(&o), 0);
  EXPECT_EQ(o.color_adj.gamma, 7);
  EXPECT_EQ(o.abwp_adj.shadow_tonality, 7);
  EXPECT_EQ(o.color_adj.brightness, 0);
  EXPECT_EQ(o.abwp_adj.mono_gamma, 220);
  EXPECT_EQ(o.abwp_adj.highlight_point, 0);
  EXPECT_EQ(std::vector<int32_t>(o.multi_duty, o.multi_duty + kRukDutyInks),
            std::vector<int32_t>(kRukDutyInks, 1024));
  // All three pointers started out equal, so the two that are NULL were cleared on purpose while
  // the spot pointer was kept.
  EXPECT_EQ(o.printer_id, nullptr);
  EXPECT_EQ(o.calib_table, nullptr);
  EXPECT_EQ(o.user_spec_color, block);
  EXPECT_EQ(o.clear_flag, 0);
  EXPECT_EQ(o.intchg_intent_type, 0);
  EXPECT_EQ(o.intchg_clear_flag, 0);
}

// The engine gets the 6-word image, the caller's words 0 to 33 over its
// own defaults (duty values 16 to 31 stay 1024), the spot block as its
// word 50, and one area; the job setting follows the ink element.
TEST_F(DvnAdapterTest, CreationHandsTheEngineTheWidenedRecords) {
  const uint8_t spot[6] = {1, 1, 2, 0, 0xAA, 0xBB};
  option.color_adj.gamma = 5;
  option.abwp_adj.circle_x = 9;
  option.abwp_adj.highlight_point = 11;
  // A different value for each ink, so that a shifted or repeated copy would show: ink 15 is 515,
  // and the engine's ink 16 is back at 1024.
  for (int i = 0; i < kRukDutyInks; ++i) option.multi_duty[i] = 500 + i;
  option.user_spec_color = spot;
  option.clear_flag = 3;
  // Without this call the job setting reads 2, as the trace in FailedJobStartKeepsItsCode shows.
  adapter.SetInkElement(1);
  ASSERT_EQ(Create(), 0);
  const dvn::RUK_DVN_INSTANCE* in = adapter.instance();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->image.h_size_max, 4);
  // The word that the caller's five-word image does not have; the engine has to see it as 0.
  EXPECT_EQ(in->image.image_normalize, 0);
  EXPECT_EQ(in->area_num, 1);
  EXPECT_EQ(in->mode, 2);
  EXPECT_EQ(in->option.color_adj.gamma, 5);
  EXPECT_EQ(in->option.abwp_adj.circle_x, 9);
  EXPECT_EQ(in->option.abwp_adj.highlight_point, 11);
  EXPECT_EQ(in->option.abwp_adj.mono_gamma, 220);
  for (int i = 0; i < dvn::kDvnInkMax; ++i) {
    EXPECT_EQ(in->option.multi_duty[i], i < kRukDutyInks ? 500 + i : 1024) << i;
  }
  ASSERT_NE(in->option.user_spec_color, nullptr);
  // Compares the bytes and not the address, so the test holds whether the engine points at the
  // caller's block or at a copy.
  EXPECT_EQ(std::vector<uint8_t>(in->option.user_spec_color, in->option.user_spec_color + 6),
            std::vector<uint8_t>(spot, spot + 6));
  const dvn::RUK_DVN_JOB_SETTING& s = adapter.job_setting();
  EXPECT_EQ((std::vector<int32_t>{s.InkElement, s.SlutTableType, s.CurveSubKind, s.SmlBlockType,
                                  s.GridTableType, s.DitherOrderType, s.DitherOutbit,
                                  s.SmlDirectCalib, s.SmlOrderType, s.SmlOutdot, s.JobParam10}),
            (std::vector<int32_t>{1, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0}));
}

TEST_F(DvnAdapterTest, JobStartReadsTheSummaryAndTheImageSize) {
  ASSERT_EQ(Create(), 0);
  uint32_t size = 77;
  void* data = nullptr;
  // The instance exists by now, but the image comes with the job start. Until then the call fails
  // and leaves the size alone.
  EXPECT_NE(adapter.GetSlut(&data, &size), 0) << "no image before the job start";
  EXPECT_EQ(size, 77u);
  ASSERT_EQ(adapter.StartJob(), 0);
  EXPECT_EQ(adapter.general_value().SlutTotalSize, 2105296u);
  EXPECT_EQ(adapter.GetSlut(&data, &size), 0);
  // Must agree with SlutTotalSize in the summary read by StartJob.
  EXPECT_EQ(size, 2105296u);
  EXPECT_NE(data, nullptr);
  uint8_t codes[kEngineInkCodesMax] = {};
  EXPECT_EQ(adapter.GetOutputColorOrder(codes), 4);
  int32_t lut0 = 0, lut255 = 0;
  int32_t sml0[kEngineInkCodesMax] = {}, sml255[kEngineInkCodesMax] = {};
  EXPECT_EQ(adapter.GetDoubleGamma(&lut0, &lut255, sml0, sml255, 4), 0);
  // Index 3 is the last of the four inks asked for. The arrays start at zero, so 100 shows that
  // the fill reached the end.
  EXPECT_EQ(sml0[3], 100);
  EXPECT_EQ(sml255[3], 100);
  EXPECT_EQ(adapter.EndJob(), 0);
}

// The summary line of a job start that built nothing: every field zero.
std::string EmptySummary() {
  std::string text =
      "\t\t slut_general_value\n"
      "\t\t\t SlutTotalSize = 0, Dimension = 0\n"
      "\t\t\t LutKind = 0, LutGrid = 0, LutGridOffset = 0\n"
      "\t\t\t LutElementSize = 0, LutSize = 0, LutSizePerColor = 0\n"
      "\t\t\t GridInformationSize = 0, GridTableSize = 0, PreTableSize = 0\n"
      "\t\t\t SmlSizePerColor = { 0";
  // Adds 31 entries to the first, 32 in all. Each one added carries a trailing space, so the list
  // closes with two spaces before the brace, and the exact comparison depends on that.
  for (int i = 1; i < 32; ++i) text += ", 0 ";
  return text +
         " }\n"
         "\t\t\t DitherNum = 0, DitherSize = 0, DitherOffsetSizePerColor = 0, DitherIndexSizePerColor = 0\n";
}

// A failed job start still reads the summary for the trace, and its own
// code wins.
TEST_F(DvnAdapterTest, FailedJobStartKeepsItsCode) {
  // Creation still succeeds with an empty map; the lack of resources shows at the job start.
  map.resources.clear();
  ASSERT_EQ(Create(), 0);
  Trace();
  EXPECT_EQ(adapter.StartJob(), 60003);
  // Two entries in call order: the job start ends with 60003 (EA63h), then the summary query ends
  // with its own 1150001 (118C31h). StartJob returns the first of the two.
  EXPECT_EQ(Log(),
            "[RUK_DVN_StartJob]\n"
            "\t\t RUK_DVN_JOB_SETTINGInkElement : 2, SlutTableType : 0, GridTableType : 0, "
            "DitherOrderType : 0, DitherOutbit : 12, SmlDirectCalib : 1, SmlOrderType : 1, SmlOutdot : 3 \n"
            "\t return_code = EA63h(60003):0h(0)\n\n"
            "[RUK_DVN_GetSlutGeneralValue]\n" +
                EmptySummary() +
                "\t return_code = 118C31h(1150001):0h(0)\n\n");
}

// The engine refuses the extra-ink output setting by building nothing and
// answering 0; the summary query reports that nothing was built.
TEST_F(DvnAdapterTest, SilentlyRefusedJobStartFails) {
  ASSERT_EQ(Create(), 0);
  const int32_t off = 0;
  // The setting itself is accepted with 0, so the refusal cannot be seen until the job starts.
  ASSERT_EQ(adapter.SetValue(dvn::kDvnValueExtraInkOutput, &off), 0);
  // The engine's start gives no error of its own here, so the summary query's code is the one
  // returned.
  EXPECT_EQ(adapter.StartJob(), 1150001);
}

// What the engine does not have: fixed answers and only trace lines.
TEST_F(DvnAdapterTest, FixedAnswers) {
  ASSERT_EQ(Create(), 0);
  ASSERT_EQ(adapter.StartJob(), 0);
  Trace();
  uint8_t line[8] = {};
  uint8_t* lines[2] = {line, line};
  int32_t word = 0;
  // Four different values, so that any write by the two buffer size calls would show in the
  // comparison below.
  uint32_t sizes[4] = {5, 6, 7, 8};
  int32_t counts[12] = {};
  int64_t counts64[12] = {};
  const char* detail = "kept";
  // The calls run while this table is being initialised, in row order, so the order of the rows is
  // also the order of the entries in the log. Moving a row changes the text expected below.
  struct Case {
    const char* what;
    int32_t rc;
    int32_t expected;
  } cases[] = {
      {"SetABRFunc", adapter.SetABRFunc(1), -1},
      {"ResetSwitchingPos", adapter.ResetSwitchingPos(nullptr), -1},
      {"SetBRSFunc NULL", adapter.SetBRSFunc(nullptr), -1},
      {"SetDataShiftFunc NULL", adapter.SetDataShiftFunc(nullptr), -1},
      {"StartPage", adapter.StartPage(nullptr), 0},
      {"Halftone", adapter.Halftone(lines, &word, nullptr, nullptr, 4, 0, 2, 0, 0), 0},
      {"ConvertColor", adapter.ConvertColor(lines, &word, &word, nullptr, nullptr, 4, 0, 2, 0, 0), 0},
      {"EndPage", adapter.EndPage(), 0},
      {"GetOutputBufferSize", adapter.GetOutputBufferSize(sizes, 4), 0},
      {"GetInkBufferSize", adapter.GetInkBufferSize(sizes), 0},
      {"GetDotCount", adapter.GetDotCount(counts, 1, 4), 0},
      {"GetDotCount64", adapter.GetDotCount64(counts64, 4), 0},
      {"GetErrorInfo", adapter.GetErrorInfo(&detail), 0},
      {"GetColorConvertData", adapter.GetColorConvertData(line, line, &image), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
  EXPECT_STREQ(detail, "kept");
  EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + 4), (std::vector<uint32_t>{5, 6, 7, 8}));
  EXPECT_EQ(line[0], 0);
  const std::string log = Log();
  // A NULL record to SetBRSFunc or SetDataShiftFunc writes only the return
  // line.
  EXPECT_NE(log.find("[RUK_DVN_ResetSwitchingPos]\n"
                     "\t switch_pos = NULL\n"
                     "\t return_code = FFFFFFFFh(-1):0h(0)\n\n"
                     "\t return_code = FFFFFFFFh(-1):0h(0)\n\n"
                     "\t return_code = FFFFFFFFh(-1):0h(0)\n\n"
                     "[RUK_DVN_StartPage]\n"),
            std::string::npos)
      << log;
  // The heading has to appear twice in a row with a single return line after it.
  EXPECT_NE(log.find("[RUK_DVN_GetInkBufferSize]\n"
                     "[RUK_DVN_GetInkBufferSize]\n"
                     "\t return_code = 0h(0)\n\n"),
            std::string::npos)
      << log;
  // These two answer 0 like their neighbours in the table but leave no entry in the log.
  EXPECT_EQ(log.find("GetErrorInfo"), std::string::npos);
  EXPECT_EQ(log.find("GetColorConvertData"), std::string::npos);
}

TEST_F(DvnAdapterTest, SecondDeleteIsHarmless) {
  ASSERT_EQ(Create(), 0);
  Trace();
  adapter.DeleteInstance();
  EXPECT_EQ(adapter.instance(), nullptr);
  adapter.DeleteInstance();
  // The second call finds no instance, yet it writes a full entry and reports 0 just like the
  // first. The log is read before TearDown deletes a third time.
  EXPECT_EQ(Log(),
            "[RUK_DVN_DeleteInstance]\n"
            "\t return_code = 0h(0)\n\n"
            "[RUK_DVN_DeleteInstance]\n"
            "\t return_code = 0h(0)\n\n");
}

}  // namespace
}  // namespace vorn::ht
