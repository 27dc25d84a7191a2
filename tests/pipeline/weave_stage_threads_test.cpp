// Parallel weave instances of the weave output stage on the weave stand-in:
// output in instance order, chunking by the feed unit with the feed
// commands, and failures of one instance reaching the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/pipeline/weave_env.h"

namespace {

using vorn::core::COutputStageTravex;
using vorn_test::FeedCommand;
using vorn_test::HandBand;
using vorn_test::Join;
using vorn_test::RasterBlock;
using vorn_test::WeaveEnv;

constexpr int32_t kInks = 2;
constexpr int32_t kThreadLineBytes = 4;
const uint32_t kHtInks[kInks] = {1, 2};

// Chunk k of a band: every instance's raster block for its layer, instance
// 1 first.
std::vector<uint8_t> Chunk(int32_t instances, int32_t y0, int32_t lines) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < instances; ++i) {
    const auto b = RasterBlock(static_cast<uint8_t>(i + 1), i, kInks, kThreadLineBytes, y0, lines);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// A chunk of one feed unit (32 lines) from y0, and the feed after it.
std::vector<uint8_t> FedChunk(int32_t instances, int32_t y0) {
  return Join({Chunk(instances, y0, 32), FeedCommand(32)});
}

void StartParallelPage(WeaveEnv& env, COutputStageTravex& stage, int32_t instances, int32_t threads) {
  env.SetInt(vorn_test::kPLayers, instances);
  env.SetInt(vorn_test::kPThreads, threads);
  env.tx.SetOption("feed_unit", 32);
  ASSERT_EQ(env.Init(stage, 0), VORN_OK);
  ASSERT_EQ(env.StartJob(stage), VORN_OK);
  env.host.Clear();
  ASSERT_EQ(env.StartPage(stage), VORN_OK);
  ASSERT_EQ(stage.instanceCount(), instances);
  EXPECT_EQ(stage.feedUnit(), 32u);
}

TEST(WeaveParallel, InstancesDeliverInInstanceOrderWithFeeds) {
  // Parameter 289: 4 threads, 40 (runs 16), 0 (runs 1).
  const struct {
    int32_t instances;
    int32_t threads;
  } cases[] = {{3, 4}, {16, 40}, {16, 0}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instances << " instances, 289 = " << c.threads);
    WeaveEnv env;
    COutputStageTravex stage;
    StartParallelPage(env, stage, c.instances, c.threads);
    // Page start: every instance announces its page through the spool, in
    // order, numbered from 1.
    std::vector<std::vector<uint8_t>> expected;
    for (int32_t i = 0; i < c.instances; ++i) expected.push_back({'P', static_cast<uint8_t>(i + 1), 1, 0, 0, 0});
    expected.push_back({3});  // page-setup and page-start records
    expected.push_back({4});
    EXPECT_EQ(env.Data(), expected);

    // 100 lines from line 0: chunks of 32, 32, 32 and 4 lines; the first
    // three reach a unit boundary and are followed by a feed of 32.
    env.host.Clear();
    HandBand first(c.instances, 1, kInks, kThreadLineBytes, 0, 100);
    ASSERT_EQ(stage.BandOut(&first.set, kInks, kHtInks, 0), VORN_OK);
    // The next band from line 100: 4 + 32 lines cross a boundary, 4 + 8
    // do not.
    HandBand second(c.instances, 1, kInks, kThreadLineBytes, 100, 40);
    ASSERT_EQ(stage.BandOut(&second.set, kInks, kHtInks, 0), VORN_OK);
    expected = {
        FedChunk(c.instances, 0),   FedChunk(c.instances, 32),
        FedChunk(c.instances, 64),  Chunk(c.instances, 96, 4),
        FedChunk(c.instances, 100), Chunk(c.instances, 132, 8),
    };
    EXPECT_EQ(env.Data(), expected);

    env.host.Clear();
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    expected.clear();
    for (int32_t i = 0; i < c.instances; ++i) expected.push_back({'E', static_cast<uint8_t>(i + 1), 140, 0, 0, 0});
    for (uint8_t r : {6, 7, 8}) expected.push_back({r});
    EXPECT_EQ(env.Data(), expected);
    ASSERT_EQ(stage.EndJob(), VORN_OK);
    EXPECT_EQ(env.tx.LiveCount(), 0u);
    ASSERT_EQ(stage.Terminate(), VORN_OK);
  }
}

