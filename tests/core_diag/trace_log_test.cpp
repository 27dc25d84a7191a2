// The export trace and the callback traces against texts written out by
// hand from their formats.
#include "core/diag/core_trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diag_env.h"
#include "vorn_result.h"
#include "tools/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::core;
using namespace vorn_test;

// Drives the trace writer directly and compares the files it leaves in the log folder. Export
// calls append blocks to the API log, and a following TraceReturnCode closes a block with the code
// and a blank line. Job, page and repeat calls also move the counters that go into the names of
// plane and band dumps, so the order of calls decides which file a dump lands in. The logger's
// flags select which of these outputs are written.
class TraceLogTest : public DiagTest {
 protected:
  TraceLogTest() { EXPECT_TRUE(trace.SetLogFolder(log_dir.c_str())); }
  CCoreTraceLog trace;
};

// The files of a run share one prefix made of the folder, the run name and the run number, here 1
// because the folder holds no earlier run.
TEST_F(TraceLogTest, TraceFilesOfTheRun) {
  const std::string p = log_dir + "/" + kRun + "1_";
  EXPECT_EQ(trace.api_log_path(), p + "API.log");
  EXPECT_EQ(trace.hto_log_path(), p + "HTO.log");
  EXPECT_EQ(trace.iko_log_path(), p + "IKO.log");
  EXPECT_EQ(trace.table_log_path(), p + "TableInfo.log");
  EXPECT_EQ(std::string(trace.GetOpLogPath()), p + "Op.log");
  EXPECT_EQ(trace.img_dump_prefix(), p + "IMG");
  EXPECT_EQ(trace.hto_dump_prefix(), p + "HTO");
  // With no folder set the path is an empty string, not null, and the trace calls must return
  // without writing.
  CCoreTraceLog off;
  EXPECT_STREQ(off.api_log_path(), "");
  off.TraceStartJob();  // nothing to write to: nothing happens
  off.TraceReturnCode(0);
}

