// The spool through a recording host: direct calls and the ring with its
// callback thread, wrapping records, ring allocation with fallback, tags,
// markers and page ends, and failures.
#include "core/pipeline/spool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/recording_host.h"
#include "vorn_result.h"

namespace {

using vorn::core::CSpool;
using vorn::core::SpoolRingAllocator;
using vorn_test::Block;
using vorn_test::RecordingHost;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMB = size_t{1} << 20;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

uint32_t Send(CSpool& s, const Bytes& b) { return s.SendHostData(b.data(), static_cast<uint32_t>(b.size())); }

// Releases a held host after a while, from another thread.
std::thread ReleaseLater(RecordingHost& host) {
  return std::thread([&host] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.Release();
  });
}

// Spool types 0 and 1, with and without a ring: the same blocks in the same
// order; type 1 with the tag current when each block was written, type 0
// through the three-argument callback.
TEST(SpoolThreads, BlocksAndTagsInOrder) {
  for (int32_t type : {0, 1}) {
    for (int32_t ringMB : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " ring " << ringMB);
      RecordingHost host;
      CSpool spool(type, host.Func(type), &host);
      int32_t mb = ringMB;
      ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
      EXPECT_EQ(spool.ThreadRunning(), ringMB != 0);

      const Bytes a{1, 2, 3}, b{4}, c = Pattern(5000, 9), d{0xAA, 0xBB};
      spool.SpoolSetTag(100);
      ASSERT_EQ(Send(spool, a), 1u);
      ASSERT_EQ(spool.SpoolPutMarker(), 1u);
      ASSERT_EQ(Send(spool, b), 1u);
      spool.SpoolSetTag(220);
      ASSERT_EQ(Send(spool, c), 1u);
      if (ringMB != 0) {
        ASSERT_EQ(Send(spool, Bytes{}), 1u);  // size 0: nothing reaches the host
      }
      spool.SpoolSetTag(221);
      ASSERT_EQ(Send(spool, d), 1u);
      ASSERT_EQ(spool.SpoolWaitEmpty(), 1u);

      const uint32_t t100 = type == 1 ? 100 : 0, t220 = type == 1 ? 220 : 0, t221 = type == 1 ? 221 : 0;
      const std::vector<Block> expect{{a, t100}, {b, t100}, {c, t220}, {d, t221}};
      EXPECT_EQ(host.Blocks(), expect);
      for (const auto& call : host.Calls()) {
        EXPECT_EQ(call.thread != std::this_thread::get_id(), ringMB != 0);
      }
      EXPECT_EQ(spool.StopSpoolThread(), VORN_OK);
      EXPECT_FALSE(spool.ThreadRunning());
      // Direct again after the stop.
      ASSERT_EQ(Send(spool, a), 1u);
      EXPECT_EQ(host.Calls().back().thread, std::this_thread::get_id());
    }
  }
}

// A tag change waits for the blocks queued under the old tag.
TEST(SpoolThreads, TagChangeWaitsForQueuedBlocks) {
  RecordingHost host;
  CSpool spool(1, host.Func(1), &host);
  int32_t mb = 1;
  ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
  spool.SpoolSetTag(100);
  host.Hold();
  for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(Send(spool, Bytes{i}), 1u);
  ASSERT_TRUE(host.WaitForCalls(1));  // the thread is inside the first call
  std::thread releaser = ReleaseLater(host);
  EXPECT_EQ(spool.SpoolSetTag(220), 1u);
  ASSERT_EQ(Send(spool, Bytes{9}), 1u);
  releaser.join();
  ASSERT_EQ(spool.SpoolWaitEmpty(), 1u);
  const std::vector<Block> expect{{{0}, 100}, {{1}, 100}, {{2}, 100}, {{9}, 220}};
  EXPECT_EQ(host.Blocks(), expect);
}

// Records that meet the end of a 1 MB ring: a length word split across the
// end, and data split across it (two calls).
TEST(SpoolThreads, RecordsWrapAtTheRingEnd) {
  RecordingHost host;
  CSpool spool(1, host.Func(1), &host);
  int32_t mb = 1;
  ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
  ASSERT_EQ(spool.RingSize(), kMB);
  spool.SpoolSetTag(221);
  // Write positions: A takes 4 + (1 MB - 6) bytes and leaves 2 before the
  // end, so B's length word wraps after 2 bytes and its data start at 2.
  const Bytes a = Pattern(kMB - 6, 1), b = Pattern(10, 2);
  // D then ends 10 bytes before the end: E's length word fits, its first 6
  // data bytes lie at the end and the other 14 at the start.
  const Bytes d = Pattern(kMB - 26, 3), e = Pattern(20, 4);
  for (const Bytes* x : {&a, &b, &d, &e}) ASSERT_EQ(Send(spool, *x), 1u);
  ASSERT_EQ(spool.SpoolWaitEmpty(), 1u);

  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].bytes, a);
  EXPECT_EQ(calls[1].bytes, b);  // complete, in one call
  EXPECT_EQ(calls[2].bytes, d);
  EXPECT_EQ(calls[3].bytes, Bytes(e.begin(), e.begin() + 6));
  EXPECT_EQ(calls[4].bytes, Bytes(e.begin() + 6, e.end()));
  for (const auto& c : calls) EXPECT_EQ(c.tag, 221u);
}