TEST(WeaveParallel, ABandOfMoreChunksThanOneRunDrawsArrivesChunkByChunk) {
  // 2088 lines from line 0: 65 chunks of 32 lines, each with its feed, and
  // one of 8; the workers draw them in runs of up to 64 chunks.
  constexpr int32_t kChunks = COutputStageTravex::kChunksPerRun + 1;
  constexpr int32_t kLinesInBand = kChunks * 32 + 8;
  WeaveEnv env;
  COutputStageTravex stage;
  StartParallelPage(env, stage, 3, 4);
  env.host.Clear();
  HandBand band(3, 1, kInks, kThreadLineBytes, 0, kLinesInBand);
  ASSERT_EQ(stage.BandOut(&band.set, kInks, kHtInks, 0), VORN_OK);
  std::vector<std::vector<uint8_t>> expected;
  for (int32_t k = 0; k < kChunks; ++k) expected.push_back(FedChunk(3, 32 * k));
  expected.push_back(Chunk(3, 32 * kChunks, 8));
  EXPECT_EQ(env.Data(), expected);
  EXPECT_EQ(env.tx.CallCount("TXIF_DoTravex"), 3u * (kChunks + 1));
  stage.Terminate();
}

TEST(WeaveParallel, ABandInPiecesOfWholeFeedUnitsGivesTheWholeBandsChunks) {
  // Three instances on four threads take a band in pieces of whole feed
  // units counted from the band's first line, drawn on the caller's thread
  // alone (the pool's threads halftone the band meanwhile): lines 100 to
  // 199 as pieces of 64 and 36 lines give the chunks of the whole band, 32
  // lines each from line 100, with their feeds.
  WeaveEnv env;
  COutputStageTravex stage;
  auto pool = std::make_shared<vorn::platform::WorkerPool>();
  stage.SetWorkerPool(pool);
  StartParallelPage(env, stage, 3, 4);
  ASSERT_TRUE(stage.TakesBandPieces());
  EXPECT_EQ(stage.BandPieceLines(), 32);
  env.host.Clear();
  HandBand head(3, 1, kInks, kThreadLineBytes, 100, 64);
  HandBand tail(3, 1, kInks, kThreadLineBytes, 164, 36);
  HandBand whole(3, 1, kInks, kThreadLineBytes, 100, 100);
  ASSERT_EQ(stage.BandPiece(head.set, true), VORN_OK) << stage.message();
  ASSERT_EQ(stage.BandPiece(tail.set, false), VORN_OK) << stage.message();
  ASSERT_EQ(stage.EndBandPieces(&whole.set, VORN_OK), VORN_OK);
  const std::vector<std::vector<uint8_t>> expected = {
      FedChunk(3, 100),
      FedChunk(3, 132),
      FedChunk(3, 164),
      Chunk(3, 196, 4),
  };
  EXPECT_EQ(env.Data(), expected);
  // The pieces started no thread of the pool.
  EXPECT_EQ(pool->threadCount(), 0);
  stage.Terminate();

  // Without a feed unit several instances cannot chunk a band: no pieces.
  WeaveEnv none;
  COutputStageTravex unchunked;
  none.SetInt(vorn_test::kPLayers, 3);
  none.tx.SetOption("feed_unit", 0);
  ASSERT_EQ(none.Init(unchunked, 0), VORN_OK);
  ASSERT_EQ(none.StartJob(unchunked), VORN_OK);
  ASSERT_EQ(none.StartPage(unchunked), VORN_OK);
  EXPECT_FALSE(unchunked.TakesBandPieces());
  EXPECT_EQ(unchunked.BandPieceLines(), 1);
  unchunked.Terminate();
}

TEST(WeaveParallel, FailureOfOneInstanceIsReturned) {
  // On one thread each instance draws the band's four chunks in turn: the
  // 6th draw call is the second instance's second chunk. Later chunks
  // still run and the failure stays the band's result. A kind code gains
  // the weave layer bits, a refused draw (1) becomes an internal weave
  // failure.
  for (const uint32_t fault : {1u, 0x09000000u}) {
    SCOPED_TRACE(fault);
    WeaveEnv env;
    COutputStageTravex stage;
    StartParallelPage(env, stage, 3, 1);
    env.host.Clear();
    env.tx.Fail("TXIF_DoTravex", 6, 1, fault);
    HandBand band(3, 1, kInks, kThreadLineBytes, 0, 100);
    const uint32_t expectedCode = fault == 1 ? 0x7F200001u : 0x09200000u;
    EXPECT_EQ(stage.BandOut(&band.set, kInks, kHtInks, 0), expectedCode);
    EXPECT_STREQ(stage.message(), "Travex Execute fail\n");
    // The failed chunk's output is dropped; the others arrive whole.
    const std::vector<std::vector<uint8_t>> expected = {
        FedChunk(3, 0),
        FedChunk(3, 64),
        Chunk(3, 96, 4),
    };
    EXPECT_EQ(env.Data(), expected);
    EXPECT_EQ(env.tx.CallCount("TXIF_DoTravex"), 12u);
    stage.Terminate();
  }
}

