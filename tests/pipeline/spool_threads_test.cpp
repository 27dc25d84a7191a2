// The spool through a recording host: direct calls and the ring with its
// callback thread, wrapping records, ring allocation with fallback, tags,
// markers and page ends, and failures.
#include "core/pipeline/spool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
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

// A spool over a recording host. The host outlives the spool, so that what
// the spool delivers while it is destroyed is still recorded.
class SpoolThreads : public testing::Test {
 protected:
  // Makes the spool of the given type and starts it with the ring size
  // parameter mb (megabytes, 0 for no ring); ringParam is the parameter as
  // the start leaves it.
  uint32_t Start(int32_t type, int32_t mb) {
    spool.emplace(type, host.Func(type), &host);
    ringParam = mb;
    return spool->StartSpoolThread(&ringParam);
  }

  RecordingHost host;
  int32_t ringParam = 0;
  std::optional<CSpool> spool;
};

template <class Param>
class SpoolWith : public SpoolThreads, public testing::WithParamInterface<Param> {};

// Spool types 0 and 1, with and without a ring: the same blocks in the same
// order; type 1 with the tag current when each block was written, type 0
// through the three-argument callback.
struct TypeAndRing {
  int32_t type;
  int32_t ringMB;
};
void PrintTo(const TypeAndRing& c, std::ostream* os) { *os << "type " << c.type << " ring " << c.ringMB; }
using SpoolOrder = SpoolWith<TypeAndRing>;

