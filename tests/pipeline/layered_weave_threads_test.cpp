// Layered weave output (parameter 1645): the weave stage splits each band's
// planes into phase planes with the line mapper and two weave instances of
// the stand-in weave them on the stage's worker threads.
#include <gtest/gtest.h>

#include "tests/pipeline/weave_env.h"

namespace {

using vorn::core::COutputStageTravex;
using vorn_test::BandByte;
using vorn_test::HandBand;
using vorn_test::IntParam;
using vorn_test::Put32;
using vorn_test::WeaveEnv;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kInks = 2;
constexpr int32_t kLineBytes = 4;  // 16 pixels: 8 at 360 dpi mapped to 720
const uint32_t kHtInks[kInks] = {1, 2};

// Instance `number`'s raster block of mapped rows [row0, row0 + rows):
// row r of plane 1 is source line 2r, of plane 2 line 2r + 1 (the 1 x 2
// cell); a source line at or past `lastLine` is blank.
Bytes PhaseBlock(uint8_t number, int32_t row0, int32_t rows, int32_t lastLine) {
  Bytes b = {'R', number};
  for (int32_t v : {row0, rows, kInks, kLineBytes}) Put32(&b, static_cast<uint32_t>(v));
  for (int32_t r = row0; r < row0 + rows; ++r) {
    const int32_t line = 2 * r + (number - 1);
    for (int32_t k = 0; k < kInks; ++k) {
      for (int32_t x = 0; x < kLineBytes; ++x) b.push_back(line < lastLine ? BandByte(0, 0, k, line, x) : 0);
    }
  }
  return b;
}

Bytes Both(int32_t row0, int32_t rows, int32_t lastLine) {
  Bytes out = PhaseBlock(1, row0, rows, lastLine);
  const Bytes second = PhaseBlock(2, row0, rows, lastLine);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

TEST(LayeredWeave, BandsAreMappedIntoPhasePlanes) {
  WeaveEnv env({IntParam(1566, 720), IntParam(1567, 1440), IntParam(2341, 0), IntParam(2342, 0)});
  env.OneImage(360, 8, 9);
  env.SetInt(vorn_test::kPBits, 2);
  env.SetInt(vorn_test::kPLayeredOutput, 2);
  env.SetInt(vorn_test::kPThreads, 2);
  env.tx.SetOption("feed_unit", 32);
  COutputStageTravex stage;
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK) << stage.message();
  ASSERT_EQ(stage.instanceCount(), 2);
  env.host.Clear();

  // Lines 0 to 4: rows 0 and 1; line 4 waits.
  HandBand first(1, 1, kInks, kLineBytes, 0, 5);
  ASSERT_EQ(stage.BandOut(&first.set, kInks, kHtInks, 0), VORN_OK) << stage.message();
  EXPECT_TRUE(stage.HasPendingOutput());
  // Lines 5 to 8: rows 2 (lines 4 and 5) and 3; line 8 waits.
  HandBand second(1, 1, kInks, kLineBytes, 5, 4);
  // The band's buffer holds its own lines only; line 4 comes from the
  // mapper's pending copy.
  ASSERT_EQ(stage.BandOut(&second.set, kInks, kHtInks, 0), VORN_OK);
  // The page end's flush: row 4 from line 8 and a blank line.
  ASSERT_EQ(stage.BandOut(nullptr, kInks, kHtInks, 1), VORN_OK);
  EXPECT_FALSE(stage.HasPendingOutput());
  EXPECT_EQ(env.Data(), (std::vector<Bytes>{Both(0, 2, 9), Both(2, 2, 9), Both(4, 1, 9)}));
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
  ASSERT_EQ(stage.EndJob(), VORN_OK);
  ASSERT_EQ(stage.Terminate(), VORN_OK);
}

// A layer count without a cell of that shape, or 1-bit planes, fail the band.
TEST(LayeredWeave, ShapesTheMapperLacksAreRefused) {
  const struct {
    int32_t layers;
    int32_t bits;
  } cases[] = {{3, 2}, {2, 1}};
  for (const auto& c : cases) {
    WeaveEnv env({IntParam(1566, 720), IntParam(1567, 1440), IntParam(2341, 0), IntParam(2342, 0)});
    env.OneImage(360, 8, 9);
    env.SetInt(vorn_test::kPBits, c.bits);
    env.SetInt(vorn_test::kPLayeredOutput, c.layers);
    env.tx.SetOption("feed_unit", 32);
    COutputStageTravex stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    ASSERT_EQ(env.StartPage(stage), VORN_OK);
    HandBand band(1, 1, kInks, kLineBytes, 0, 4);
    EXPECT_EQ(stage.BandOut(&band.set, kInks, kHtInks, 0), VORN_ERR_PARAM);
    EXPECT_STREQ(stage.message(), "Travex Execute fail\n");
  }
}

}  // namespace
