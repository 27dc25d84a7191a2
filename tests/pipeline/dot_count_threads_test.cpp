// Dot counting with the band's line ranges shared among threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/pipeline/dot_env.h"
#include "vorn_result.h"

namespace {

using vorn::core::COutputStage;
using vorn_test::DotBand;
using vorn_test::DotEnv;
using vorn_test::IntParam;
using vorn_test::kCyan;
using vorn_test::kMagenta;

TEST(DotCount, ThreadsShareTheLinesOfABand) {
  // Two heads of 2-bit dots, 37 lines of 3 bytes per plane: in ranges of 16
  // lines, six ranges. Head 0 holds 0xE4 (one dot of each level, ink 10)
  // and 0x55 (four level-1 dots, ink 20), head 1 0x03 (one level-3 dot)
  // and 0xFF (four level-3 dots): 111 bytes of each plane.
  for (const int32_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(threads);
    DotEnv env(2, {IntParam(289, threads)});
    COutputStage stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    ASSERT_EQ(env.StartPage(stage), VORN_OK);
    DotBand band(std::vector<std::vector<uint8_t>>{{0xE4, 0x55}, {0x03, 0xFF}}, 3, 37);
    const uint32_t ht[2] = {kCyan, kMagenta};
    ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
    ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{2 * 111, 2 * 111, 2 * 222, 2 * 444, 0, 2 * 444}));
  }
}

}  // namespace
