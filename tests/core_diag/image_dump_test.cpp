// Raw page dumps: file names, descriptions and the bytes of the ".RAW"
// files.
#include "core/diag/image_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diag_env.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::core;
using vorn::fixtures::ReadFileBytes;
using vorn::fixtures::TempDir;

// Drives one dump object against a temporary folder and compares the files it leaves with expected
// text and bytes. A page start writes an .ini description and creates the .RAW files, line writes
// then add the image bytes, and the end of a head page pads it to full height. The object carries
// its page number and next_line from one call to the next, so each expectation depends on the
// calls made before it in the same test. A fresh fixture per test starts the numbering again at
// page 1.
class ImageDumpTest : public testing::Test {
 protected:
  ImageDumpTest() {
    prefix = dir.path() + "/";
    // Without this the calls still return VORN_OK but make no files, as the disabled case at the
    // end shows.
    dump.Enable(1);
  }
  TempDir dir;
  std::string prefix;
  CImageDump dump;
  const int32_t inks[4] = {1, 2, 3, 4};
};

// Expected opening of the .ini for a 100 x 50 page of 2 bits and four inks: 100 pixels x 2 bits
// are 25 bytes per ink, so a line holding all four is 100 bytes. The pitch is 100 for
// StartHeadPage and 25 for StartHeadPageInkLine.
std::string HeadSection(int page, int line_pitch) {
  return "[Information_Page_" + std::to_string(page) +
         "]\n\n"
         "data_type=0\n"
         "h_resolution=300\n"
         "v_resolution=600\n"
         "h_size=100\n"
         "v_size=50\n"
         "head_num=2\n"
         "bit_p_pixel=2\n"
         "byte_p_next_color=25\n"
         "bytes_for_next_pixel=0\n"
         "byte_p_next_line=" +
         std::to_string(line_pitch) +
         "\n"
         "byte_width_p_color=25\n"
         "ink_num=4\n"
         "ink_code[0]=1\n"
         "ink_code[1]=2\n"
         "ink_code[2]=3\n"
         "ink_code[3]=4\n"
         "\n\n";
}

