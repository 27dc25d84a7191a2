// The weave trace context on its own: the record formats, depth, the file
// name and what the logger's flags let through.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "tests/txif/trace_folder.h"
#include "weave/tx_trace_log.h"

namespace vorn::testing {
namespace {

using namespace tx;  // the engine records are the trace's input

// Checks the text that the trace writes for engine and export calls, mostly by comparing a whole
// trace file with a literal string. A typical test points a CTxTraceLog at the logger of a fresh
// TraceFolder, opens a record with a Record call and closes it with ReturnLine or
// ReturnLineNoCode, which writes the result and takes the depth back by one. Openers and closers
// must stay paired, since an unclosed record pushes the next ones a tab deeper. Later tests cover
// how the file name is picked and kept, and cases where records are dropped but the depth must
// still return to 0.
template <class T>
const T* At(uintptr_t address) {
  // The addresses passed in are made up, so the pointers may only be printed. A record that dumped
  // the bytes behind one would read memory the test does not own.
  return reinterpret_cast<const T*>(address);
}

// 0x00 to 0x1f: the first 32 entries of a list of 40 codes 0, 1, 2, ...
constexpr char kForty[] =
    "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f "
    "... more data exist* [40]\n";

// RecordStartPage gets an ink pointer without a count, so the trace has to remember the ink number
// of the job record. Here that is 40, which is why p_ink lists 32 codes and then the [40] marker.
TEST(TxTraceLog, JobAndPageRecordsShowTheirFieldsAndTheInkCountOfTheJob) {
  TraceFolder folder;
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  std::vector<uint8_t> codes(40);
  std::iota(codes.begin(), codes.end(), 0);
  // Only the first two members reach the expected text, 0x05 in hex as 05h and the paper source in
  // decimal; the 1, 5 and 0 get no line.
  const TX_IDENTIFIER id{0x05, 2, 1, 5, 0};
  const TX_PRINTDATA_INFO info{50, 100, 40};
  const TX_OPTION option{3, codes.data(), 8};
  const TX_JOB_VALUE value{0, 0};
  trace.RecordStartJob(&id, &info, &option, &value);
  trace.ReturnLine(0);
  EXPECT_EQ(trace.layered_ink_count(), 40);
  trace.RecordStartPage(7, codes.data());
  // Return codes are written in upper-case hex without a prefix: 7190 is 1C16, and 7202 below is
  // 1C22.
  trace.ReturnLine(7190);
  // Each null argument gives a single == NULL line in place of its block of fields.
  trace.RecordStartJob(nullptr, nullptr, nullptr, nullptr);
  trace.ReturnLine(7202);
  trace.RecordEndPage();
  trace.ReturnLine(0);
  trace.RecordEndJob();
  // Writes a bare "return" for a call that has no result. It has to lower the depth as ReturnLine
  // does, or the next check fails.
  trace.ReturnLineNoCode();
  EXPECT_EQ(trace.depth(), 0);
  EXPECT_EQ(folder.Trace(), std::string("[TX_StartJob]\n"
                                        "\t p_identifier\n"
                                        "\t\t unit_no = 05h\n"
                                        "\t\t paper_source = 2\n"
                                        "\t p_printdata_info\n"
                                        "\t\t h_size = 50\n"
                                        "\t\t length = 100\n"
                                        "\t\t ink num = 40\n"
                                        "\t p_option\n"
                                        "\t\t correction = 3\n"
                                        "\t\t p_shift = ") +
                                kForty +
                                "\t\t instruction = 8\n"
                                "\t p_value\n"
                                "\t\t offarea_top = 0\n"
                                "\t\t offarea_bottom = 0\n"
                                "\t return_code = 0\n\n"
                                "[TX_StartPage]\n"
                                "\t leftoffset = 7\n"
                                "\t p_ink = " +
                                kForty +
                                "\t return_code = 1C16\n\n"
                                "[TX_StartJob]\n"
                                "\t p_identifier == NULL\n"
                                "\t p_printdata_info == NULL\n"
                                "\t p_option == NULL\n"
                                "\t p_value == NULL\n"
                                "\t return_code = 1C22\n\n"
                                "[TX_EndPage]\n"
                                "\t return_code = 0\n\n"
                                "[TX_EndJob]\n"
                                "\t return\n\n");
}

// The kind alone does not settle what is printed. TX_KIND_ESCI_FORM appears as ESCi_FORM in a set
// record but as LAYERS_INK_CODE in a get record, where the value must point to a
// TX_LAYER_INK_REQUEST.
TEST(TxTraceLog, ValueAndResourceRecords) {
  TraceFolder folder;
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  const int32_t bits = 2;
  // The form is read as one signed byte, so 0xFF is printed as -1.
  const uint8_t form = 0xFF;
  const uint8_t base[2] = {0x01, 0x02};
  uint8_t layered[4] = {0x01, 0x02, 0x11, 0x12};
  // The second and fourth members are the lengths of the arrays that follow them and set how many
  // bytes are dumped, so they must not exceed the array sizes.
  const TX_LAYER_INK_REQUEST request{2, 2, base, 4, layered};
  uint32_t unit = 0;
  trace.RecordSetValue(TX_KIND_BITLEN, &bits);
  trace.ReturnLine(0);
  trace.RecordSetValue(TX_KIND_ESCI_FORM, &form);
  trace.ReturnLine(0);
  // A kind without a text of its own is written as its number, 513 here, and gets no value line.
  trace.RecordSetValue(TX_KIND_INSTANCE_NUMBER, &form);
  trace.ReturnLine(0);
  trace.RecordGetValue(TX_KIND_ESCI_FORM, &request);
  trace.ReturnLine(0);
  trace.RecordGetValue(TX_KIND_RESOURCE_VALUE, &unit);
  trace.ReturnLine(0);
  trace.RecordGetResourceDataSize(At<uint8_t>(0x10a0), 9, 0);
  trace.ReturnLine(0);
  // The null last argument is p_IDCode. It is printed as an address, 0h, not in the == NULL form
  // that struct arguments get.
  trace.RecordDecompressResource(At<uint8_t>(0x10a0), 9, At<uint8_t>(0xbeef0), 4096, nullptr);
  trace.ReturnLine(7106);
  EXPECT_EQ(folder.Trace(),
            "[TX_SetValue]\n\t kind = BITLEN\n\t Bit Length  = 2\n\t return_code = 0\n\n"
            "[TX_SetValue]\n\t kind = ESCi_FORM\n\t ESC i Form  = -1\n\t return_code = 0\n\n"
            "[TX_SetValue]\n\t kind = 513\n\t return_code = 0\n\n"
            "[TX_GetValue]\n"
            "\t kind = LAYERS_INK_CODE\n"
            "\t in_layer_num = 2\n"
            "\t in_base_ink_num = 2\n"
            "\t p_in_base_ink = 01 02 \n"
            "\t in_layers_ink_num = 4\n"
            "\t p_out_layers_ink = 01 02 11 12 \n"
            "\t return_code = 0\n\n"
            "[TX_GetValue]\n\t kind = 512\n\t return_code = 0\n\n"
            "[TX_GetResourceDataSize]\n\t p_src = 10a0h\n\t src_size = 9\n\t dest_size = 0\n\t return_code = 0\n\n"
            "[TX_DecompressResource]\n"
            "\t p_src = 10a0h\n"
            "\t src_size = 9\n"
            "\t p_dest = beef0h\n"
            "\t dest_size = 4096\n"
            "\t p_IDCode = 0h\n"
            "\t return_code = 1BC2\n\n");
}

// The MoveDown record stays open across three DrawData records, so the depth runs 1, 2, 1, 2, 1,
// 2, 1, 0. Tabs follow the depth: an inner return line has two, the outer one has one.
TEST(TxTraceLog, EngineRecordsStandOneTabDeeperThanTheExportRecord) {
  TraceFolder folder;
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  // The record lists one p_buffers entry for each of the v_size lines, so the array needs at least
  // that many pointers.
  const uint8_t* lines[2] = {At<uint8_t>(0x2000), At<uint8_t>(0x2032)};
  const TX_RASTERDATA pair{lines, 100, 2, 4};
  // With null buffers the record must write one p_buffers = NULL line, although v_size is 5;
  // looping over the lines would read through the null pointer.
  const TX_RASTERDATA feed{nullptr, 0, 5, 12};
  trace.RecordMoveDown();
  trace.RecordDrawData(&feed);
  trace.ReturnLine(0);
  trace.RecordDrawData(&pair);
  EXPECT_EQ(trace.depth(), 2);
  trace.ReturnLine(7218);
  trace.RecordDrawData(nullptr);
  trace.ReturnLine(0);
  // Closes the MoveDown record from the start of the test, as the three inner records already have
  // their return lines.
  trace.ReturnLine(1);
  EXPECT_EQ(trace.depth(), 0);
  EXPECT_EQ(folder.Trace(),
            "[TXIF_MoveDown]\n"
            "\t[TX_DrawData]\n"
            "\t\t p_rasterdata\n"
            "\t\t\t p_buffers = NULL\n"
            "\t\t\t next_ink_offset = 0\n"
            "\t\t\t v_size = 5\n"
            "\t\t\t v_position = 12\n"
            "\t\t return_code = 0\n\n"
            "\t[TX_DrawData]\n"
            "\t\t p_rasterdata\n"
            "\t\t\t p_buffers[0] = 2000h\n"
            "\t\t\t p_buffers[1] = 2032h\n"
            "\t\t\t next_ink_offset = 100\n"
            "\t\t\t v_size = 2\n"
            "\t\t\t v_position = 4\n"
            "\t\t return_code = 1C32\n\n"
            "\t[TX_DrawData]\n"
            "\t\t p_rasterdata == NULL\n"
            "\t\t return_code = 0\n\n"
            "\t return_code = 1\n\n");
}

// With the enabled byte at 0 the parameter block disappears whole, including its pDoParam line.
// The header and return code remain, so records still come in pairs.
TEST(TxTraceLog, ExportRecordsWithoutTheEnabledByteHoldOnlyTheirHeaders) {
  TraceFolder folder(VORN_LOG_INTERNAL_API, 0);
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  const TXIF_DO_PARAM band{4, 100, nullptr, 200, 3, 0, 0};
  TXIF_INIT_PARAM init{};
  trace.RecordInitialize(&init);
  trace.ReturnLine(0);
  trace.RecordDoTravex(&band);
  trace.ReturnLine(0);
  trace.RecordTerminate();
  trace.ReturnLine(0);
  EXPECT_EQ(folder.Trace(),
            "[TXIF_Initialize]\n\t return_code = 0\n\n"
            "[TXIF_DoTravex]\n\t return_code = 0\n\n"
            "[TXIF_Terminate]\n\t return_code = 0\n\n");
}

TEST(TxTraceLog, DoTravexRecordWithTheEnabledByte) {
  TraceFolder folder;
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  // The 9 appears nowhere in the expected text, so that member is not logged. The data pointer is
  // printed as a000h and its 200 bytes are not dumped.
  const TXIF_DO_PARAM band{4, 150, At<uint8_t>(0xa000), 200, 3, 9, 0};
  trace.RecordDoTravex(&band);
  trace.ReturnLine(0);
  trace.RecordDoTravex(nullptr);
  trace.ReturnLine(0xA000000);
  EXPECT_EQ(folder.Trace(),
            "[TXIF_DoTravex]\n"
            "\t pDoParam\n"
            "\t\t inkNum = 4\n"
            "\t\t inkOffset = 150\n"
            "\t\t data = a000h\n"
            "\t\t size = 200\n"
            "\t\t htLineNum = 3\n"
            "\t\t bPageEnd = 0\n"
            "\t return_code = 0\n\n"
            "[TXIF_DoTravex]\n\t pDoParam == NULL\n\t return_code = A000000\n\n");
}

TEST(TxTraceLog, TakesTheFirstFreeFileNumberAndKeepsIt) {
  TraceFolder folder;
  // Numbers 1 and 2 are taken, so the search must go on to 3. The contents are compared at the end
  // to show that neither file was touched.
  ASSERT_TRUE(fixtures::WriteFileText(folder.TracePath(1), "one"));
  ASSERT_TRUE(fixtures::WriteFileText(folder.TracePath(2), "two"));
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  EXPECT_EQ(trace.file_name(), folder.TracePath(3));
  EXPECT_EQ(trace.base_name(), folder.prefix + "API_TX3");
  // A second instance does not take the number of the first, even before
  // the first has written a record.
  CTxTraceLog other;
  other.SetLogger(&folder.logger);
  EXPECT_EQ(other.file_name(), folder.TracePath(4));
  trace.RecordEndPage();
  trace.ReturnLine(0);
  // The name stays for the instance, whatever logger comes later.
  TraceFolder elsewhere;
  trace.SetLogger(&elsewhere.logger);
  trace.RecordEndPage();
  trace.ReturnLine(0);
  EXPECT_EQ(trace.file_name(), folder.TracePath(3));
  EXPECT_EQ(folder.Trace(1), "one");
  EXPECT_EQ(folder.Trace(2), "two");
  EXPECT_EQ(folder.Trace(3), "[TX_EndPage]\n\t return_code = 0\n\n[TX_EndPage]\n\t return_code = 0\n\n");
}

TEST(TxTraceLog, TheFileIsTheUsersAloneAndNoLinkIsFollowed) {
  TraceFolder folder;
  const std::string target = folder.dir / "elsewhere.txt";
  std::filesystem::create_symlink(target, folder.TracePath(1));  // dangling: the name looks free
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  trace.RecordEndPage();
  trace.ReturnLine(0);
  // The exists call follows links, so it would return true had the record been written through the
  // link and created the target.
  EXPECT_FALSE(std::filesystem::exists(target));

  TraceFolder plain;
  CTxTraceLog other;
  other.SetLogger(&plain.logger);
  other.RecordEndPage();
  other.ReturnLine(0);
  const auto perms = std::filesystem::status(plain.TracePath(1)).permissions();
  // Only the group and other bits are compared; the owner's rights are left unchecked.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST(TxTraceLog, WithoutALogFolderOrWithANameTooLongNothingIsWritten) {
  TraceFolder off;
  off.logger.file_prefix[0] = '\0';
  CTxTraceLog trace;
  trace.SetLogger(&off.logger);
  EXPECT_EQ(trace.file_name(), "");
  trace.RecordEndPage();
  trace.ReturnLine(0);
  EXPECT_EQ(trace.depth(), 0);

  // A prefix that leaves no room for "API_TX1.log" in a log path: the
  // record is skipped whole, and the depth still balances.
  TraceFolder folder;
  // Folder, slash and fill make 251 characters, and the 11 of the file name bring the path to 262.
  // The subtraction is unsigned, so the folder path must not exceed 250 characters.
  const std::string prefix = folder.dir.path() + "/" + std::string(250 - folder.dir.path().size(), 'r');
  std::snprintf(folder.logger.file_prefix, sizeof folder.logger.file_prefix, "%s", prefix.c_str());
  CTxTraceLog skipped;
  skipped.SetLogger(&folder.logger);
  // Stops the test if the path would fit after all, because the checks below would then say
  // nothing about skipped records.
  ASSERT_GE(skipped.file_name().size(), static_cast<size_t>(VORN_LOG_PATH_MAX));
  skipped.RecordMoveDown();
  EXPECT_EQ(skipped.depth(), 1);
  skipped.ReturnLine(0);
  EXPECT_EQ(skipped.depth(), 0);
  EXPECT_EQ(fixtures::ReadFileBytes(skipped.file_name()).size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(skipped.file_name()));
}

// With flags of 0 a record call creates no file but still counts the depth. Error lines go to a
// separate log and are written whether or not a record is open.
TEST(TxTraceLog, FlagClearWritesOnlyErrorLines) {
  TraceFolder folder(0);
  CTxTraceLog trace;
  trace.SetLogger(&folder.logger);
  trace.RecordEndPage();
  trace.WriteErrorLine("TX : Simple Trandform Module Error(7223)\n");
  trace.ReturnLine(7223);
  trace.WriteErrorLine("TX : Simple Trandform Module Error(7221)\n");
  EXPECT_EQ(trace.depth(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.TracePath(1)));
  EXPECT_EQ(folder.ErrorLog(),
            "TX : Simple Trandform Module Error(7223)\nTX : Simple Trandform Module Error(7221)\n");
  // The error text keeps the first line, 7223; the later 7221 is added to the log but does not
  // replace it.
  EXPECT_STREQ(folder.logger.error_text, "TX : Simple Trandform Module Error(7223)\n");
}

// The depth is counted without a logger too, so callers can pair their record calls without
// checking for one.
TEST(TxTraceLog, WithoutALoggerNothingIsWritten) {
  CTxTraceLog trace;
  trace.SetLogger(nullptr);
  trace.RecordEndPage();
  trace.WriteErrorLine("TX : Core Module Error(1016)\n");
  trace.ReturnLine(1016);
  EXPECT_EQ(trace.depth(), 0);
  EXPECT_EQ(trace.file_name(), "");
}

}  // namespace
}  // namespace vorn::testing