TEST_P(SpoolOrder, BlocksAndTagsInOrder) {
  const auto [type, ringMB] = GetParam();
  ASSERT_EQ(Start(type, ringMB), VORN_OK);
  EXPECT_EQ(spool->ThreadRunning(), ringMB != 0);

  const Bytes a{1, 2, 3}, b{4}, c = Pattern(5000, 9), d{0xAA, 0xBB};
  spool->SpoolSetTag(100);
  ASSERT_EQ(Send(*spool, a), 1u);
  ASSERT_EQ(spool->SpoolPutMarker(), 1u);
  ASSERT_EQ(Send(*spool, b), 1u);
  spool->SpoolSetTag(220);
  ASSERT_EQ(Send(*spool, c), 1u);
  if (ringMB != 0) {
    ASSERT_EQ(Send(*spool, Bytes{}), 1u);  // size 0: nothing reaches the host
  }
  spool->SpoolSetTag(221);
  ASSERT_EQ(Send(*spool, d), 1u);
  ASSERT_EQ(spool->SpoolWaitEmpty(), 1u);

  const uint32_t t100 = type == 1 ? 100 : 0, t220 = type == 1 ? 220 : 0, t221 = type == 1 ? 221 : 0;
  const std::vector<Block> expect{{a, t100}, {b, t100}, {c, t220}, {d, t221}};
  EXPECT_EQ(host.Blocks(), expect);
  for (const auto& call : host.Calls()) {
    EXPECT_EQ(call.thread != std::this_thread::get_id(), ringMB != 0);
  }
  EXPECT_EQ(spool->StopSpoolThread(), VORN_OK);
  EXPECT_FALSE(spool->ThreadRunning());
  // Direct again after the stop.
  ASSERT_EQ(Send(*spool, a), 1u);
  EXPECT_EQ(host.Calls().back().thread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(TypesAndRings, SpoolOrder,
                         testing::Values(TypeAndRing{0, 0}, TypeAndRing{0, 1}, TypeAndRing{1, 0}, TypeAndRing{1, 1}),
                         [](const testing::TestParamInfo<TypeAndRing>& i) {
                           return "type" + std::to_string(i.param.type) + "_ring" + std::to_string(i.param.ringMB);
                         });

// One call of a scripted spool case: a tag change, a block of one byte, a
// marker, or the wait for the page end.
struct SpoolStep {
  enum Kind { kTag, kPut, kMarker, kWaitPageEnd } kind;
  uint32_t value = 0;  // the tag, or the block's byte
};

uint32_t Do(CSpool& s, const SpoolStep& step) {
  switch (step.kind) {
    case SpoolStep::kTag: return s.SpoolSetTag(step.value);
    case SpoolStep::kPut: return Send(s, Bytes{static_cast<uint8_t>(step.value)});
    case SpoolStep::kMarker: return s.SpoolPutMarker();
    case SpoolStep::kWaitPageEnd: return s.SpoolWaitPageEnd();
  }
  return 0;
}

// A call that has to wait for the spool thread, made while the host holds
// the thread inside its first call and released from another thread: what
// was queued before it and what is written after it all arrive, with the
// right tags.
struct HeldCase {
  const char* name;
  uint32_t tag;               // set before the host holds
  std::vector<SpoolStep> queued;   // written while the host holds
  SpoolStep waiting;               // returns once the host lets go
  std::vector<SpoolStep> after;
  std::vector<Block> expect;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }
using SpoolHeldHost = SpoolWith<HeldCase>;

TEST_P(SpoolHeldHost, QueuedAndLaterDataArrive) {
  const HeldCase& c = GetParam();
  ASSERT_EQ(Start(1, 1), VORN_OK);
  spool->SpoolSetTag(c.tag);
  host.Hold();
  for (const SpoolStep& s : c.queued) ASSERT_EQ(Do(*spool, s), 1u);
  ASSERT_TRUE(host.WaitForCalls(1));  // the thread is inside the first call
  std::thread releaser = ReleaseLater(host);
  EXPECT_EQ(Do(*spool, c.waiting), 1u);
  releaser.join();
  for (const SpoolStep& s : c.after) ASSERT_EQ(Do(*spool, s), 1u);
  ASSERT_EQ(spool->SpoolWaitEmpty(), 1u);
  EXPECT_EQ(host.Blocks(), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoolHeldHost,
    testing::Values(
        // A tag change waits for the blocks queued under the old tag.
        HeldCase{"TagChangeWaitsForQueuedBlocks",
                 100,
                 {{SpoolStep::kPut, 0}, {SpoolStep::kPut, 1}, {SpoolStep::kPut, 2}},
                 {SpoolStep::kTag, 220},
                 {{SpoolStep::kPut, 9}},
                 {{{0}, 100}, {{1}, 100}, {{2}, 100}, {{9}, 220}}},
        // Data written after a marker arrive even when the spool thread
        // meets the marker while a page end is being waited for, and the
        // next page's data after its marker arrive too.
        HeldCase{"DataAfterAMarkerSurviveThePageEnd",
                 221,
                 {{SpoolStep::kPut, 1}, {SpoolStep::kMarker}, {SpoolStep::kPut, 2}},  // the page's last passes
                 {SpoolStep::kWaitPageEnd},                                  // the thread reaches the marker meanwhile
                 {{SpoolStep::kMarker}, {SpoolStep::kPut, 3}},                    // next page
                 {{{1}, 221}, {{2}, 221}, {{3}, 221}}}),
    [](const testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

// Records that meet the end of a 1 MB ring: a length word split across the
// end, and data split across it (two calls).
TEST_F(SpoolThreads, RecordsWrapAtTheRingEnd) {
  ASSERT_EQ(Start(1, 1), VORN_OK);
  ASSERT_EQ(spool->RingSize(), kMB);
  spool->SpoolSetTag(221);
  // Write positions: A takes 4 + (1 MB - 6) bytes and leaves 2 before the
  // end, so B's length word wraps after 2 bytes and its data start at 2.
  const Bytes a = Pattern(kMB - 6, 1), b = Pattern(10, 2);
  // D then ends 10 bytes before the end: E's length word fits, its first 6
  // data bytes lie at the end and the other 14 at the start.
  const Bytes d = Pattern(kMB - 26, 3), e = Pattern(20, 4);
  for (const Bytes* x : {&a, &b, &d, &e}) ASSERT_EQ(Send(*spool, *x), 1u);
  ASSERT_EQ(spool->SpoolWaitEmpty(), 1u);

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

TEST(SpoolRing, FallsBackToSmallerSizes) {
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

// A refused block leaves the spool failed, with or without a ring, until
// the failure is acknowledged: nothing more reaches the host meanwhile.
using SpoolFailure = SpoolWith<int32_t>;

TEST_P(SpoolFailure, HostFailureStaysUntilAcknowledged) {
  ASSERT_EQ(Start(0, GetParam()), VORN_OK);
  host.RefuseFrom(2);
  Send(*spool, Bytes{1});
  Send(*spool, Bytes{2});
  EXPECT_EQ(spool->SpoolWaitEmpty(), 0u);
  EXPECT_TRUE(spool->FailurePending());
  // Still failed: every write, marker, tag change and wait says so.
  EXPECT_EQ(Send(*spool, Bytes{3}), 0u);
  EXPECT_EQ(spool->SpoolPutMarker(), 0u);
  EXPECT_EQ(spool->SpoolSetTag(220), 0u);
  EXPECT_EQ(spool->SpoolWaitEmpty(), 0u);
  EXPECT_EQ(spool->SpoolWaitPageEnd(), 0u);
  EXPECT_EQ(host.CallCount(), 2u);
  host.RefuseFrom(0);
  spool->AcknowledgeFailure();
  ASSERT_EQ(Send(*spool, Bytes{4}), 1u);
  ASSERT_EQ(spool->SpoolWaitEmpty(), 1u);
  EXPECT_EQ(host.Blocks(), (std::vector<Block>{{{1}, 0}, {{4}, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Rings, SpoolFailure, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& i) { return "ring" + std::to_string(i.param); });

// The ring drops what is queued behind a refused block.
TEST_F(SpoolThreads, RefusedBlockDropsTheQueue) {
  ASSERT_EQ(Start(0, 1), VORN_OK);
  host.RefuseFrom(1);
  host.Hold();
  ASSERT_EQ(Send(*spool, Bytes{1}), 1u);
  ASSERT_EQ(Send(*spool, Bytes{2}), 1u);
  ASSERT_EQ(Send(*spool, Bytes{3}), 1u);
  ASSERT_TRUE(host.WaitForCalls(1));
  host.Release();
  EXPECT_EQ(spool->SpoolWaitEmpty(), 0u);
  EXPECT_EQ(host.CallCount(), 1u);
  EXPECT_EQ(spool->StopSpoolThread(), VORN_ERR_SPOOL);
}

// A block that cannot fit the ring is refused at once; one that fills it
// exactly goes.
TEST_F(SpoolThreads, BlockLargerThanTheRingIsRefused) {
  ASSERT_EQ(Start(0, 1), VORN_OK);
  const Bytes fits = Pattern(kMB - 4, 5), tooLarge = Pattern(kMB - 3, 6);
  ASSERT_EQ(Send(*spool, fits), 1u);
  ASSERT_EQ(spool->SpoolWaitEmpty(), 1u);
  EXPECT_EQ(Send(*spool, tooLarge), 0u);
  EXPECT_TRUE(spool->FailurePending());
  EXPECT_EQ(spool->SpoolWaitEmpty(), 0u);
  spool->AcknowledgeFailure();
  EXPECT_EQ(spool->StopSpoolThread(), VORN_OK);
  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, fits);
}

// Types 2 and 3 have no ring and no printer data; their band callbacks go
// straight to the host.
using SpoolPlanes = SpoolWith<int32_t>;

TEST_P(SpoolPlanes, PlaneTypesStayDirect) {
  const int32_t type = GetParam();
  EXPECT_EQ(Start(type, 10), VORN_OK);
  EXPECT_FALSE(spool->ThreadRunning());
  EXPECT_EQ(ringParam, 10);
  EXPECT_EQ(spool->SpoolPutMarker(), 1u);
  EXPECT_EQ(spool->SpoolWaitEmpty(), 1u);
  EXPECT_EQ(spool->SpoolSetTag(100), 1u);
  uint8_t plane[4] = {};
  uint8_t* planes[1] = {plane};
  const uint32_t order[1] = {1};
  const VORN_RECT rect{0, 0, 4, 1};
  const auto call = [&](const VORN_RECT* r) {
    return type == 3 ? spool->CallHalftoneCallback(planes, 1, order, r, 2, 4, 0)
                     : spool->CallInkAmountCallback(planes, 1, order, r, 8, 4, 0);
  };
  EXPECT_EQ(call(nullptr), 0u);
  EXPECT_EQ(call(&rect), 1u);
  EXPECT_EQ(host.PlaneCalls(), 1u);
  // The other type's callback is not there.
  EXPECT_EQ(type == 3 ? spool->CallInkAmountCallback(planes, 1, order, &rect, 8, 4, 0)
                      : spool->CallHalftoneCallback(planes, 1, order, &rect, 2, 4, 0),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Types, SpoolPlanes, testing::Values(2, 3),
                         [](const testing::TestParamInfo<int32_t>& i) { return "type" + std::to_string(i.param); });

// A spool destroyed with queued data delivers it first.
TEST_F(SpoolThreads, DestructionDrainsTheRing) {
  ASSERT_EQ(Start(0, 1), VORN_OK);
  for (uint8_t i = 0; i < 50; ++i) ASSERT_EQ(Send(*spool, Pattern(1000, i)), 1u);
  // A second start stops the first thread after it has drained.
  ASSERT_EQ(spool->StartSpoolThread(&ringParam), VORN_OK);
  ASSERT_EQ(Send(*spool, Bytes{0xEE}), 1u);
  spool.reset();
  const auto blocks = host.Blocks();
  ASSERT_EQ(blocks.size(), 51u);
  for (uint8_t i = 0; i < 50; ++i) EXPECT_EQ(blocks[i].bytes, Pattern(1000, i));
  EXPECT_EQ(blocks[50].bytes, Bytes{0xEE});
}

}  // namespace
