// Bytes per second of the weave ring's line store, per (k, s) kernel, on
// 720 dpi A4-wide lines of 2-bit dots (5952 pixels, 1488 bytes), and of the
// dot-mask application over the same line; each beside a plain copy of the
// same bytes into the same kind of buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "weave/engine/tx_mask_set.h"
#include "weave/engine/tx_raster_buffer.h"
#include "weave/engine/tx_resource.h"
#include "weave/tx_services.h"

namespace {

using namespace vorn::tx;

constexpr int32_t kWidth = 1488;
constexpr int32_t kRing = 64;

std::vector<uint8_t> RandomLine(int32_t n) {
  std::mt19937 gen(3);
  std::vector<uint8_t> v(n);
  for (uint8_t& x : v) x = static_cast<uint8_t>(gen());
  return v;
}

void BM_StoreRasterLine(benchmark::State& state) {
  const TX_SERVICE service = MakeServiceTable();
  TX_RASTER_BLOCK raster{static_cast<int16_t>(state.range(0)), 2, static_cast<int16_t>(state.range(1)), 1};
  TX_RESOURCE res{};
  res.raster = &raster;
  TX_RASTER_BUFFER* rb = nullptr;
  if (TX_CreateRasterBuffer(&rb, kWidth, 1, 1, kRing, &res, nullptr, &service) != 0) {
    state.SkipWithError("no ring");
    return;
  }
  int32_t o = 0;
  TX_SetRasterBufferOrigin(rb, 5, &o);  // a sub-byte left offset
  const std::vector<uint8_t> line = RandomLine(kWidth);
  const uint8_t* planes[1] = {line.data()};
  int32_t n = 0;
  for (auto _ : state) {
    uint8_t has = 0;
    TX_StoreRasterLine(rb, n++, 0, planes, 0, &has);
    benchmark::DoNotOptimize(has);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth});
  TX_DeleteRasterBuffer(rb);
}
BENCHMARK(BM_StoreRasterLine)
    ->ArgNames({"k", "s"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Args({2, 2})
    ->Args({2, 4})
    ->Args({2, 8})
    ->Args({4, 4})
    ->Args({8, 8})
    ->Args({16, 16});

// The reference: the same line copied into the next slot of a ring of lines.
void BM_CopyLineToRing(benchmark::State& state) {
  const std::vector<uint8_t> line = RandomLine(kWidth);
  std::vector<uint8_t> ring(static_cast<size_t>(kWidth) * kRing);
  int32_t n = 0;
  for (auto _ : state) {
    std::memcpy(ring.data() + static_cast<size_t>(n++ % kRing) * kWidth, line.data(), kWidth);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth});
}
BENCHMARK(BM_CopyLineToRing);

void BM_ApplyMask(benchmark::State& state) {
  const std::vector<uint8_t> line = RandomLine(kWidth);
  const std::vector<uint8_t> mask = RandomLine(64);
  std::vector<uint8_t> out(kWidth);
  TX_MASK_SET set{};
  set.mask_a = mask.data();
  set.length_a = 64;
  set.position_a = 3;  // a byte head before the words
  for (auto _ : state) {
    TX_ApplyMask(line.data(), kWidth, &set, out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth});
}
BENCHMARK(BM_ApplyMask);

void BM_CopyLine(benchmark::State& state) {
  const std::vector<uint8_t> line = RandomLine(kWidth);
  std::vector<uint8_t> out(kWidth);
  for (auto _ : state) {
    std::memcpy(out.data(), line.data(), kWidth);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth});
}
BENCHMARK(BM_CopyLine);

}  // namespace
