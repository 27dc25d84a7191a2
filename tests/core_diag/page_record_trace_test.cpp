// The structure dumps of the host's page records: output groups, CCC
// records, custom parameters in rows, and counts beyond what a page can
// hold, of which no more entries are read than it can.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/resfile/page_record_trace.h"
#include "diag_env.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn_test;
using namespace vorn::resfile;

// Builds page records in memory, has the trace functions write them to a file, and compares the
// text, tabs and trailing blanks included. Each test makes one trace call on a path in its own log
// folder, so the file holds that call's output alone. Several records claim more entries than
// their arrays have, which checks that the printed count and the number of entries read are kept
// apart.
class PageRecordTrace : public DiagTest {
 protected:
  // This initializer relies on the DiagTest constructor having run first, since that is where
  // log_dir is set.
  std::string path = log_dir + "/trace.log";
};

TEST_F(PageRecordTrace, GroupsAndCccRecords) {
  std::vector<int32_t> codes(20);
  for (int32_t i = 0; i < 20; ++i) codes[static_cast<size_t>(i)] = 200 + i;
  int32_t conv_index[1] = {0};
  // A count of 25 inks over a list of 20: only the 20 are read.
  OUTGROUP group{25, codes.data(), 1, conv_index};
  int32_t ccc_conv[2] = {0, 1};
  // Zeros in the two CCC lists are printed as (NULL), so {0, 7} becomes "(NULL) 7". The group's
  // conversion index 0 above is printed as a plain 0.
  int32_t ccc_value[2] = {0, 7};
  CCC ccc{1, 2, ccc_conv, ccc_value};
  BASE_INFO base{3, 2880, 4320, 1, &group, 1, &ccc};
  TraceBaseInfo(path.c_str(), &base, 0);
  std::string all;
  for (int32_t i = 0; i < 20; ++i) all += std::to_string(200 + i) + " ";
  EXPECT_EQ(::vorn::fixtures::ReadFileText(path),
            "\t p_base_info\n"
            "\t\t paper_size_id = 3\n"
            "\t\t paper_size_x = 2880\n"
            "\t\t paper_size_y = 4320\n"
            "\t\t out_group_info_num = 1\n"
            "\t\t p_out_group_info\n"
            "\t\t\t [0]\n"
            "\t\t\t\t out_ink_num = 25\n"
            "\t\t\t\t p_out_ink_code = " + all + "\n"
            "\t\t\t\t use_conv_num = 1\n"
            "\t\t\t\t p_use_conv_index = 0 \n"
            "\t\t color_conv_ch_info_num = 1\n"
            "\t\t p_color_conv_ch_info[0]\n"
            "\t\t\t image_index = 1\n"
            "\t\t\t color_conv_index_value_num = 2\n"
            "\t\t\t p_conv_info_index = (NULL) 1 \n"
            "\t\t\t p_color_conv_ch_value = (NULL) 7 \n");
}

TEST_F(PageRecordTrace, CustomParametersInRows) {
  // Rows hold 16 values: 20 values make one full row and one of 4. Of the 170, ten rows or 160
  // values are printed, then a line saying that more exist.
  std::vector<int32_t> twenty(20, 5), many(170, 1);
  // The third parameter claims one value but has a null list, which must print NULL instead of
  // being read.
  VORN_CUSTOM_PARAM params[3] = {{624, 20, twenty.data()}, {625, 170, many.data()}, {626, 1, nullptr}};
  int32_t inks[1] = {100};
  CONV_INFO conv{0, 1, inks, 1, 3, params};
  TraceConvInfo(path.c_str(), 1, &conv, 0);
  std::string sixteen_fives, sixteen_ones;
  for (int i = 0; i < 16; ++i) {
    sixteen_fives += "5 ";
    sixteen_ones += "1 ";
  }
  std::string rows = "\t\t\t\t the_value = " + sixteen_ones + "\n";
  // Starts at 1 because the first row shares its line with "the_value ="; the other nine are
  // indented on their own.
  for (int r = 1; r < 10; ++r) rows += "\t\t\t\t\t\t " + sixteen_ones + "\n";
  EXPECT_EQ(::vorn::fixtures::ReadFileText(path),
            "\t conv_info_num = 1\n"
            "\t p_conv_info\n"
            "\t\t [0]\n"
            "\t\t\t image_index = 0\n"
            "\t\t\t out_ink_num = 1\n"
            "\t\t\t p_out_ink_code = 100 \n"
            "\t\t\t color_reproduction = 1\n"
            "\t\t\t custom_param_num =  3\n"
            "\t\t\t p_custom_param[0]\n"
            "\t\t\t\t id =  624\n"
            "\t\t\t\t num = 20\n"
            "\t\t\t\t the_value = " + sixteen_fives + "\n"
            "\t\t\t\t\t\t 5 5 5 5 \n"
            "\t\t\t p_custom_param[1]\n"
            "\t\t\t\t id =  625\n"
            "\t\t\t\t num = 170\n" + rows +
            "\t\t\t\t\t\t ...(more data exist)\n"
            "\t\t\t p_custom_param[2]\n"
            "\t\t\t\t id =  626\n"
            "\t\t\t\t num = 1\n"
            "\t\t\t\t the_value = NULL\n");
}

// Counts beyond ten images are printed, but only ten records are read.
TEST_F(PageRecordTrace, ImageCountBeyondTheLimit) {
  // The vector has exactly ten records while the call claims 12, so reading an eleventh would run
  // past its end.
  std::vector<IMAGE_INFO> images(10, IMAGE_INFO{360, 360, 8, 8, 4, 1, nullptr, 1});
  TraceImageInfo(path.c_str(), 12, images.data(), 0);
  const std::string text = ::vorn::fixtures::ReadFileText(path);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(text.rfind("\t image_info_num = 12\n\t p_image_info\n\t\t [0]\n", 0), 0u);
  EXPECT_NE(text.find("\t\t [9]\n"), std::string::npos);
  // Index 9 is the tenth and last record, so a heading for 10 would mean the limit was passed.
  EXPECT_EQ(text.find("\t\t [10]\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t data_ch_code = NULL\n"), std::string::npos);
}

}  // namespace
