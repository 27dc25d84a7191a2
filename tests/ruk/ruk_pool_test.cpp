// The engines' memory pool under a counting allocator: every sequence ends
// balanced, the list stays linked in allocation order through frees at
// either end, and a pointer the pool did not hand out changes nothing.
#include "halftone/engine/ruk_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// The data pointers of the pool's blocks, oldest first.
std::vector<void*> Blocks(const RUK_MEM_POOL* pool) {
  std::vector<void*> out;
  // The walk starts at head.next because the head embedded in the pool only anchors the list and
  // is not one of its blocks.
  for (const RUK_POOL_BLOCK* b = pool->head.next; b != nullptr; b = b->next) out.push_back(b->data);
  return out;
}

TEST(RukPool, CreateNeedsAllocateAndFree) {
  CountingHost host;
  const ENGINE_CALLBACKS* c = host.callbacks();
  // Allocate and free are both required; the third callback, used for filling, may be null, as the
  // successful creation below shows.
  EXPECT_EQ(PoolCreate(nullptr, c->EngineFree, nullptr), nullptr);
  EXPECT_EQ(PoolCreate(c->EngineCalloc, nullptr, nullptr), nullptr);
  host.FailAllocation(1);
  EXPECT_EQ(NewPool(host), nullptr);
  EXPECT_EQ(host.live(), 0);
  RUK_MEM_POOL* pool = PoolCreate(c->EngineCalloc, c->EngineFree, nullptr);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->head.next, nullptr);
  // In an empty pool the tail points at the embedded head, so the first block can be linked behind
  // it like any later one.
  EXPECT_EQ(pool->last, &pool->head);
  uint8_t b[2] = {1, 1};
  EXPECT_EQ(PoolFill(pool, b, 0, 2), nullptr) << "no fill callback";
  EXPECT_EQ(PoolDestroy(pool), 0u);
  ExpectBalanced(host);
}

TEST(RukPool, BlocksAreZeroedAlignedAndLinkedInOrder) {
  CountingHost host;
  RUK_MEM_POOL* pool = NewPool(host);
  ASSERT_NE(pool, nullptr);
  auto* a = static_cast<uint8_t*>(PoolAlloc(pool, 5));
  // A request for 0 bytes still yields a block of its own, with a pointer that is not null and a
  // place in the list.
  auto* b = static_cast<uint8_t*>(PoolAlloc(pool, 0));
  auto* c = static_cast<uint8_t*>(PoolAlloc(pool, 100));
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(Blocks(pool), (std::vector<void*>{a, b, c}));
  EXPECT_EQ(pool->head.next->size, 5u);
  EXPECT_EQ(pool->last->data, c);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(c[i], 0);
  for (void* p : {static_cast<void*>(a), static_cast<void*>(c)}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
  }
  // Only the low byte of the fill value counts, so 0x1AB writes 0xAB. Three bytes are written, and
  // c[3] keeps its zero.
  EXPECT_EQ(PoolFill(pool, c, 0x1AB, 3), c);
  EXPECT_EQ(c[0], 0xAB);
  EXPECT_EQ(c[2], 0xAB);
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(PoolFill(nullptr, c, 1, 1), nullptr);
  EXPECT_EQ(PoolFill(pool, nullptr, 1, 1), nullptr);
  // The pool and its three blocks make four host allocations: a block's header and data share one.
  EXPECT_EQ(host.live(), 4);
  EXPECT_EQ(PoolDestroy(pool), 0u);
  ExpectBalanced(host);
}

// Frees in the middle, at the head and at the tail; the tail pointer follows
// so that the next block is linked behind the right one.
TEST(RukPool, FreesKeepTheListAndTheTail) {
  CountingHost host;
  RUK_MEM_POOL* pool = NewPool(host);
  void* a = PoolAlloc(pool, 8);
  void* b = PoolAlloc(pool, 8);
  void* c = PoolAlloc(pool, 8);
  EXPECT_EQ(PoolFree(pool, b), 0u);
  EXPECT_EQ(Blocks(pool), (std::vector<void*>{a, c}));
  // Freeing the tail must move pool->last back to a; otherwise d would be linked behind a released
  // block and be missing from the list.
  EXPECT_EQ(PoolFree(pool, c), 0u) << "the last block";
  void* d = PoolAlloc(pool, 8);
  EXPECT_EQ(Blocks(pool), (std::vector<void*>{a, d}));
  EXPECT_EQ(PoolFree(pool, a), 0u) << "the first block";
  EXPECT_EQ(PoolFree(pool, d), 0u) << "the only block";
  // With the last block gone the tail is back at the embedded head, as in a new pool.
  EXPECT_EQ(pool->last, &pool->head);
  void* e = PoolAlloc(pool, 8);
  EXPECT_EQ(Blocks(pool), (std::vector<void*>{e}));
  EXPECT_EQ(host.live(), 2);
  EXPECT_EQ(PoolDestroy(pool), 0u);
  ExpectBalanced(host);
}