// Ring memory through an allocator that fails above a limit.
struct LimitedMemory {
  size_t limit;
  std::vector<size_t> asked;
  static void* Allocate(size_t bytes, void* self) {
    auto* m = static_cast<LimitedMemory*>(self);
    m->asked.push_back(bytes / kMB);
    return bytes > m->limit ? nullptr : std::malloc(bytes);
  }
  static void Release(void* block, void*) { std::free(block); }
  SpoolRingAllocator allocator() { return {&Allocate, &Release, this}; }
};

TEST(SpoolThreads, RingFallsBackToSmallerSizes) {
  const struct {
    int32_t param;
    size_t limitMB;
    std::vector<size_t> asked;
    uint32_t result;
    int32_t paramAfter;
  } cases[] = {
      {120, 80, {120, 70}, VORN_OK, 70},
      {30, 0, {30}, VORN_ERR_MEMORY, 0},
      {5000, 80, {}, VORN_OK, 45},  // taken as 4095, then down in steps of 50
      {-3, 80, {}, VORN_ERR_MEMORY, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    RecordingHost host;
    LimitedMemory mem{c.limitMB * kMB, {}};
    CSpool spool(0, host.Func(0), &host);
    spool.SetRingAllocator(mem.allocator());
    int32_t param = c.param;
    EXPECT_EQ(spool.StartSpoolThread(&param), c.result);
    EXPECT_EQ(param, c.paramAfter);
    if (!c.asked.empty()) {
      EXPECT_EQ(mem.asked, c.asked);
    }
    if (c.param == 5000) {
      ASSERT_FALSE(mem.asked.empty());
      EXPECT_EQ(mem.asked.front(), 4095u);
    }
    EXPECT_EQ(spool.RingSize(), static_cast<size_t>(c.paramAfter) * kMB);
    EXPECT_EQ(spool.ThreadRunning(), c.result == VORN_OK);
    // Without a ring the host is called directly.
    ASSERT_EQ(Send(spool, Bytes{7}), 1u);
    ASSERT_EQ(spool.SpoolWaitEmpty(), 1u);
    EXPECT_EQ(host.Blocks(), (std::vector<Block>{{{7}, 0}}));
  }
}

// Data written after a marker arrive even when the spool thread meets the
// marker while a page end is being waited for, and the next page's data
// after its marker arrive too.
TEST(SpoolThreads, DataAfterAMarkerSurviveThePageEnd) {
  RecordingHost host;
  CSpool spool(1, host.Func(1), &host);
  int32_t mb = 1;
  ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
  spool.SpoolSetTag(221);
  host.Hold();
  ASSERT_EQ(Send(spool, Bytes{1}), 1u);
  ASSERT_EQ(spool.SpoolPutMarker(), 1u);
  ASSERT_EQ(Send(spool, Bytes{2}), 1u);  // the page's last passes
  ASSERT_TRUE(host.WaitForCalls(1));
  std::thread releaser = ReleaseLater(host);
  EXPECT_EQ(spool.SpoolWaitPageEnd(), 1u);  // the thread reaches the marker meanwhile
  releaser.join();
  ASSERT_EQ(spool.SpoolPutMarker(), 1u);
  ASSERT_EQ(Send(spool, Bytes{3}), 1u);  // next page
  ASSERT_EQ(spool.SpoolWaitEmpty(), 1u);
  const std::vector<Block> expect{{{1}, 221}, {{2}, 221}, {{3}, 221}};
  EXPECT_EQ(host.Blocks(), expect);
}

// A refused block leaves the spool failed, with or without a ring, until
// the failure is acknowledged: nothing more reaches the host meanwhile.
TEST(SpoolThreads, HostFailureStaysUntilAcknowledged) {
  for (int32_t ringMB : {0, 1}) {
    SCOPED_TRACE(ringMB);
    RecordingHost host;
    CSpool spool(0, host.Func(0), &host);
    int32_t mb = ringMB;
    ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
    host.RefuseFrom(2);
    Send(spool, Bytes{1});
    Send(spool, Bytes{2});
    EXPECT_EQ(spool.SpoolWaitEmpty(), 0u);
    EXPECT_TRUE(spool.FailurePending());
    // Still failed: every write, marker, tag change and wait says so.
    EXPECT_EQ(Send(spool, Bytes{3}), 0u);
    EXPECT_EQ(spool.SpoolPutMarker(), 0u);
    EXPECT_EQ(spool.SpoolSetTag(220), 0u);
    EXPECT_EQ(spool.SpoolWaitEmpty(), 0u);
    EXPECT_EQ(spool.SpoolWaitPageEnd(), 0u);
    EXPECT_EQ(host.CallCount(), 2u);
    host.RefuseFrom(0);
    spool.AcknowledgeFailure();
    ASSERT_EQ(Send(spool, Bytes{4}), 1u);
    ASSERT_EQ(spool.SpoolWaitEmpty(), 1u);
    EXPECT_EQ(host.Blocks(), (std::vector<Block>{{{1}, 0}, {{4}, 0}}));
  }
}

// The ring drops what is queued behind a refused block.
TEST(SpoolThreads, RefusedBlockDropsTheQueue) {
  RecordingHost host;
  CSpool spool(0, host.Func(0), &host);
  int32_t mb = 1;
  ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
  host.RefuseFrom(1);
  host.Hold();
  ASSERT_EQ(Send(spool, Bytes{1}), 1u);
  ASSERT_EQ(Send(spool, Bytes{2}), 1u);
  ASSERT_EQ(Send(spool, Bytes{3}), 1u);
  ASSERT_TRUE(host.WaitForCalls(1));
  host.Release();
  EXPECT_EQ(spool.SpoolWaitEmpty(), 0u);
  EXPECT_EQ(host.CallCount(), 1u);
  EXPECT_EQ(spool.StopSpoolThread(), VORN_ERR_SPOOL);
}

// A block that cannot fit the ring is refused at once; one that fills it
// exactly goes.
TEST(SpoolThreads, BlockLargerThanTheRingIsRefused) {
  RecordingHost host;
  CSpool spool(0, host.Func(0), &host);
  int32_t mb = 1;
  ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
  const Bytes fits = Pattern(kMB - 4, 5), tooLarge = Pattern(kMB - 3, 6);
  ASSERT_EQ(Send(spool, fits), 1u);
  ASSERT_EQ(spool.SpoolWaitEmpty(), 1u);
  EXPECT_EQ(Send(spool, tooLarge), 0u);
  EXPECT_TRUE(spool.FailurePending());
  EXPECT_EQ(spool.SpoolWaitEmpty(), 0u);
  spool.AcknowledgeFailure();
  EXPECT_EQ(spool.StopSpoolThread(), VORN_OK);
  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, fits);
}