TEST(WeaveParallel, PageEndFailureOfAnEarlyInstanceIsNotMasked) {
  WeaveEnv env;
  COutputStageTravex stage;
  StartParallelPage(env, stage, 3, 4);
  HandBand band(3, 1, kInks, kThreadLineBytes, 0, 10);
  ASSERT_EQ(stage.BandOut(&band.set, kInks, kHtInks, 0), VORN_OK);
  // Page ends run in instance order on the caller's thread: the first
  // instance refuses, the others succeed.
  env.tx.Fail("TXIF_DoTravex", 1, 1, 1);
  EXPECT_EQ(env.EndPage(stage), 0x7F200001u);
  EXPECT_EQ(env.tx.CallCount("TXIF_DoTravex"), 3u + 3u);
  stage.Terminate();
  EXPECT_EQ(env.tx.LiveCount(), 0u);
}

// Printer data and dot counting (1295 = 1) on a page of inks 1 and 2.
std::vector<vorn_test::FakeParam> CountingParams() {
  return {vorn_test::IntArrayParam(786, {1, 2}), vorn_test::IntArrayParam(1596, {1, 2}),
          vorn_test::IntArrayParam(1301, {})};
}
void CountDots(WeaveEnv& env) {
  env.SetInt(vorn_test::kPDotCount, 1);
  env.Page()->mode_inkset = env.Page()->inkset_all;
}

// The page's dot counts (parameter 1296) hold some, not all 0 on one
// thread (the first case) and the same on every thread count.
void ExpectSameCounts(WeaveEnv& env, int32_t threads, std::vector<uint64_t>* single) {
  int32_t bytes = 0;
  ASSERT_EQ(env.manager.GetValueCount(1296, &bytes, 0), VORN_OK);
  void* p = nullptr;
  std::vector<uint64_t> counts(static_cast<size_t>(std::max(bytes, 0)) / 8);
  ASSERT_FALSE(counts.empty());
  ASSERT_EQ(env.manager.GetValuePtr(1296, &p, 0), VORN_OK);
  std::memcpy(counts.data(), p, counts.size() * 8);
  if (threads == 1) {
    EXPECT_NE(counts, std::vector<uint64_t>(counts.size(), 0));
    *single = counts;
  }
  EXPECT_EQ(counts, *single);
}

// One instance with dot counting on: the band is woven on the caller's
// thread while the count's threads count its dots. The raster block and the
// page's counts are the same for every thread count.
TEST(WeaveParallel, ABandWovenBesideItsDotCountKeepsBlockAndCounts) {
  std::vector<uint64_t> single;
  for (const int32_t threads : {1, 4, 16}) {
    SCOPED_TRACE(threads);
    WeaveEnv env(CountingParams());
    CountDots(env);
    env.SetInt(vorn_test::kPThreads, threads);
    COutputStageTravex stage;
    ASSERT_EQ(env.Init(stage, 0), VORN_OK);
    ASSERT_TRUE(stage.IsDotCountOn());
    ASSERT_EQ(env.StartJob(stage), VORN_OK);
    ASSERT_EQ(env.StartPage(stage), VORN_OK) << stage.message();
    env.host.Clear();
    HandBand band(1, 1, kInks, kThreadLineBytes, 0, 100);
    ASSERT_EQ(stage.BandOut(&band.set, kInks, kHtInks, 0), VORN_OK) << stage.message();
    EXPECT_EQ(env.Data(), (std::vector<std::vector<uint8_t>>{RasterBlock(0, 0, kInks, kThreadLineBytes, 0, 100)}));
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectSameCounts(env, threads, &single));
    stage.Terminate();
  }
}

// Several instances with dot counting on: the instances weave on the
// stage's worker pool after the count (the count and the weave share the
// pool, so the weave cannot run inside the count's run). The chunks and the
// page's counts (of layer entry 0) are the same for every thread count.
TEST(WeaveParallel, SeveralInstancesWeaveAfterTheirBandsDotCount) {
  std::vector<uint64_t> single;
  for (const int32_t threads : {1, 4, 16}) {
    SCOPED_TRACE(threads);
    WeaveEnv env(CountingParams());
    CountDots(env);
    COutputStageTravex stage;
    ASSERT_NO_FATAL_FAILURE(StartParallelPage(env, stage, 2, threads));
    ASSERT_TRUE(stage.IsDotCountOn());
    env.host.Clear();
    HandBand band(2, 1, kInks, kThreadLineBytes, 0, 100);
    ASSERT_EQ(stage.BandOut(&band.set, kInks, kHtInks, 0), VORN_OK) << stage.message();
    const std::vector<std::vector<uint8_t>> expected = {
        FedChunk(2, 0),
        FedChunk(2, 32),
        FedChunk(2, 64),
        Chunk(2, 96, 4),
    };
    EXPECT_EQ(env.Data(), expected);
    ASSERT_EQ(env.EndPage(stage), VORN_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectSameCounts(env, threads, &single));
    stage.Terminate();
  }
}

}  // namespace