TEST_F(ImageDumpTest, HeadPageNamesAndDescription) {
  ASSERT_EQ(dump.StartHeadPage(prefix.c_str(), "dump_", 300, 600, 100, 50, 4, inks, 2, 2), VORN_OK);
  // Size, bits and ink count go into the shared base name; head and page numbers are added only
  // for the .RAW files. That is why a second page overwrites the .ini but not the first page's
  // data.
  const std::string base = prefix + "dump_100x50_2bit_4c";
  EXPECT_EQ(::vorn::fixtures::ReadFileText(base + ".ini"), HeadSection(1, 100) + "head0_page1_filename=" + base + "_0h_1p.RAW\n" +
                                         "head1_page1_filename=" + base + "_1h_1p.RAW\n" + "\n");
  EXPECT_TRUE(fs::is_empty(base + "_0h_1p.RAW"));
  // The mask drops the file type and special bits, leaving exactly 0600 to match.
  EXPECT_EQ(fs::status(base + "_0h_1p.RAW").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The next page of the same name and size replaces the description; the
  // first page's files stay.
  ASSERT_EQ(dump.StartHeadPageInkLine(prefix.c_str(), "dump_", 300, 600, 100, 50, 4, inks, 2, 2), VORN_OK);
  EXPECT_EQ(::vorn::fixtures::ReadFileText(base + ".ini"), HeadSection(2, 25) + "head0_page2_filename=" + base + "_0h_2p.RAW\n" +
                                         "head1_page2_filename=" + base + "_1h_2p.RAW\n" + "\n");
  EXPECT_TRUE(fs::exists(base + "_0h_1p.RAW"));
  EXPECT_TRUE(fs::exists(base + "_1h_2p.RAW"));
}

TEST_F(ImageDumpTest, BandsLandAtTheirLinesAndEndPageFillsTheRest) {
  ASSERT_EQ(dump.StartHeadPage(prefix.c_str(), "d", 300, 600, 100, 50, 4, inks, 2, 2), VORN_OK);
  // Band: inks 1, 2 and 4 (no 3); per head three planes of 40 lines of 25
  // bytes; plane j of head h filled with 1 + 10h + j.
  const int32_t band_inks[3] = {4, 1, 2};
  const int lines = 40, bytes = 25;
  std::vector<uint8_t> band(2 * 3 * lines * bytes);
  for (int h = 0; h < 2; ++h) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < lines; ++k) {
        // Planes follow the order of band_inks, so plane 0 is ink 4, plane 1 ink 1 and plane 2 ink
        // 2. Head 1 starts at byte 3 x 40 x 25 = 3000.
        for (int b = 0; b < bytes; ++b) band[((h * 3 + j) * lines + k) * bytes + b] = static_cast<uint8_t>(1 + 10 * h + j);
      }
    }
  }
  // Head h begins band_ink_num x head_line_factor lines into the data.
  ASSERT_EQ(dump.WriteHeadLines(band.data(), 0, bytes, lines, 3, band_inks, 2, lines * bytes, lines),
            VORN_OK);
  EXPECT_EQ(dump.next_line, 40);
  ASSERT_EQ(dump.EndPage(), VORN_OK);
  // Padding counts as written lines, so next_line ends at the page height.
  EXPECT_EQ(dump.next_line, 50);
  for (int h = 0; h < 2; ++h) {
    const auto raw = ReadFileBytes(prefix + "d100x50_2bit_4c_" + std::to_string(h) + "h_1p.RAW");
    ASSERT_EQ(raw.size(), 50u * 100u) << h;
    // Line 10 starts at byte 1000: inks 1, 2, (3 blank), 4 in dump order.
    const uint8_t ink1 = static_cast<uint8_t>(2 + 10 * h), ink2 = static_cast<uint8_t>(3 + 10 * h),
                  ink4 = static_cast<uint8_t>(1 + 10 * h);
    for (int b = 0; b < 25; ++b) {
      EXPECT_EQ(raw[1000 + b], ink1);
      EXPECT_EQ(raw[1025 + b], ink2);
      // An ink of the page that the band lacks keeps its 25 byte slot, filled with zeros;
      // otherwise ink 4 would slide into its place.
      EXPECT_EQ(raw[1050 + b], 0);
      EXPECT_EQ(raw[1075 + b], ink4);
    }
    // Lines 40 to 49 are blank.
    for (size_t i = 40 * 100; i < raw.size(); ++i) ASSERT_EQ(raw[i], 0) << i;
  }
}

TEST_F(ImageDumpTest, ConversionPages) {
  const int32_t codes[2] = {5, 6};
  // The last argument, 3, goes into the .RAW name, while the key in the .ini still reads conv0.
  ASSERT_EQ(dump.StartConvPage(prefix.c_str(), "c", 150, 150, 6, 2, 2, codes, 3), VORN_OK);
  const std::string base = prefix + "c6x2_8bit_2c";
  const std::string ini = ::vorn::fixtures::ReadFileText(base + ".ini");
  EXPECT_NE(ini.find("data_type=1\nh_resolution=150\nv_resolution=150\nh_size=6\nv_size=2\nhead_num=1\n"
                     "bit_p_pixel=8\nbyte_p_next_color=6\nbytes_for_next_pixel=0\nbyte_p_next_line=12\n"
                     "byte_width_p_color=6\nink_num=2\nink_code[0]=5\nink_code[1]=6\n\n\n"
                     "conv0_page1_filename=" + base + "_3_1p.RAW\n\n"),
            std::string::npos);
  // Ink c of line k at data[k * 6 + x + c * 12].
  std::vector<uint8_t> data(24);
  for (int i = 0; i < 24; ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(dump.WriteConvLines(data.data(), 0, 6, 2, 2, 12), VORN_OK);
  EXPECT_EQ(ReadFileBytes(base + "_3_1p.RAW"),
            (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 6, 7, 8, 9, 10, 11, 18, 19, 20, 21, 22, 23}));
  ASSERT_EQ(dump.EndPage(), VORN_OK);  // conversion dumps have nothing to fill

  struct Ex {
    int32_t n, b, next_color, next_line;
  };
  for (const Ex& e : {Ex{2, 3, 1, 12}, Ex{2, 1, 12, 6}}) {
    ASSERT_EQ(dump.StartConvPageEx(prefix.c_str(), "x", 150, 150, 6, 2, e.n, e.b, 2, codes, 0), VORN_OK);
    EXPECT_EQ(dump.bytes_for_next_pixel, e.b);
    EXPECT_EQ(dump.byte_p_next_color, e.next_color);
    EXPECT_EQ(dump.byte_p_next_line, e.next_line);
    EXPECT_EQ(dump.byte_width_p_color, 6);
  }
}