// One long script feeds a single file, and the text is compared only at the end, so a missing or
// extra line in one block fails the whole comparison.
TEST_F(TraceLogTest, ScriptedCallsGiveTheApiLog) {
  trace.TraceStartJob();
  trace.TraceReturnCode(0);

  uint8_t bytes[40];
  for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>(i);
  // Bytes are printed sixteen to a row in upper-case hex, so 40 bytes make rows of 16, 16 and 8.
  trace.TraceSetValue(205, bytes, 40, TraceValueForm::kBytes);
  trace.TraceReturnCode(0);
  const int32_t one = 1;
  // The kNone form leaves out the p_value line altogether; id and count are still traced.
  trace.TraceSetValue(99999, &one, 1, TraceValueForm::kNone);  // a public id that does not convert
  trace.TraceReturnCode(0x03000000);
  // The count of 4 includes the terminating zero, which does not show in the text.
  trace.TraceSetValue(510, "abc", 4, TraceValueForm::kText);
  trace.TraceReturnCode(0);
  // A null value pointer is traced as the word NULL, whatever the form.
  trace.TraceSetValue(511, nullptr, 0, TraceValueForm::kInts);
  trace.TraceReturnCode(0);

  int32_t ints[200];
  for (int i = 0; i < 200; ++i) ints[i] = i - 5;
  uint32_t n = 200;
  // The trace stops after 160 values, ten rows of sixteen, and adds a line saying that more exist;
  // p_value_num still gives the full 200.
  trace.TraceGetValue(300, ints, &n, 200, TraceValueForm::kInts);
  trace.TraceReturnCode(0);
  // The call found 5 values for a buffer of 2: only the 2 are shown.
  n = 5;
  // The count line shows what the call reported, 5, while the values are limited by the capacity
  // of 2, so the trace does not read past the caller's buffer.
  trace.TraceGetValue(301, ints, &n, 2, TraceValueForm::kInts);
  trace.TraceReturnCode(0x02000000);
  // A null buffer still gets its count line, since the count pointer is valid.
  trace.TraceGetValue(302, nullptr, &n, 0, TraceValueForm::kInts);
  trace.TraceReturnCode(0x02000000);
  // With no count pointer the number of values is unknown, so p_value is not traced even though
  // the buffer is there.
  trace.TraceGetValue(303, ints, nullptr, 0, TraceValueForm::kInts);
  trace.TraceReturnCode(0x04000000);

  trace.TraceEndPage(1);
  trace.TraceReturnCode(0x03000012);

  const int32_t modes[3] = {4, 9, 12};
  int32_t count = 3;
  // The same limit applies here: p_data_num says 3, but only entries 0 and 1 are listed.
  trace.TraceEnumPmIndex(modes, &count, 2);  // two fitted
  trace.TraceReturnCode(0x02000000);
  // A null index array is reported alone, without the p_data_num line.
  trace.TraceEnumPmIndex(nullptr, &count, 0);
  trace.TraceReturnCode(0x02000000);
  const uint32_t ids[2] = {100, 322};
  count = 2;
  // Here the capacity of 8 exceeds the count, so the count of 2 is the limit.
  trace.TraceEnumPmInfoID(ids, &count, 8);
  trace.TraceReturnCode(0);
  trace.TraceEnumPmInfoID(ids, nullptr, 8);
  trace.TraceReturnCode(0x04000000);
  const int32_t value = 42;
  count = 1;
  trace.TraceGetPmInfoValue(7, 9001, &value, &count, 4);
  trace.TraceReturnCode(0);
  // No return code is traced between these three calls, so their headers follow one another
  // without a blank line.
  trace.TraceStartRepeatMode();
  trace.TraceDoRepeat();
  trace.TraceEndRepeatMode();
  // Codes are printed in hex and in decimal: 7F60FFFFh is 2137063423.
  trace.TraceReturnCode(0x7F60FFFF);
  trace.TraceDeleteInstance();
  trace.TraceReturnCode(0);

  std::string expect =
      "[VORN_StartJob]\n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_SetValue]\n"
      "\t param_id = 205\n"
      "\t value_num = 40\n"
      "\t p_value = 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
      "\t\t\t 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \n"
      "\t\t\t 20 21 22 23 24 25 26 27 \n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_SetValue]\n"
      "\t param_id = 99999\n"
      "\t value_num = 1\n"
      "\t return_code = 3000000h(50331648)\n\n"
      "[VORN_SetValue]\n"
      "\t param_id = 510\n"
      "\t value_num = 4\n"
      "\t p_value = abc\n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_SetValue]\n"
      "\t param_id = 511\n"
      "\t value_num = 0\n"
      "\t p_value = NULL\n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_GetValue]\n"
      "\t param_id = 300\n"
      "\t p_value_num = 200\n";
  // Ten rows of sixteen values -5 .. 154, the first after "p_value = ".
  for (int row = 0; row < 10; ++row) {
    // Continuation rows start with three tabs and a space in place of the label. Row 9 ends at 9 *
    // 16 + 15 - 5 = 154.
    expect += row == 0 ? "\t p_value = " : "\t\t\t ";
    for (int k = 0; k < 16; ++k) expect += std::to_string(row * 16 + k - 5) + " ";
    expect += "\n";
  }
  expect +=
      "\t\t\t ...(more data exist)\n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_GetValue]\n"
      "\t param_id = 301\n"
      "\t p_value_num = 5\n"
      "\t p_value = -5 -4 \n"
      "\t return_code = 2000000h(33554432)\n\n"
      "[VORN_GetValue]\n"
      "\t param_id = 302\n"
      "\t p_value_num = 5\n"
      "\t p_value = NULL\n"
      "\t return_code = 2000000h(33554432)\n\n"
      "[VORN_GetValue]\n"
      "\t param_id = 303\n"
      "\t p_value_num = NULL\n"
      "\t return_code = 4000000h(67108864)\n\n"
      "[VORN_EndPage]\n"
      "\t terminate = 1\n"
      "\t return_code = 3000012h(50331666)\n\n"
      "[VORN_EnumPmIndex]\n"
      "\t p_data_num = 3\n"
      "\t p_pm_index[0] = 4\n"
      "\t p_pm_index[1] = 9\n"
      "\t return_code = 2000000h(33554432)\n\n"
      "[VORN_EnumPmIndex]\n"
      "\t p_pm_index = NULL\n"
      "\t return_code = 2000000h(33554432)\n\n"
      "[VORN_EnumPmInfoID]\n"
      "\t p_data_num = 2\n"
      "\t p_param_id[0] = 100\n"
      "\t p_param_id[1] = 322\n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_EnumPmInfoID]\n"
      "\t p_data_num = NULL\n"
      "\t return_code = 4000000h(67108864)\n\n"
      "[VORN_GetPmInfoValue]\n"
      "\t pmindex = 7\n"
      "\t param_id = 9001\n"
      "\t p_data_num = 1\n"
      "\t p_value[0] = 42\n"
      "\t return_code = 0h(0)\n\n"
      "[VORN_StartRepeatMode]\n"
      "[VORN_DoRepeat]\n"
      "[VORN_EndRepeatMode]\n"
      "\t return_code = 7F60FFFFh(2137063423)\n\n"
      "[VORN_DeleteInstance]\n"
      "\t return_code = 0h(0)\n\n";
  EXPECT_EQ(::vorn::fixtures::ReadFileText(trace.api_log_path()), expect);
}

