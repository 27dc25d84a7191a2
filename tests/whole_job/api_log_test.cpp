// The API log of a whole job on the fixed clock: every export's entry with
// its records and its result line, byte for byte as the trace formats give
// them (the addresses of the host's band planes filled in).
#include <gtest/gtest.h>

#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/standin_control.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;

// Takes each block it is handed, ignores the bytes and returns 1. Both tests here judge a job by
// its log files, so the output itself is not kept.
uint32_t Accept(void*, const uint8_t*, uint32_t) { return 1; }

// Gives an address as upper-case hex with no 0x prefix and no leading zeros, the form the expected
// entries use; "%p" would leave the form to the C library. The 32 characters hold the 16 digits of
// a 64-bit address and the terminator.
std::string Ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return text;
}

class ApiLog : public WholeJob {};

TEST_F(ApiLog, WholeJob) {
  vorn::standin::StandinControl ht(StandinDir() + "/" + vorn::standin::kHt);
  ht.Reset();
  ht.SetOption("inks", 2);
  // The count and the codes agree with the inks array that the page's conversion names below.
  ht.SetData("ink_codes", std::vector<int32_t>{201, 202});
  const vorn::fixtures::JobFiles files = NewJob("job");

  // One ink-plane image of 64 x 40 pixels at 720 dpi into inks 201 and 202,
  // sent as two bands of 20 lines.
  int32_t channels[2] = {201, 202};
  int32_t inks[2] = {201, 202};
  BASE_INFO base{0, 100, 100, 0, nullptr, 0, nullptr};
  IMAGE_INFO image{720, 720, 64, 40, 3, 2, channels, 1};
  CONV_INFO conv{0, 2, inks, 0, 0, nullptr};
  // One byte per pixel, so a plane is 64 * 40 = 2560 bytes. The band lists keep raw pointers into
  // these vectors, which therefore must not be resized before the expected text is built.
  std::vector<uint8_t> planes[2] = {std::vector<uint8_t>(64 * 40, 0x11), std::vector<uint8_t>(64 * 40, 0x22)};
  void* band0[2] = {planes[0].data(), planes[1].data()};
  void* band1[2] = {planes[0].data() + 64 * 20, planes[1].data() + 64 * 20};
  AREA_INFO area0{{0, 0, 64, 20}, {-1, -1, -1, -1}};
  AREA_INFO area1{{0, 20, 64, 40}, {-1, -1, -1, -1}};
  BANDBMP_INFO bmp0{band0, 64, 0};
  BANDBMP_INFO bmp1{band1, 64, 0};
  const int32_t mode = 0;
  // Starts at 0, so the "p_value = 1" expected in the log shows the value after the call, not the
  // one passed in.
  int32_t modes = 0;
  uint32_t one = 1;

  VORN_HANDLE h = 0;
  ASSERT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), &Accept, nullptr), VORN_OK);
  EXPECT_EQ(core.VORN_SetValue(h, 102, &mode, 1), VORN_OK);  // print mode 0
  EXPECT_EQ(core.VORN_GetValue(h, 103, &modes, &one), VORN_OK);  // mode count
  EXPECT_EQ(core.VORN_StartJob(h), VORN_OK);
  EXPECT_EQ(core.VORN_StartPage(h, &base, 1, &image, 1, &conv), VORN_OK);
  // The refused call leaves the page usable, as the bands after it show, and it still gets a log
  // entry: 0x01000000 appears there as 1000000h(16777216).
  EXPECT_EQ(core.VORN_SetValue(h, 102, &mode, 1), 0x01000000u);  // not inside a page
  EXPECT_EQ(core.VORN_BandOut2(h, 1, &area0, 1, &bmp0, 0), VORN_OK);
  EXPECT_EQ(core.VORN_BandOut2(h, 1, &area1, 1, &bmp1, 0), VORN_OK);
  EXPECT_EQ(core.VORN_EndPage(h, 0), VORN_OK);
  EXPECT_EQ(core.VORN_EndJob(h), VORN_OK);
  // Deleted before the log is read, because this call's own entry closes the expected text.
  EXPECT_EQ(core.VORN_DeleteInstance(h), VORN_OK);

  const std::string ok = "\t return_code = 0h(0)\n\n";
  // Shared by the accepted and the refused call, whose entries differ in the result line alone.
  const std::string set_value = "[VORN_SetValue]\n\t param_id = 102\n\t value_num = 1\n\t p_value = 0 \n";
  // Builds a band's entry without its result line. The addresses come from the list passed to the
  // call, so the second band shows pointers 1280 bytes past the first's.
  const auto band = [](int top, int bottom, void* const* pointers) {
    return "[VORN_BandOut2]\n"
           "\t p_area_info[0]\n"
           "\t\t band_rect0 = {(0," + std::to_string(top) + "),(64," + std::to_string(bottom) + ")}\n"
           "\t\t clip_rect0 = {(-1,-1),(-1,-1)}\n"
           "\t p_bandbmp_info\n"
           "\t\t [0]\n"
           "\t\t\t pp_bits\n"
           "\t\t\t\t [0] = " + Ptr(pointers[0]) + "\n"
           "\t\t\t\t [1] = " + Ptr(pointers[1]) + "\n"
           "\t\t\t bytes_for_next_line0 = 64\n"
           "\t\t\t area_info_index0 = 0\n";
  };
  // The entries stand in call order and the whole log is compared, so a missing, extra or
  // reordered entry fails the test.
  const std::string expected =
      "[VORN_CreateInstance]\n\t p_ini_filepath = " + files.ini + "\n" + ok +
      set_value + ok +
      "[VORN_GetValue]\n\t param_id = 103\n\t p_value_num = 1\n\t p_value = 1 \n" + ok +
      "[VORN_StartJob]\n" + ok +
      "[VORN_StartPage]\n"
      "\t p_base_info\n"
      "\t\t paper_size_id = 0\n"
      "\t\t paper_size_x = 100\n"
      "\t\t paper_size_y = 100\n"
      "\t\t out_group_info_num = 0\n"
      "\t\t p_out_group_info = NULL\n"
      "\t\t color_conv_ch_info_num = 0\n"
      "\t\t p_color_conv_ch_info = NULL\n"
      "\t image_info_num = 1\n"
      "\t p_image_info\n"
      "\t\t [0]\n"
      "\t\t\t image_res_x = 720\n"
      "\t\t\t image_res_y = 720\n"
      "\t\t\t image_size_x = 64\n"
      "\t\t\t image_size_y = 40\n"
      "\t\t\t data_type = 3\n"
      "\t\t\t data_ch_num = 2\n"
      "\t\t\t data_ch_code = 201 202 \n"
      "\t\t\t bytes_for_next_pixel = 1\n"
      "\t conv_info_num = 1\n"
      "\t p_conv_info\n"
      "\t\t [0]\n"
      "\t\t\t image_index = 0\n"
      "\t\t\t out_ink_num = 2\n"
      "\t\t\t p_out_ink_code = 201 202 \n"
      "\t\t\t color_reproduction = 0\n"
      "\t\t\t custom_param_num = 0\n" + ok +
      set_value + "\t return_code = 1000000h(16777216)\n\n" +
      band(0, 20, band0) + ok +
      band(20, 40, band1) + ok +
      "[VORN_EndPage]\n\t terminate = 0\n" + ok +
      "[VORN_EndJob]\n" + ok +
      "[VORN_DeleteInstance]\n" + ok;
  EXPECT_EQ(RunLog("API.log"), expected);
}

