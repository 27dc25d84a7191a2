// Dot counting with the band's line ranges shared among threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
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

// The stage initialised, its job and page started.
void StartPage(DotEnv& env, COutputStage& stage) {
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
}

TEST(DotCount, ThreadsShareTheLinesOfABand) {
  // Two heads of 2-bit dots, 37 lines of 3 bytes per plane: in ranges of 16
  // lines, six ranges. Head 0 holds 0xE4 (one dot of each level, ink 10)
  // and 0x55 (four level-1 dots, ink 20), head 1 0x03 (one level-3 dot)
  // and 0xFF (four level-3 dots): 111 bytes of each plane.
  for (const int32_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(threads);
    DotEnv env(2, {IntParam(289, threads)});
    COutputStage stage;
    ASSERT_NO_FATAL_FAILURE(StartPage(env, stage));
    DotBand band(std::vector<std::vector<uint8_t>>{{0xE4, 0x55}, {0x03, 0xFF}}, 3, 37);
    const uint32_t ht[2] = {kCyan, kMagenta};
    ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
    ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{2 * 111, 2 * 111, 2 * 222, 2 * 444, 0, 2 * 444}));
  }
}

TEST(DotCount, WorkBesideTheCountRunsOnceOnTheCallersThread) {
  // The band of the test above, counted with work beside it (the weave of
  // the band in the weave stage): the work runs once, on the caller's
  // thread, the counts are those of the count alone, and the work's result
  // is kept for the caller.
  for (const int32_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(threads);
    DotEnv env(2, {IntParam(289, threads)});
    COutputStage stage;
    ASSERT_NO_FATAL_FAILURE(StartPage(env, stage));
    DotBand band(std::vector<std::vector<uint8_t>>{{0xE4, 0x55}, {0x03, 0xFF}}, 3, 37);
    int runs = 0;
    std::thread::id where;
    COutputStage::BesideWork beside;
    beside.work = [&]() -> uint32_t {
      ++runs;
      where = std::this_thread::get_id();
      return VORN_ERR_SPOOL;
    };
    ASSERT_EQ(stage.CountBand(&band.set, &beside), VORN_OK);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(beside.result, VORN_ERR_SPOOL);
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{111, 111, 222, 444, 0, 444}));
  }
}

TEST(DotCount, ARefusedCountLeavesTheWorkBesideItNotRun) {
  DotEnv env(1, {IntParam(289, 4)});
  COutputStage stage;
  ASSERT_NO_FATAL_FAILURE(StartPage(env, stage));
  DotBand band({0xFF, 0x01}, 2, 40);
  band.set.layers[0].groupBuffers[0].size -= 1;
  COutputStage::BesideWork beside;
  beside.work = [] { return uint32_t{VORN_OK}; };
  EXPECT_EQ(stage.CountBand(&band.set, &beside), VORN_ERR_INTERNAL);
  EXPECT_FALSE(beside.ran);
  ASSERT_EQ(env.EndPage(stage), VORN_OK);
}

}  // namespace
