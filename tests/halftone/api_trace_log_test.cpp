// The API trace object on its own: file numbering, the gates, the nesting
// of lines, the list forms and the dumps, each written into a private
// folder and read back. Expected texts follow the trace's line formats.
#include "halftone/front/api_trace_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::ht {
namespace {

using ListForm = CApiTraceLog::ListForm;

// Drives a CApiTraceLog without any engine and compares the files it leaves with exact texts and
// bytes. The fixture puts a temporary folder into the logger's prefix, and Attach sets the gates
// and hands the logger to the trace, which fixes its file names at that moment. A test must
// therefore choose its prefix and create any occupying files before Attach. Head calls and return
// calls share one indent, so their order decides how deep each line stands.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class ApiTraceLogTest : public ::testing::Test {
 protected:
  // The prefix is joined to the file names as it is; without the slash the files would land beside
  // the folder, not in it.
  void SetUp() override { Prefix(dir.path() + "/"); }
  void Prefix(const std::string& prefix) {
    std::snprintf(logger.file_prefix, sizeof logger.file_prefix, "%s", prefix.c_str());
  }
  void Attach(uint32_t flags) {
    logger.enabled = 1;
    logger.flags = flags;
    trace.AttachDebugSettings(&logger);
  }
  // Reads number 1, which is the trace's log only while the folder held no log before Attach.
  std::string Log() const { return ::vorn::fixtures::ReadFileText(dir / "API_HT1.log"); }

  // Declared first and so destroyed last: the folder outlives the logger and the trace that use
  // it.
  fixtures::TempDir dir;
  CDebugLogger logger{};
  CApiTraceLog trace;
};

TEST(ApiTraceLogLists, Forms) {
  const int32_t sixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t bytes[5] = {32, 3, 0xAB, 4, 5};
  // 5000000000 does not fit into 32 bits, so a list read at the wrong width would show.
  const int64_t wide[2] = {-1, 5000000000};
  const void* pointers[2] = {reinterpret_cast<void*>(0x1a2b), nullptr};
  struct Case {
    const char* name;
    const void* values;
    // count is how many values exist, shown how many may be printed. "..." follows only when count
    // is larger: 5 bytes with 4 shown end in "4...", while 16 of 16 end plainly. A count of 0 or
    // below gives empty braces, and a null list gives NULL.
    int64_t count, shown;
    ListForm form;
    const char* expected;
  } cases[] = {
      {"multi_duty", sixteen, 16, 16, ListForm::kInt,
       " multi_duty = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }\n"},
      {"calib_table", bytes, 5, 4, ListForm::kByte, " calib_table = { 32, 3, 171, 4... }\n"},
      {"printer_id", bytes, 3, 3, ListForm::kHexByte, " printer_id = { 20h, 03h, ABh }\n"},
      {"dot_count", wide, 2, 2, ListForm::kInt64, " dot_count = { -1, 5000000000 }\n"},
      {"intent_data", pointers, 2, 2, ListForm::kHexWord, " intent_data = { 1a2bh, 0h }\n"},
      {"Data", sixteen, 0, 16, ListForm::kInt, " Data = { }\n"},
      {"Data", sixteen, -3, 16, ListForm::kInt, " Data = { }\n"},
      {"user_spec_color", nullptr, 5, 4, ListForm::kByte, " user_spec_color = NULL\n"},
      {", inkCode", sixteen, 2, 20, ListForm::kInt, ", inkCode = { 1, 2 }\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CApiTraceLog::FormatList(c.name, c.values, c.count, c.shown, c.form), c.expected)
        << c.name << " " << c.count;
  }
}

TEST_F(ApiTraceLogTest, NamesTakeTheFirstFreeNumber) {
  for (const char* name : {"API_HT1.log", "API_HT2.log", "API_HT3.log"}) {
    ASSERT_TRUE(fixtures::WriteFileText(dir / name, "x"));
  }
  // A directory does not take a log number; any path takes a CMC_C number.
  ASSERT_EQ(::mkdir((dir / "API_HT4.log").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "CMC_C1.bin").c_str(), 0700), 0);
  Attach(0);
  EXPECT_EQ(trace.log_path(), dir / "API_HT4.log");
  EXPECT_EQ(trace.base_name(), dir / "API_HT4");
  EXPECT_EQ(trace.cmc_path(), dir / "CMC_C2.bin");

  // The names stay for the object's life.
  fixtures::TempDir other;
  Prefix(other.path() + "/");
  trace.AttachDebugSettings(&logger);
  EXPECT_EQ(trace.log_path(), dir / "API_HT4.log");
}