TEST_F(ImageDumpTest, RefusalsAndTheDisabledState) {
  EXPECT_EQ(dump.StartHeadPage(nullptr, "d", 1, 1, 8, 8, 4, inks, 1, 1), VORN_ERR_PARAM);
  EXPECT_EQ(dump.StartHeadPage(prefix.c_str(), nullptr, 1, 1, 8, 8, 4, inks, 1, 1), VORN_ERR_PARAM);
  EXPECT_EQ(dump.StartConvPage(prefix.c_str(), "d", 1, 1, 8, 8, 4, nullptr, 0), VORN_ERR_PARAM);
  int32_t many[21] = {};
  EXPECT_EQ(dump.StartHeadPage(prefix.c_str(), "d", 1, 1, 8, 8, 21, many, 1, 1), VORN_ERR_PARAM);  // 20 inks at most
  EXPECT_EQ(dump.WriteHeadLines(nullptr, 0, 1, 1, 0, nullptr, 1, 0, 1), VORN_ERR_PARAM);

  // 21 heads: files 0 to 19 are made, then the page start fails.
  EXPECT_EQ(dump.StartHeadPage(prefix.c_str(), "h", 1, 1, 8, 1, 1, inks, 21, 1), VORN_ERR_SPOOL);
  // The name still says page 1, so the refused starts above did not use up a page number.
  EXPECT_TRUE(fs::exists(prefix + "h8x1_1bit_1c_19h_1p.RAW"));
  EXPECT_FALSE(fs::exists(prefix + "h8x1_1bit_1c_20h_1p.RAW"));
  // Writing to such a page never goes past the 20 files.
  const uint8_t line[21] = {0xFF};
  // One byte per head: head h reads line[h], so the array needs 21 entries even though only 20
  // files exist.
  EXPECT_EQ(dump.WriteHeadLines(line, 0, 1, 1, 1, inks, 21, 1, 1), VORN_OK);
  // A missing folder is not created; the start reports the file error, not a parameter error.
  EXPECT_EQ(dump.StartHeadPage((prefix + "absent/").c_str(), "h", 1, 1, 8, 1, 1, inks, 1, 1), VORN_ERR_SPOOL);

  CImageDump off;  // not enabled: nothing written, the line count still moves
  EXPECT_EQ(off.StartHeadPage(prefix.c_str(), "off", 1, 1, 8, 8, 1, inks, 1, 1), VORN_OK);
  EXPECT_EQ(off.WriteHeadLines(line, 4, 1, 3, 1, inks, 1, 1, 1), VORN_OK);
  EXPECT_EQ(off.next_line, 7);
  EXPECT_EQ(off.page, 0);
  EXPECT_FALSE(fs::exists(prefix + "off8x8_1bit_1c.ini"));
}

TEST_F(ImageDumpTest, PlantedLinksAreReplacedNotFollowed) {
  TempDir elsewhere;
  const std::string victim = elsewhere / "victim";
  ASSERT_TRUE(vorn::fixtures::WriteFileText(victim, "keep"));
  // Both names must be exactly those the start below builds for head 0 of page 1, or the links
  // would remain and the last two checks fail.
  fs::create_symlink(victim, prefix + "d8x1_1bit_1c.ini");
  fs::create_symlink(victim, prefix + "d8x1_1bit_1c_0h_1p.RAW");
  ASSERT_EQ(dump.StartHeadPage(prefix.c_str(), "d", 1, 1, 8, 1, 1, inks, 1, 1), VORN_OK);
  // Opening through either link would have truncated or overwritten this text.
  EXPECT_EQ(::vorn::fixtures::ReadFileText(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(prefix + "d8x1_1bit_1c_0h_1p.RAW"));
  EXPECT_FALSE(fs::is_symlink(prefix + "d8x1_1bit_1c.ini"));
}

}  // namespace
