/*
 * Backs an engine's callback table with std::calloc and std::free while recording each live block
 * in a set. The allocate and free entries are static functions without a context argument, so they
 * find their host through g_host, which the constructor sets and the destructor clears.
 * RukPoolTest makes its pool from such a table, and TearDown destroys the pool before it checks
 * that the set is empty.
 */
#include "tests/ruk/engine_host.h"

#include <cstdlib>

namespace vorn::testing {

namespace {

CountingHost* g_host = nullptr;

}  // namespace

CountingHost::CountingHost() {
  ht::FillCallbackTable(&table_, nullptr);
  table_.EngineCalloc = &Calloc;
  table_.EngineFree = &Free;
  g_host = this;
}

CountingHost::~CountingHost() {
  for (void* b : blocks_) std::free(b);
  g_host = nullptr;
}

void* CountingHost::Calloc(uint32_t count, int32_t size) {
  CountingHost* h = g_host;
  ++h->allocations_;
  // The count has already risen, so FailAllocation(1) hits the very next call; refused calls are
  // counted too.
  if (h->allocations_ == h->fail_at_ || size < 1) return nullptr;
  void* block = std::calloc(count, static_cast<size_t>(size));
  if (block != nullptr) h->blocks_.insert(block);
  return block;
}

uint32_t CountingHost::Free(void* block) {
  CountingHost* h = g_host;
  if (block == nullptr) return 0;
  // An unknown block is only counted, since passing it to std::free would be undefined.
  if (h->blocks_.erase(block) == 0) {
    ++h->bad_frees_;
    return 0;
  }
  std::free(block);
  return 1;
}

void ClearServiceEntry(ht::ENGINE_CALLBACKS* c, int entry) {
  switch (entry) {
    case 5: c->EngineMemcpy = nullptr; break;
    case 6: c->EngineMemset = nullptr; break;
    case 7: c->EngineMemcmp = nullptr; break;
    case 8: c->EngineStrcpy = nullptr; break;
    case 9: c->EngineStrcmp = nullptr; break;
    case 10: c->EngineStrncmp = nullptr; break;
    case 11: c->EngineStrlen = nullptr; break;
    case 12: c->EngineAtoi = nullptr; break;
    default: ADD_FAILURE() << "no service entry " << entry;
  }
}

void ExpectBalanced(const CountingHost& host) {
  EXPECT_EQ(host.live(), 0) << "blocks not given back";
  EXPECT_EQ(host.bad_frees(), 0) << "frees of blocks not handed out";
}

ht::RUK_MEM_POOL* NewPool(const CountingHost& host) {
  const ht::ENGINE_CALLBACKS* c = host.callbacks();
  return ht::PoolCreate(c->EngineCalloc, c->EngineFree, c->EngineMemset);
}

void RukPoolTest::SetUp() {
  pool_ = NewPool(host_);
  ASSERT_NE(pool_, nullptr);
}

void RukPoolTest::TearDown() {
  EXPECT_EQ(ht::PoolDestroy(pool_), 0u);
  ExpectBalanced(host_);
}

}  // namespace vorn::testing