TEST(RukPool, ForeignPointersAndMissingPools) {
  CountingHost host;
  RUK_MEM_POOL* pool = NewPool(host);
  RUK_MEM_POOL* other = NewPool(host);
  void* a = PoolAlloc(pool, 16);
  void* theirs = PoolAlloc(other, 16);
  int on_stack = 0;
  const int64_t live = host.live();
  // A pointer is accepted only if it equals the data pointer of a block in this very pool, so
  // another pool's block, a stack address and an address inside a block all give 3102.
  EXPECT_EQ(PoolFree(pool, theirs), 3102u);
  EXPECT_EQ(PoolFree(pool, &on_stack), 3102u);
  EXPECT_EQ(PoolFree(pool, static_cast<uint8_t*>(a) + 1), 3102u) << "inside a block";
  // The optional last argument selects another set of codes for the same refusals: 300002 in place
  // of 3102 and 300001 in place of 3101.
  EXPECT_EQ(PoolFree(pool, theirs, kRukDvnPoolCodes), 300002u);
  EXPECT_EQ(host.live(), live);
  EXPECT_EQ(Blocks(pool), (std::vector<void*>{a}));
  EXPECT_EQ(Blocks(other), (std::vector<void*>{theirs}));
  // Freeing null in an existing pool counts as success, but a missing pool is an error whatever
  // the pointer.
  EXPECT_EQ(PoolFree(pool, nullptr), 0u);
  EXPECT_EQ(PoolFree(nullptr, a), 3101u);
  EXPECT_EQ(PoolFree(nullptr, a, kRukDvnPoolCodes), 300001u);
  EXPECT_EQ(PoolDestroy(nullptr), 3101u);
  EXPECT_EQ(PoolDestroy(nullptr, kRukDvnPoolCodes), 300001u);
  EXPECT_EQ(PoolAlloc(nullptr, 4), nullptr);

  // The predecessor of the first block is the embedded head, so null is left to mean that the
  // block is not in the list or there is no pool.
  EXPECT_EQ(PoolFindPrev(pool, pool->head.next), &pool->head);
  EXPECT_EQ(PoolFindPrev(pool, other->head.next), nullptr);
  EXPECT_EQ(PoolFindPrev(nullptr, pool->head.next), nullptr);
  EXPECT_EQ(PoolDestroy(pool), 0u);
  EXPECT_EQ(PoolDestroy(other), 0u);
  ExpectBalanced(host);
}

TEST(RukPool, RefusedAllocationsChangeNothing) {
  CountingHost host;
  RUK_MEM_POOL* pool = NewPool(host);
  void* a = PoolAlloc(pool, 8);
  host.FailAllocation(1);
  EXPECT_EQ(PoolAlloc(pool, 8), nullptr);
  // Sizes the allocate callback's 32-bit count cannot hold with the header.
  const int64_t asked = host.allocations();
  // Adding a header to either size goes past 32 bits, and for the second size the sum would wrap
  // in size_t itself. The limit therefore has to be tested without trusting the sum.
  EXPECT_EQ(PoolAlloc(pool, std::numeric_limits<uint32_t>::max()), nullptr);
  EXPECT_EQ(PoolAlloc(pool, std::numeric_limits<size_t>::max()), nullptr);
  EXPECT_EQ(host.allocations(), asked) << "never handed to the callback";
  EXPECT_EQ(Blocks(pool), (std::vector<void*>{a}));
  // An allocation after the refusals lands right behind a, which shows that the tail was not moved
  // by them.
  void* b = PoolAlloc(pool, 8);
  EXPECT_EQ(Blocks(pool), (std::vector<void*>{a, b}));
  EXPECT_EQ(PoolDestroy(pool), 0u);
  ExpectBalanced(host);
}

}  // namespace
}  // namespace vorn::testing