TEST_F(ApiTraceLogTest, EmptyPrefixNamesNoFiles) {
  Prefix("");
  Attach(VORN_LOG_INTERNAL_API);
  EXPECT_EQ(trace.log_path(), "");
  EXPECT_EQ(trace.base_name(), "");
  const uint8_t data[2] = {1, 2};
  trace.WriteBinaryDump("_USC", data, sizeof data);
  // With an empty prefix a stray dump would land in the working directory, hence the relative
  // path.
  EXPECT_FALSE(Exists("API_HT1_USC.bin"));
}

// Heads, results and return lines nest by one tab per level; a failing
// engine call shows two codes.
TEST_F(ApiTraceLogTest, LinesNest) {
  Attach(VORN_LOG_INTERNAL_API);
  trace.Head("HTIF_GetInkOrder");
  trace.AdapterHead("RUK_EndPage");
  EXPECT_EQ(trace.indent(), 2);
  // Printed at the depth of its head, then the indent drops by one. The engine's result appears as
  // 32-bit hex and decimal (-5 is FFFFFFFBh), followed by the second code (4451 is 1163h).
  trace.AdapterReturn(-5, 4451);
  const int32_t none = 0, two = 2;
  uint8_t codes[2] = {7, 9};
  uint8_t* order = codes;
  // A count of 0 prints no ppInkOrder line, and a null count prints NULL without touching the
  // second argument.
  trace.ResultInkOrder(&none, &order);
  trace.ResultInkOrder(&two, &order);
  trace.ResultInkOrder(nullptr, nullptr);
  trace.LogMessage("step");
  trace.Return(0x0A000000);
  EXPECT_EQ(trace.indent(), 0);
  // A return without an open head still writes its line with one tab, and the indent stays at 0
  // instead of going negative.
  trace.ReturnPlain();
  EXPECT_EQ(trace.indent(), 0);
  EXPECT_EQ(Log(),
            "[HTIF_GetInkOrder]\n"
            "\t[RUK_EndPage]\n"
            "\t\t return_code = FFFFFFFBh(-5):1163h(4451)\n\n"
            "\t pInkNum = 0\n"
            "\t pInkNum = 2\n"
            "\t ppInkOrder = { 7, 9 }\n"
            "\t pInkNum = NULL\n"
            "\tLOG:step\n"
            "\t return_code = A000000h(167772160)\n\n"
            "\t return\n\n");
}

// Without InternalAPI nothing is written and the indent stays; the binary
// dumps need only the record.
TEST_F(ApiTraceLogTest, TraceOffWritesOnlyDumps) {
  Attach(VORN_LOG_CMC_C);
  trace.Head("HTIF_EndPage");
  trace.AdapterHeadDotCount("RUK_GetDotCount", 3);
  trace.LogMessage("step");
  EXPECT_EQ(trace.indent(), 0);
  // These returns have no counted head before them, so the indent must not fall below 0.
  trace.AdapterReturn(1, 2);
  trace.Return(0);
  EXPECT_EQ(trace.indent(), 0);
  const uint8_t data[3] = {5, 6, 7};
  trace.WriteBinaryDump("_CB", data, sizeof data);
  const uint8_t block[] = {' ', 3, 0, 8, 9};
  trace.DumpCmcC(block);  // CMC_C without bit 0x1
  EXPECT_FALSE(Exists(dir / "API_HT1.log"));
  EXPECT_EQ(fixtures::ReadFileBytes(dir / "API_HT1_CB.bin"), std::vector<uint8_t>({5, 6, 7}));
  EXPECT_FALSE(Exists(dir / "CMC_C1.bin"));
}

