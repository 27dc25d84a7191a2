// Pieces shared by the one-line screen benchmarks: a random square screen
// stored as the halftoner stores it, and the timing loop of the copy that
// stands beside each kernel.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/ruk/tables/screens.h"

namespace vorn::bench {

// A size x size screen of random cells below 4096, drawn from rng, stored
// with 8192 added in rows of size + 4 16-bit entries whose last four repeat
// the start of the row 7 further down; cells holds the entries two a word.
inline ht::SCREEN StoredScreen(std::mt19937& rng, int32_t size, std::vector<uint32_t>& cells) {
  const int32_t rowLength = size + 4;
  std::vector<uint16_t> entries(static_cast<size_t>(rowLength) * size);
  std::vector<uint16_t> matrix(static_cast<size_t>(size) * size);
  for (uint16_t& m : matrix) m = static_cast<uint16_t>(rng() % 4096);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < rowLength; ++x) {
      const int32_t row = x < size ? y : (y + 7) % size;
      entries[static_cast<size_t>(y * rowLength + x)] =
          static_cast<uint16_t>(8192 + matrix[static_cast<size_t>(row * size + x % size)]);
    }
  }
  cells.resize(entries.size() / 2);
  std::memcpy(cells.data(), entries.data(), entries.size() * sizeof(uint16_t));
  return ht::SCREEN{size, size, 13, 7, cells.data(), rowLength};
}

// Times a memcpy of the first width samples of sampleBytes bytes of in,
// counting width items an iteration.
inline void TimeLineCopy(benchmark::State& state, const std::vector<uint8_t>& in, int32_t width,
                         int32_t sampleBytes = 1) {
  std::vector<uint8_t> to(in.size());
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(sampleBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width);
}

}  // namespace vorn::bench