// Types 2 and 3 have no ring and no printer data; their band callbacks go
// straight to the host.
TEST(SpoolThreads, PlaneTypesStayDirect) {
  for (int32_t type : {2, 3}) {
    RecordingHost host;
    CSpool spool(type, host.Func(type), &host);
    int32_t mb = 10;
    EXPECT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
    EXPECT_FALSE(spool.ThreadRunning());
    EXPECT_EQ(mb, 10);
    EXPECT_EQ(spool.SpoolPutMarker(), 1u);
    EXPECT_EQ(spool.SpoolWaitEmpty(), 1u);
    EXPECT_EQ(spool.SpoolSetTag(100), 1u);
    uint8_t plane[4] = {};
    uint8_t* planes[1] = {plane};
    const uint32_t order[1] = {1};
    const VORN_RECT rect{0, 0, 4, 1};
    const auto call = [&](const VORN_RECT* r) {
      return type == 3 ? spool.CallHalftoneCallback(planes, 1, order, r, 2, 4, 0)
                       : spool.CallInkAmountCallback(planes, 1, order, r, 8, 4, 0);
    };
    EXPECT_EQ(call(nullptr), 0u);
    EXPECT_EQ(call(&rect), 1u);
    EXPECT_EQ(host.PlaneCalls(), 1u);
    // The other type's callback is not there.
    EXPECT_EQ(type == 3 ? spool.CallInkAmountCallback(planes, 1, order, &rect, 8, 4, 0)
                        : spool.CallHalftoneCallback(planes, 1, order, &rect, 2, 4, 0),
              0u);
  }
}

// A spool destroyed with queued data delivers it first.
TEST(SpoolThreads, DestructionDrainsTheRing) {
  RecordingHost host;
  {
    CSpool spool(0, host.Func(0), &host);
    int32_t mb = 1;
    ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
    for (uint8_t i = 0; i < 50; ++i) ASSERT_EQ(Send(spool, Pattern(1000, i)), 1u);
    // A second start stops the first thread after it has drained.
    ASSERT_EQ(spool.StartSpoolThread(&mb), VORN_OK);
    ASSERT_EQ(Send(spool, Bytes{0xEE}), 1u);
  }
  const auto blocks = host.Blocks();
  ASSERT_EQ(blocks.size(), 51u);
  for (uint8_t i = 0; i < 50; ++i) EXPECT_EQ(blocks[i].bytes, Pattern(1000, i));
  EXPECT_EQ(blocks[50].bytes, Bytes{0xEE});
}

}  // namespace