// A name longer than the file routines take is never shortened to another
// file: nothing is written.
TEST_F(ApiTraceLogTest, TooLongNamesWriteNothing) {
  // A prefix of 247 characters: the log's name (258) fits the file
  // routines, the dump's (262) does not.
  const std::string folder = dir / std::string(200, 'd');
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Guards the subtraction below: with a longer temporary path the unsigned 247 - size - 1 would
  // wrap around.
  ASSERT_LT(folder.size() + 1, 247u);
  Prefix(folder + "/" + std::string(247 - folder.size() - 1, 'p'));
  Attach(VORN_LOG_INTERNAL_API);
  trace.Head("HTIF_EndPage");
  const uint8_t data[1] = {1};
  trace.WriteBinaryDump("_USC", data, sizeof data);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(trace.log_path()), "[HTIF_EndPage]\n");
  int entries = 0;
  // Listing the folder finds a shortened file under whatever name it might have been given.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string(), trace.log_path());
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// The switching positions: num and at most 16 of the Data values.
TEST_F(ApiTraceLogTest, SwitchPositions) {
  Attach(VORN_LOG_INTERNAL_API);
  // Laid out as the trace reads an HT_SWITCH: the number first, then the values. There are 17 of
  // them, so the last one, 160, is replaced by "...".
  std::vector<int32_t> record(1 + 17);
  record[0] = 17;
  for (int32_t i = 0; i < 17; ++i) record[1 + i] = 10 * i;
  const auto* positions = reinterpret_cast<const HT_SWITCH*>(record.data());
  trace.HeadStartPage(positions);
  trace.AdapterHeadSwitch("RUK_StartPage", nullptr);
  EXPECT_EQ(Log(),
            "[HTIF_StartPage]\n"
            "\t switch_pos\n"
            "\t\t num = 17\n"
            "\t\t Data = { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150... }\n"
            "\t[RUK_StartPage]\n"
            "\t\t switch_pos = NULL\n");
}

TEST_F(ApiTraceLogTest, SetValueRecordsStayInsideTheirBlocks) {
  Attach(VORN_LOG_INTERNAL_API);
  // The array ends after the five bytes that the trace prints, although dimension is 7; reading on
  // into rows would leave the array.
  const uint8_t table[5] = {0, 0, 1, 2, 12};  // a head without rows
  EXTRA_INK_REDUCTION reduction{};
  reduction.dimension = 7;
  for (int i = 0; i < 4; ++i) reduction.target_color[i] = reduction.range_color[i] = i;
  reduction.reduction_table = table;
  trace.AdapterHeadSetValue("RUK_SetValue", kRukValueExtraInkReduction, &reduction);
  // The first head was not closed by a return, so this one stands one tab deeper. Kind 17 is
  // printed as a number, and its null value as NULL.
  trace.AdapterHeadSetValue("RUK_SetValue", 17, nullptr);
  EXPECT_EQ(Log(),
            "[RUK_SetValue]\n"
            "\t kind = RUK_LUT_ADJUST_W_PRINT_REDUCTION_INK\n"
            "\t value\n"
            "\t\t target_color = { 0, 1, 2, 3 }\n"
            "\t\t range_color = { 0, 1, 2, 3 }\n"
            "\t\t dimension = 7, reduction_color_idx = 0, reduction_white_idx = 0\n"
            "\t\t reduction_table = { 0, 0, 1, 2, 12... }\n"
            "\t[RUK_SetValue]\n"
            "\t\t kind = 17\n"
            "\t\t value = NULL\n");
}

TEST_F(ApiTraceLogTest, PrinterIdPayloads) {
  // Both gates are needed: with VORN_LOG_CMC_C alone, the test above gets no file.
  Attach(VORN_LOG_CMC_C | VORN_LOG_API);
  // The byte after ' ' counts what follows it: 4 covers 0xEE, 1, 2, 3, and the dump drops the
  // 0xEE. After '0' the count takes two bytes (3, 0) and leaves 4, 5. The block starting with '1'
  // adds nothing, nor does the short one, whose single counted byte is the dropped one.
  const uint8_t space[] = {' ', 4, 0xEE, 1, 2, 3};
  const uint8_t zero[] = {'0', 3, 0, 0xEE, 4, 5};
  const uint8_t other[] = {'1', 4, 0, 0xEE, 6, 7};
  const uint8_t short_block[] = {' ', 1, 0xEE};
  for (const uint8_t* block : {space, zero, other, short_block}) trace.DumpCmcC(block);
  trace.DumpCmcC(nullptr);
  // The dumps of one object collect in a single file, in call order; the null block adds nothing.
  EXPECT_EQ(fixtures::ReadFileBytes(dir / "CMC_C1.bin"), std::vector<uint8_t>({1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace vorn::ht
