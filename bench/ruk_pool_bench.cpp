// Allocation from the engines' memory pool with 10^3, 10^4 and 10^5 live
// blocks, beside the host allocation entries alone (allocate and free of
// one block of the same size). Each pool step allocates a block and frees
// the oldest one, so the number of live blocks stays the same: the pool
// links new blocks at its tail, and allocations per second do not depend on
// how many blocks it holds.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_pool.h"

namespace {

using namespace vorn::ht;

constexpr size_t kBlockBytes = 64;

ENGINE_CALLBACKS Callbacks() {
  ENGINE_CALLBACKS c{};
  FillCallbackTable(&c, nullptr);
  return c;
}

void BM_PoolAllocFreeOldest(benchmark::State& state) {
  const ENGINE_CALLBACKS c = Callbacks();
  RUK_MEM_POOL* pool = PoolCreate(c.EngineCalloc, c.EngineFree, c.EngineMemset);
  for (int64_t i = 0; i < state.range(0); ++i) PoolAlloc(pool, kBlockBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PoolAlloc(pool, kBlockBytes));
    PoolFree(pool, pool->head.next->data);
  }
  PoolDestroy(pool);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolAllocFreeOldest)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_HostAllocFree(benchmark::State& state) {
  const ENGINE_CALLBACKS c = Callbacks();
  for (auto _ : state) {
    void* p = c.EngineCalloc(static_cast<uint32_t>(kPoolHeaderBytes + kBlockBytes), 1);
    benchmark::DoNotOptimize(p);
    c.EngineFree(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostAllocFree);

}  // namespace
