// The weave module's trace file and error lines through the exports, with
// the core's logger record handed over in TXIF_INIT_PARAM.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/txif/trace_folder.h"
#include "tests/txif/txif_harness.h"

namespace vorn::testing {
namespace {

// Gives the address as lower-case hex digits with a trailing h, without 0x or leading zeros, so
// 0x7f10 becomes 7f10h. The expected trace text is built from it, so its format has to match the
// trace byte for byte.
std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIxPTR "h", reinterpret_cast<uintptr_t>(p));
  return text;
}

// The text from the first occurrence of from to the end.
std::string From(const std::string& text, const std::string& from) {
  // A missing marker gives an empty string, so the caller's comparison fails with a readable
  // difference; substr with npos would throw instead.
  const size_t at = text.find(from);
  return at == std::string::npos ? std::string() : text.substr(at);
}

TEST(TxifTrace, ABandOfThreeLinesGivesTwoDrawRecordsOneTabDeeper) {
  // Declared before the core so that it is destroyed after it: the core keeps a pointer to the
  // folder's logger.
  TraceFolder folder;
  TxCore core;
  core.log = &folder.logger;
  ASSERT_EQ(core.StartPage(), 0u);
  // Four planes of three 50-byte lines.
  std::vector<uint8_t> band(4 * 3 * 50, 0x55);
  TXIF_DO_PARAM p{};
  p.inkNum = 4;
  // Distance from one ink's plane to the next: 3 lines x 50 bytes.
  p.inkOffset = 150;
  p.data = band.data();
  // One line of all inks together, 4 x 50 bytes, not the size of the whole band.
  p.size = 200;
  p.htLineNum = 3;
  p.vPosition = 0;
  ASSERT_EQ(core.DoTravex(0, p), 0u);
  const uint8_t* d = band.data();
  // Start-page records come earlier in the file, so the comparison starts at the band's record and
  // runs to the end of the trace; a further call before this point would break it. The three lines
  // are split 2 + 1: the first draw gets the addresses d and d + 50 at position 0, the second d +
  // 100 at position 2. Only the first ink's addresses are listed, with next_ink_offset beside
  // them.
  EXPECT_EQ(From(folder.Trace(), "[TXIF_DoTravex]"),
            "[TXIF_DoTravex]\n"
            "\t pDoParam\n"
            "\t\t inkNum = 4\n"
            "\t\t inkOffset = 150\n"
            "\t\t data = " + Hex(d) + "\n"
            "\t\t size = 200\n"
            "\t\t htLineNum = 3\n"
            "\t\t bPageEnd = 0\n"
            "\t[TX_DrawData]\n"
            "\t\t p_rasterdata\n"
            "\t\t\t p_buffers[0] = " + Hex(d) + "\n"
            "\t\t\t p_buffers[1] = " + Hex(d + 50) + "\n"
            "\t\t\t next_ink_offset = 150\n"
            "\t\t\t v_size = 2\n"
            "\t\t\t v_position = 0\n"
            "\t\t return_code = 0\n\n"
            "\t[TX_DrawData]\n"
            "\t\t p_rasterdata\n"
            "\t\t\t p_buffers[0] = " + Hex(d + 100) + "\n"
            "\t\t\t next_ink_offset = 150\n"
            "\t\t\t v_size = 1\n"
            "\t\t\t v_position = 2\n"
            "\t\t return_code = 0\n\n"
            "\t return_code = 0\n\n");
}