// An RGB image declares one channel: its band bitmap through VORN_BandOut2
// holds one pointer, which is all that the trace and the input dump read.
TEST_F(ApiLog, BandOut2OfAnRgbImageHasOnePointer) {
  vorn::standin::StandinControl ht(StandinDir() + "/" + vorn::standin::kHt);
  UseFourInkHalftone(ht, 16);
  const vorn::fixtures::JobFiles files = NewJob("rgb");
  ASSERT_TRUE(vorn::fixtures::WriteFileText(log_dir + "/3", ""));  // the API log and the input dump
  int32_t rgb = 50;
  int32_t inks[4] = {201, 202, 203, 204};
  BASE_INFO base{0, 100, 100, 0, nullptr, 0, nullptr};
  IMAGE_INFO image{720, 720, 16, 4, 1, 1, &rgb, 4};
  CONV_INFO conv{0, 4, inks, 0, 0, nullptr};
  std::vector<uint8_t> pixels(16 * 4 * 4);
  // The 256 bytes take every value once, since 7 is odd and the cast wraps at 256 (byte 37 is 259
  // - 256 = 3). Shifted or swapped bytes therefore show in the dump.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  // A heap block of exactly one pointer puts a read of a second entry outside the allocation,
  // where a memory checker can report it.
  auto list = std::make_unique<void*[]>(1);  // as many as the image declares
  list[0] = pixels.data();
  AREA_INFO area{{0, 0, 16, 4}, {-1, -1, -1, -1}};
  BANDBMP_INFO bmp{list.get(), 16 * 4, 0};

  VORN_HANDLE h = 0;
  ASSERT_EQ(core.VORN_CreateInstance(&h, files.ini.c_str(), &Accept, nullptr), VORN_OK);
  ASSERT_EQ(core.VORN_StartJob(h), VORN_OK);
  ASSERT_EQ(core.VORN_StartPage(h, &base, 1, &image, 1, &conv), VORN_OK);
  EXPECT_EQ(core.VORN_BandOut2(h, 1, &area, 1, &bmp, 0), VORN_OK);
  EXPECT_EQ(core.VORN_EndPage(h, 0), VORN_OK);
  // The job is still open here: deletion without VORN_EndJob is expected to succeed too.
  EXPECT_EQ(core.VORN_DeleteInstance(h), VORN_OK);

  const std::string log = RunLog("API.log");
  const std::string entry =
      "[VORN_BandOut2]\n"
      "\t p_area_info[0]\n"
      "\t\t band_rect0 = {(0,0),(16,4)}\n"
      "\t\t clip_rect0 = {(-1,-1),(-1,-1)}\n"
      "\t p_bandbmp_info\n"
      "\t\t [0]\n"
      "\t\t\t pp_bits\n"
      "\t\t\t\t [0] = " + Ptr(pixels.data()) + "\n"
      "\t\t\t bytes_for_next_line0 = 64\n"
      "\t\t\t area_info_index0 = 0\n"
      "\t return_code = 0h(0)\n\n";
  // Only this entry is searched for, not the whole log. Its line [0] is followed directly by
  // bytes_for_next_line0, so a logged second pointer would break the match.
  EXPECT_NE(log.find(entry), std::string::npos) << log;
  // The pixels side by side: the dump holds the band's lines as they are.
  EXPECT_EQ(RunLog("IMG_p1_i0.dat"), std::string(pixels.begin(), pixels.end()));
}

}  // namespace
