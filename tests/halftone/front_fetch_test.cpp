// The single-engine front's rounded band fetch, which no band operation
// uses: which page lines it takes and where the clip rows put it, seen
// through the lines a flush hands to the scripted engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/halftone/front_fixture.h"

namespace vorn::ht {
namespace {

using testing::BandCall;
using testing::Engines;

uint8_t Sample(int32_t line, int32_t x, int32_t k) {
  return static_cast<uint8_t>(line * 16 + x + k * 100);
}

class RoundedFetchTest : public ScriptedFrontTest {
 protected:
  void SetUp() override {
    ScriptedFrontTest::SetUp();
    Engines().ruk.input_copy_bytes = 297;
  }

  // Page lines 0 .. 3 of interleaved RGB, clip rows 1 .. 3, at 150 %.
  HT_DO_PARAM Band() {
    rows_.assign(300 * 4, 0);
    for (int32_t l = 0; l < 4; ++l) {
      for (int32_t x = 0; x < 100; ++x) {
        for (int32_t k = 0; k < 3; ++k) rows_[300 * l + 3 * x + k] = Sample(l, x, k);
      }
    }
    HT_DO_PARAM p{};
    for (int32_t k = 0; k < 3; ++k) p.inputData[k] = rows_.data() + k;
    p.inputChNum = 3;
    p.bpl = 300;
    p.width = 100;
    p.height = 4;
    p.yOffset = 0;
    p.yExpand = 150;
    p.clipRect[0] = 0;
    p.clipRect[1] = 1;
    p.clipRect[2] = 100;
    p.clipRect[3] = 3;
    return p;
  }

  // Sends the held lines; the engine's record of the call.
  const BandCall& Flush() {
    out_buffer_.assign(25 * 2 * 4, 0);
    HT_DO_OUTPUT out{};
    out.outputData = out_buffer_.data();
    out.bufferHeight = 2;
    EXPECT_EQ(front.Halftone(nullptr, &out, true), 0u);
    return Engines().ruk.band_calls.back();
  }

  std::vector<uint8_t> rows_;
  std::vector<uint8_t> out_buffer_;
};

// Clip rows cut: top 150 x 1 / 100 = 1, bottom 150 x 3 / 100 = 4 (raised by
// 0.9 they would be 2 and 5). Output line u takes page line
// trunc(u x 100 / 150 + 0.9): u = 1, 2, 3 take lines 1, 2, 2.
TEST_F(RoundedFetchTest, PageLinesRaisedAndClipRowsCut) {
  ASSERT_EQ(Init(), 0u) << front.message();
  ASSERT_EQ(front.StartPage(nullptr), 0u);
  const HT_DO_PARAM band = Band();

  ASSERT_EQ(front.FetchBandLinesRounded(&band, 2), 0u);
  EXPECT_EQ(front.vpos(), 1) << "moved to the clip top";
  EXPECT_EQ(front.held_lines(), 2);
  const BandCall& pair = Flush();
  EXPECT_EQ(pair.v_position, 1);
  EXPECT_EQ(pair.v_size, 2);
  // Colour line i of plane p at entry 3 i + p.
  EXPECT_EQ(pair.input[0][3 * 7], Sample(1, 7, 0));
  EXPECT_EQ(pair.input[5][3 * 7], Sample(2, 7, 2)) << "channel 2 of line 1";

  ASSERT_EQ(front.FetchBandLinesRounded(&band, 2), 0u);
  EXPECT_EQ(front.held_lines(), 1) << "line 4 is the clip bottom";
  const BandCall& last = Flush();
  EXPECT_EQ(last.v_position, 3);
  EXPECT_EQ(last.v_size, 1);
  EXPECT_EQ(last.input[0][0], Sample(2, 0, 0));

  ASSERT_EQ(front.FetchBandLinesRounded(&band, 2), 0u);
  EXPECT_EQ(front.held_lines(), 0);
  EXPECT_EQ(front.FetchBandLinesRounded(nullptr, 2), 0x0A000000u);
}

TEST_F(RoundedFetchTest, InkPlanesAreNotDutyLimited) {
  // Four ink planes at 255 with a duty limit of 100 %: the halftone path
  // limits them, the rounded fetch takes them as they are.
  page.images[0].data_type = 3;
  page.images[0].channels = {200, 201, 202, 203};
  page.images[0].bytes_for_next_pixel = 4;
  params.SetInts(1628, {100});
  std::fill_n(Engines().ruk.gamma_ends_a, 4, 100);
  std::fill_n(Engines().ruk.gamma_ends_b, 4, 100);
  Engines().ruk.input_copy_bytes = 4;
  ASSERT_EQ(Init(), 0u) << front.message();
  ASSERT_EQ(front.StartPage(nullptr), 0u);
  std::vector<uint8_t> inks(400 * 4, 255);
  HT_DO_PARAM band = Band();
  for (int32_t k = 0; k < 4; ++k) band.inputData[k] = inks.data() + k;
  band.inputChNum = 4;
  band.bpl = 400;

  ASSERT_EQ(front.FetchBandLinesRounded(&band, 2), 0u);
  EXPECT_EQ(Flush().input[0].at(0), 255);

  out_buffer_.assign(25 * 2 * 4, 0);
  HT_DO_OUTPUT out{};
  out.outputData = out_buffer_.data();
  out.bufferHeight = 2;
  ASSERT_EQ(front.Halftone(&band, &out, false), 0u);
  EXPECT_LT(Engines().ruk.band_calls.back().input[0].at(0), 255) << "the halftone path limits";
}

// Three channels in pixels of four bytes (a pad byte after each pixel): the
// channels go in one pass and the pad byte of the host's pixels is never
// taken. The scripted engine keeps 398 bytes from each channel pointer: the
// pointers of channels 1 and 2 start one and two bytes into the line, whose
// buffer ends 400 bytes after channel 0's.
TEST_F(RoundedFetchTest, PaddedPixelsTakeTheirThreeChannels) {
  page.images[0].bytes_for_next_pixel = 4;
  Engines().ruk.input_copy_bytes = 398;
  ASSERT_EQ(Init(), 0u) << front.message();
  ASSERT_EQ(front.StartPage(nullptr), 0u);
  std::vector<uint8_t> padded(400 * 4, 0xEE);
  for (int32_t l = 0; l < 4; ++l) {
    for (int32_t x = 0; x < 100; ++x) {
      for (int32_t k = 0; k < 3; ++k) padded[400 * l + 4 * x + k] = Sample(l, x, k);
    }
  }
  HT_DO_PARAM band = Band();
  for (int32_t k = 0; k < 3; ++k) band.inputData[k] = padded.data() + k;
  band.bpl = 400;

  ASSERT_EQ(front.FetchBandLinesRounded(&band, 2), 0u);
  const BandCall& pair = Flush();
  ASSERT_EQ(pair.input[0].size(), 398u);
  for (const int32_t x : {0, 7, 98}) {
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(pair.input[0][4 * x + k], Sample(1, x, k)) << x << " " << k;
    EXPECT_NE(pair.input[0][4 * x + 3], 0xEE) << "pad byte of column " << x;
  }
  EXPECT_EQ(pair.input[3][4 * 7 + 1], Sample(2, 7, 1)) << "channel 1 of line 1";
}

}  // namespace
}  // namespace vorn::ht