TEST(TxifTrace, InitializeRecordHoldsTheRecordAndTheEngineCallsBelowIt) {
  TraceFolder folder;
  TxCore core;
  core.log = &folder.logger;
  ASSERT_EQ(core.StartPage(), 0u);
  // Built only to learn the pointers the trace should show, so it must yield the same ones as the
  // record StartPage passed.
  TXIF_INIT_PARAM p = core.MakeInitParam(0, 0);
  const std::string trace = folder.Trace();
  // rfind with position 0 can match only at the start of the text, which makes this a prefix test.
  EXPECT_EQ(trace.rfind("[TXIF_Initialize]\n"
                        "\t initParam\n"
                        "\t\t m_getValueParam = " + Hex(p.m_getValueParam) + "\n"
                        "\t\t m_getValueFunc = " + Hex(reinterpret_cast<const void*>(p.m_getValueFunc)) + "\n"
                        "\t\t leftMargin = 0\n"
                        "\t\t inkNum = 4\n"
                        "\t\t hr_inkCode = 1 2 3 4 \n"
                        "\t\t ht_inkCode = 01 02 03 04 \n"
                        "\t\t rasterOut = " + Hex(reinterpret_cast<const void*>(p.rasterOut)) + "\n"
                        "\t\t rasterOutParam = " + Hex(p.rasterOutParam) + "\n"
                        "\t\t m_repeatModeFlg = 0\n"
                        "\t\t ht_image_info_num = 1\n"
                        "\t\t ht_conv_info_num = 0\n"
                        "\t\t p_base_info\n",
                        0),
            0u);
  // The record dumps stand under initParam, the engine calls one tab deeper;
  // the size line shows the caller's variable before the call.
  EXPECT_NE(trace.find("\t\t log = " + Hex(&folder.logger) + "\n\t[TX_GetResourceDataSize]\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("\t\t dest_size = 0\n\t\t return_code = 0\n\n\t[TX_DecompressResource]\n"),
            std::string::npos);
  const std::string end =
      "\t[TX_StartPage]\n\t\t leftoffset = 0\n\t\t p_ink = 01 02 03 04 \n\t\t return_code = 0\n\n"
      "\t return_code = 0\n\n";
  // Without this check a shorter trace would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GE(trace.size(), end.size());
  EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
}

TEST(TxifTrace, ANewInstanceTakesTheNextFreeFile) {
  TraceFolder folder;
  // Files 1 and 2 are taken in advance, so the instance has to settle on 3 and leave their
  // contents alone.
  ASSERT_TRUE(fixtures::WriteFileText(folder.TracePath(1), "1"));
  ASSERT_TRUE(fixtures::WriteFileText(folder.TracePath(2), "2"));
  TxCore core;
  core.log = &folder.logger;
  ASSERT_EQ(core.StartPage(), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  ASSERT_EQ(core.StartPage(), 0u);  // the same instance keeps its file
  ASSERT_EQ(core.EndJob(), 0u);
  EXPECT_EQ(folder.Trace(1), "1");
  EXPECT_EQ(folder.Trace(2), "2");
  const std::string trace = folder.Trace(3);
  EXPECT_EQ(trace.find("[TXIF_Initialize]\n"), 0u);
  // The leading newline rules out the record at offset 0, so this finds the second page's record,
  // appended to the same file.
  EXPECT_NE(trace.find("\n[TXIF_Initialize]\n"), std::string::npos);
  EXPECT_NE(trace.find("[TXIF_Terminate]\n\t[TX_EndJob]\n\t\t return\n\n\t return_code = 0\n\n"), std::string::npos) << trace;
  EXPECT_FALSE(std::filesystem::exists(folder.TracePath(4)));
}

TEST(TxifTrace, FortyInksShowThirtyTwoCodesAndTheCount) {
  TraceFolder folder;
  TxCore core;
  core.log = &folder.logger;
  core.page.ht_ink_codes.assign(40, 1);
  // 7203 is 0x1C23: the export returns it combined with 0x7F200000, while the engine's own record
  // below shows the bare 1C23.
  EXPECT_EQ(core.StartPage(), 0x7F200000u | 7203);
  const std::string trace = folder.Trace();
  std::string zeros, ones;
  // The comma keeps both appends in the loop body, giving 32 entries in each string.
  for (int i = 0; i < 32; ++i) zeros += "00 ", ones += "01 ";
  EXPECT_NE(trace.find("\t\t ht_inkCode = " + ones + "... more data exist* [40]\n"), std::string::npos);
  EXPECT_NE(trace.find("\t\t\t ink num = 40\n"), std::string::npos);
  EXPECT_NE(trace.find("\t\t\t p_shift = " + zeros + "... more data exist* [40]\n"), std::string::npos);
  EXPECT_NE(trace.find("\t\t return_code = 1C23\n\n"), std::string::npos);
  EXPECT_EQ(folder.ErrorLog(), "TX : Simple Trandform Module Error(7203)\n");
}

TEST(TxifTrace, FlagClearWritesOnlyTheErrorLines) {
  TraceFolder folder(0);
  TxCore core;
  core.log = &folder.logger;
  ASSERT_EQ(core.StartPage(), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  // No page is open any more, so this second page end fails; the job can still be ended
  // afterwards.
  EXPECT_EQ(core.EndPage(), 0x7F200000u | 7223);
  ASSERT_EQ(core.EndJob(), 0u);
  EXPECT_EQ(folder.ErrorLog(), "TX : Simple Trandform Module Error(7223)\n");
  EXPECT_STREQ(folder.logger.error_text, "TX : Simple Trandform Module Error(7223)\n");
  // Goes through the whole folder, so even an empty trace file would fail the test.
  for (const auto& entry : std::filesystem::directory_iterator(folder.dir.path())) {
    EXPECT_EQ(entry.path().string(), folder.logger.error_log_path) << "only the error log is written";
  }
}

}  // namespace
}  // namespace vorn::testing
