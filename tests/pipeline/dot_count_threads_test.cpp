// Dot counting with the band's line ranges shared among threads.
#include <gtest/gtest.h>

#include <algorithm>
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

// The band of the first test as runs of 5 lines (the last of 2), each
// counted on a thread of its own as a halftone worker counts the lines it
// made: the band's count then takes their sums, the counts of the whole
// band. A run whose planes leave the buffer fails the band's count with
// its message, and nothing of the band is counted. A count dropped (the
// band was not counted so) leaves the band to be counted whole.
TEST(DotCount, RunsCountedOnTheirThreadsGiveTheBandsCounts) {
  const uint32_t ht[2] = {kCyan, kMagenta};
  enum Case { kCounted, kRefused, kDropped };
  for (const Case c : {kCounted, kRefused, kDropped}) {
    SCOPED_TRACE(c);
    DotEnv env(2, {IntParam(289, 4)});
    COutputStage stage;
    ASSERT_NO_FATAL_FAILURE(StartPage(env, stage));
    DotBand band(std::vector<std::vector<uint8_t>>{{0xE4, 0x55}, {0x03, 0xFF}}, 3, 37);
    // The first band is counted whole, the second run by run.
    ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
    ASSERT_TRUE(stage.StartItemCount());
    std::vector<vorn::core::CBandOutputSet> runs;
    for (int32_t row = 0; row < 37; row += 5) {
      vorn::core::CBandOutputSet& run = runs.emplace_back(band.set);
      HT_DO_OUTPUT& r = run.layers[0].groupRecords[0];
      r.outputData += row * 3;
      r.outputLineNum = std::min(5, 37 - row);
      run.firstLine = row;
      run.lineCount = r.outputLineNum;
    }
    if (c == kRefused) runs[3].layers[0].groupBuffers[0].size = 3 * 5 * 3;
    std::vector<std::thread> workers;
    for (size_t i = 0; i < runs.size(); ++i) {
      workers.emplace_back([&, i] { stage.CountItem(runs[i], static_cast<int32_t>(i)); });
    }
    for (std::thread& w : workers) w.join();
    if (c == kDropped) stage.DropItemCount();
    if (c == kRefused) {
      EXPECT_EQ(stage.CountBand(&band.set, nullptr), VORN_ERR_INTERNAL);
      EXPECT_STREQ(stage.message(), "dotcount band of group 0 lies outside its buffer\n");
    } else {
      EXPECT_EQ(stage.CountBand(&band.set, nullptr), VORN_OK);
    }
    // Either way the next band is counted whole.
    ASSERT_EQ(stage.BandOut(&band.set, 2, ht, 0), VORN_OK);
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    const uint64_t bands = c == kRefused ? 2 : 3;
    EXPECT_EQ(env.Counts(), (std::vector<uint64_t>{bands * 111, bands * 111, bands * 222, bands * 444, 0,
                                                   bands * 444}));
  }
}

}  // namespace