TEST_F(TraceLogTest, PageAndRepeatCounters) {
  // Zeroed descriptors are enough here, as the counters depend on the pointers being present and
  // not on their contents.
  const BASE_INFO base{};
  const IMAGE_INFO image{};
  const CONV_INFO conv{};
  const BASE_INFO* b = &base;
  const IMAGE_INFO* i = &image;
  const CONV_INFO* c = &conv;
  trace.TraceStartJob();
  EXPECT_TRUE(trace.TraceStartPage(b, 1, i, 1, c));
  EXPECT_FALSE(trace.TraceStartPage(b, 1, nullptr, 1, c));  // not counted, not traced
  EXPECT_TRUE(trace.TraceStartPage(b, 1, i, 1, c));
  EXPECT_EQ(trace.page_number(), 2);
  // Entering repeat mode takes the next page number itself and starts at repeat 1.
  trace.TraceStartRepeatMode();
  EXPECT_EQ(trace.page_number(), 3);
  EXPECT_EQ(trace.repeat_number(), 1);
  // Pages started inside repeat mode leave the page number at 3; DoRepeat is what advances the
  // repeat number.
  trace.TraceStartPage(b, 1, i, 1, c);
  trace.TraceDoRepeat();
  trace.TraceStartPage(b, 1, i, 1, c);
  EXPECT_EQ(trace.page_number(), 3);
  EXPECT_EQ(trace.repeat_number(), 2);
  // Leaving repeat mode sets the repeat number back to 0, and the next ordinary page counts on
  // from 3 to 4.
  trace.TraceEndRepeatMode();
  EXPECT_EQ(trace.repeat_number(), 0);
  trace.TraceStartPage(b, 1, i, 1, c);
  EXPECT_EQ(trace.page_number(), 4);
  // A new job starts the page count again from 0.
  trace.TraceStartJob();
  EXPECT_EQ(trace.page_number(), 0);
}

