// Spool throughput for blocks of 16 bytes to 1 MB (a printer stream is
// mostly short commands and rows of a few hundred bytes): through the 16 MB ring and
// its callback thread, directly on the caller's thread, and a plain copy of
// the same bytes. The host copies every block it receives, as a host that
// keeps its data does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/pipeline/spool.h"

namespace {

using vorn::core::CSpool;

struct CopyingHost {
  std::vector<uint8_t> kept = std::vector<uint8_t>(size_t{1} << 20);
  static uint32_t Receive(void* self, const uint8_t* data, uint32_t size) {
    auto* h = static_cast<CopyingHost*>(self);
    std::memcpy(h->kept.data(), data, size);
    return 1;
  }
};

std::vector<uint8_t> Block(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_SpoolRing(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> block = Block(n);
  CopyingHost host;
  CSpool spool(0, &CopyingHost::Receive, &host);
  int32_t mb = 16;
  if (spool.StartSpoolThread(&mb) != 0) {
    state.SkipWithError("no ring");
    return;
  }
  for (auto _ : state) {
    if (spool.SendHostData(block.data(), static_cast<uint32_t>(n)) == 0) state.SkipWithError("refused");
  }
  spool.SpoolWaitEmpty();
  SetBytes(state, n);
}

void BM_SpoolDirect(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> block = Block(n);
  CopyingHost host;
  CSpool spool(0, &CopyingHost::Receive, &host);
  for (auto _ : state) {
    if (spool.SendHostData(block.data(), static_cast<uint32_t>(n)) == 0) state.SkipWithError("refused");
  }
  SetBytes(state, n);
}

void BM_Copy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> block = Block(n);
  std::vector<uint8_t> out(n);
  for (auto _ : state) {
    std::memcpy(out.data(), block.data(), n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, n);
}

BENCHMARK(BM_SpoolRing)->RangeMultiplier(4)->Range(16, 1 << 20)->UseRealTime();
BENCHMARK(BM_SpoolDirect)->RangeMultiplier(4)->Range(16, 1 << 20);
BENCHMARK(BM_Copy)->RangeMultiplier(4)->Range(16, 1 << 20);

}  // namespace
