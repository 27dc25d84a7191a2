// Dot counting of 2-bit planes: one band of 8 inks, A4 wide at 720 dpi (1489
// bytes a line), 128 lines, of halftoned-looking rows (a third blank, the
// rest with about a fifth of the pixels set at random levels):
//   BM_CountLevels       the level counter the output stage uses
//   BM_CountLevelsTable  the same counts from the kernel's table, byte by
//                        byte (the reference)
//   BM_CopyBand          a copy of the same bytes
// Bytes per second are the band's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/pipeline/dot_count.h"

namespace {

constexpr int32_t kLineBytes = 1489;
constexpr int32_t kLines = 128 * 8;

const std::vector<uint8_t>& Band() {
  static const std::vector<uint8_t> band = [] {
    std::mt19937 rng(3);
    std::vector<uint8_t> b(size_t{kLineBytes} * kLines, 0);
    for (int32_t l = 0; l < kLines; ++l) {
      if (l % 3 == 0) continue;
      for (int32_t x = 0; x < kLineBytes; ++x) {
        uint8_t v = 0;
        for (int p = 0; p < 4; ++p) {
          if (rng() % 5 == 0) v = static_cast<uint8_t>(v | (1 + rng() % 3) << (2 * p));
        }
        b[static_cast<size_t>(l) * kLineBytes + x] = v;
      }
    }
    return b;
  }();
  return band;
}

const uint32_t* Table() {
  static const auto table = [] {
    int32_t map[256];
    for (int32_t& m : map) m = -1;
    vorn::core::DotCountKernel2 kernel(map, 1, vorn::core::DotCountScaling());
    kernel.BuildTable();
    std::vector<uint32_t> t(256);
    for (uint32_t v = 0; v < 256; ++v) t[v] = kernel.TableOf(static_cast<uint8_t>(v));
    return t;
  }();
  return table.data();
}

void BM_CountLevels(benchmark::State& state) {
  const std::vector<uint8_t>& band = Band();
  const uint32_t* table = Table();
  for (auto _ : state) {
    uint64_t levels[3] = {};
    for (int32_t l = 0; l < kLines; ++l) {
      vorn::core::CountLevels2(band.data() + static_cast<size_t>(l) * kLineBytes, kLineBytes, table, levels);
    }
    benchmark::DoNotOptimize(levels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(band.size()));
}

void BM_CountLevelsTable(benchmark::State& state) {
  const std::vector<uint8_t>& band = Band();
  const uint32_t* table = Table();
  for (auto _ : state) {
    uint64_t levels[3] = {};
    for (uint8_t b : band) {
      const uint32_t e = table[b];
      levels[0] += e & 0xFF;
      levels[1] += (e >> 8) & 0xFF;
      levels[2] += e >> 16;
    }
    benchmark::DoNotOptimize(levels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(band.size()));
}

void BM_CopyBand(benchmark::State& state) {
  const std::vector<uint8_t>& band = Band();
  std::vector<uint8_t> out(band.size());
  for (auto _ : state) {
    std::memcpy(out.data(), band.data(), band.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(band.size()));
}

BENCHMARK(BM_CountLevels);
BENCHMARK(BM_CountLevelsTable);
BENCHMARK(BM_CopyBand);

}  // namespace
