// Test tooling: the engine callback table the front hands an engine, with a
// counting allocator behind its allocate and free entries. It counts every
// block, refuses a chosen allocation, and notices a free of a block it did
// not hand out. One host at a time; it must outlive what the engine built.
#ifndef VORN_TESTS_RUK_ENGINE_HOST_H
#define VORN_TESTS_RUK_ENGINE_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::testing {

class CountingHost {
 public:
  CountingHost();
  ~CountingHost();
  CountingHost(const CountingHost&) = delete;
  CountingHost& operator=(const CountingHost&) = delete;

  const ht::ENGINE_CALLBACKS* callbacks() const { return &table_; }
  ht::ENGINE_CALLBACKS* mutable_callbacks() { return &table_; }

  // Blocks handed out and not yet freed.
  int64_t live() const { return static_cast<int64_t>(blocks_.size()); }
  int64_t allocations() const { return allocations_; }
  // Frees of a pointer that is not a live block.
  int64_t bad_frees() const { return bad_frees_; }
  // The n-th allocation from now (1: the next one) answers NULL; 0: none.
  void FailAllocation(int64_t n) { fail_at_ = n == 0 ? 0 : allocations_ + n; }

 private:
  static void* Calloc(uint32_t count, int32_t size);
  static uint32_t Free(void* block);

  ht::ENGINE_CALLBACKS table_{};
  std::set<void*> blocks_;
  int64_t allocations_ = 0;
  int64_t fail_at_ = 0;
  int64_t bad_frees_ = 0;
};

// Sets entry 5..12 of a callback table (copy, fill, compare and the string
// routines) to NULL.
void ClearServiceEntry(ht::ENGINE_CALLBACKS* callbacks, int entry);
inline constexpr int kFirstServiceEntry = 5;
inline constexpr int kLastServiceEntry = 12;

// Every block given back, and nothing freed that was not handed out.
void ExpectBalanced(const CountingHost& host);

// A pool made from the host's allocate, free and fill entries.
ht::RUK_MEM_POOL* NewPool(const CountingHost& host);

// A test with a pool of its own, destroyed and checked balanced at the end.
class RukPoolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CountingHost host_;
  ht::RUK_MEM_POOL* pool_ = nullptr;
};

}  // namespace vorn::testing

#endif