TEST_F(TraceLogTest, CallbackTracesAndPlaneDumps) {
  uint8_t plane0[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t plane1[8] = {9, 9, 9, 9, 8, 8, 8, 8};
  uint8_t* planes[2] = {plane0, plane1};
  const uint32_t order[2] = {3, 7};
  // Top 10 and bottom 12 give two lines; with 4 bytes per line that is exactly the 8 bytes of a
  // plane.
  const VORN_RECT rect{0, 10, 16, 12};  // two lines of four bytes

  // Bit 0x2 only: the ink-amount callback is traced, no export and no
  // halftone callback line; the halftone planes are dumped.
  trace.GetDebugLogger()->flags = VORN_LOG_INPUT_IMAGE;
  trace.TraceStartJob();
  trace.TraceInkAmountCallback(planes, 2, order, &rect, 2, 4, 1);
  trace.TraceHalftoneCallback(planes, 2, order, &rect, 2, 4, 1);
  // TraceStartJob ran, but without the API bit it must not even create the file.
  EXPECT_FALSE(fs::exists(trace.api_log_path()));
  EXPECT_FALSE(fs::exists(trace.hto_log_path()));
  const std::string ink_amount = ::vorn::fixtures::ReadFileText(trace.iko_log_path());
  // The plane addresses differ from run to run, so only the start and the end of the block are
  // compared.
  EXPECT_EQ(ink_amount.rfind("CallBack_InkAmount\n\t pp_data[0] = ", 0), 0u);
  const std::string tail =
      "\t ink_num = 2\n"
      "\t p_ink_order = 3 7 \n"
      "\t p_data_rect = {left = 0, top = 10, right = 16, bottom = 12}\n"
      "\t bit_per_pixel = 2\n"
      "\t bytes_for_next_line = 4\n"
      "\t layer_number = 1\n\n";
  ASSERT_GE(ink_amount.size(), tail.size());
  EXPECT_EQ(ink_amount.substr(ink_amount.size() - tail.size()), tail);
  const std::string hto = trace.hto_dump_prefix();
  // The name holds page 0, since no page was started, then layer 1 and the plane's position. The
  // ink order values 3 and 7 do not appear in it.
  EXPECT_EQ(::vorn::fixtures::ReadFileText(hto + "_p0_g1_c0.dat"), std::string(plane0, plane0 + 8));
  EXPECT_EQ(::vorn::fixtures::ReadFileText(hto + "_p0_g1_c1.dat"), std::string(plane1, plane1 + 8));

  // Bit 0x1: the halftone callback's lines; a repeat page dumps under r.
  trace.GetDebugLogger()->flags = VORN_LOG_API | VORN_LOG_INPUT_IMAGE;
  // Entering repeat mode makes this page 1, and DoRepeat makes it repeat 2, hence _p1_r2 in the
  // dump name below.
  trace.TraceStartRepeatMode();
  trace.TraceDoRepeat();
  trace.TraceHalftoneCallback(planes, 1, order, &rect, 2, 4, 0);
  const std::string halftone = ::vorn::fixtures::ReadFileText(trace.hto_log_path());
  EXPECT_EQ(halftone.rfind("CallBack_Halftone\n\t pp_data[0] = ", 0), 0u);
  EXPECT_NE(halftone.find("\t ink_num = 1\n\t p_ink_order = 3 \n"), std::string::npos);
  // A ".dat" file grows band after band.
  trace.TraceHalftoneCallback(planes, 1, order, &rect, 2, 4, 0);
  // Both calls passed the same plane with the same counters, so its 8 bytes appear twice in one
  // file.
  EXPECT_EQ(::vorn::fixtures::ReadFileText(hto + "_p1_r2_g0_c0.dat"), std::string(plane0, plane0 + 8) + std::string(plane0, plane0 + 8));
}

// Band dump names in repeat mode, and the bands that are not read: a
// bitmap whose lines are more than its image has, one without its image,
// and (for the pointer lists) a band whose bitmaps are not one per image.
TEST_F(TraceLogTest, BandDumpNamesAndBounds) {
  uint8_t c0[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t c1[8] = {9, 10, 11, 12, 13, 14, 15, 16};
  void* channels[2] = {c0, c1};
  int32_t codes[2] = {201, 202};
  IMAGE_INFO image{720, 720, 4, 2, 3, 2, codes, 1};  // planar: a file per channel
  BANDBMP_INFO bmp{channels, 4, 0};
  trace.TraceStartJob();
  // Each call takes a new page number even though no repeat was ended, which is a short way to
  // reach page 3.
  trace.TraceStartRepeatMode();
  trace.TraceStartRepeatMode();
  trace.TraceStartRepeatMode();  // page 3
  trace.TraceDoRepeat();          // repeat 2
  // Two lines of 4 bytes are dumped from each channel pointer, giving one 8-byte file per channel.
  trace.DumpBand2(1, &bmp, 2, 1, &image);
  const std::string p = trace.img_dump_prefix();
  EXPECT_EQ(::vorn::fixtures::ReadFileText(p + "_p3_r2_i0_c1.dat"), std::string(c1, c1 + 8));
  EXPECT_EQ(::vorn::fixtures::ReadFileText(p + "_p3_r2_i0_c0.dat"), std::string(c0, c0 + 8));

  // A fresh repeat number keeps the files written above out of the count below.
  trace.TraceDoRepeat();  // repeat 3: new names
  trace.DumpBand2(1, &bmp, 3, 1, &image);  // three lines of a two-line image
  // The count mismatch must be caught before anything is read, because there is no second bitmap
  // behind this pointer.
  trace.DumpBand2(2, &bmp, 1, 1, &image);  // two bitmaps for one image
  trace.DumpBand(1, &bmp, 1, 0, nullptr);  // no image
  trace.DumpBand(1, &bmp, 0, 1, &image);   // no lines
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(log_dir)) files += e.path().string().find("_r3_") != std::string::npos;
  EXPECT_EQ(files, 0u);
  // Interleaved channels of a negative (16-bit) type need two bytes each.
  image.data_type = -3;
  // Two channels of two bytes need 4 bytes per pixel; 3 is too few, so the image is still dumped
  // as one file per channel.
  image.bytes_for_next_pixel = 3;
  trace.DumpBand2(1, &bmp, 1, 1, &image);
  EXPECT_TRUE(fs::exists(p + "_p3_r3_i0_c1.dat"));
  // At 4 bytes the channels fit in one pixel, so a single file without a channel part in its name
  // is written from the first pointer.
  image.bytes_for_next_pixel = 4;
  trace.DumpBand2(1, &bmp, 1, 1, &image);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(p + "_p3_r3_i0.dat"), std::string(c0, c0 + 4));
}

}  // namespace
