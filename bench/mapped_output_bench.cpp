// Spool type 6 and its geometric pre-pass:
//   BM_GeometricBlur      the Gaussian blur (3 x 3, sigma 1) of an 8-ink page
//                         at 720 dpi, A4 wide (5953 pixels) and 512 lines
//                         high, on its 4 worker threads: megapixels per
//                         second (items) and bytes of the edge image
//   BM_GeometricBlurCopy  a copy of the edge image's bytes
//   BM_PackLine2Bit       line records of one A4-wide 2-bit line (1489
//                         bytes): bytes of the line per second
//   BM_MapLines           a band of 64 lines of 8 inks, A4 wide, split into
//                         the 4 planes of the 2 x 2 cell
//   BM_LineCopy           a copy of the same bytes, for both
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/pipeline/geometric_filter.h"
#include "core/pipeline/line_mapper.h"
#include "core/pipeline/mapped_output_stage.h"

namespace {

constexpr int32_t kA4Width = 5953;  // 8.27 inches at 720 dpi
constexpr int32_t kLines = 512;
constexpr int32_t kInks = 8;
constexpr int32_t kLineBytes = (kA4Width + 3) / 4;
constexpr int32_t kBandLines = 64;

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void BM_GeometricBlur(benchmark::State& state) {
  vorn::core::CGeoImage b;
  b.Create(kA4Width + 3, kLines + 3, kInks, 720, 720);
  b.pixels = Random(b.pixels.size(), 1);
  const std::vector<float> k = vorn::core::GaussianKernel(3, 3, 1.0f);
  vorn::core::CGeoImage e;
  vorn::platform::WorkerPool pool;
  for (auto _ : state) {
    vorn::core::GaussianBlur(pool, b, k, 3, 3, 4, &e);
    benchmark::DoNotOptimize(e.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kA4Width} * kLines);
  state.SetBytesProcessed(state.iterations() * int64_t{kA4Width} * kLines * kInks);
  const double megapixels = static_cast<double>(state.iterations()) * kA4Width * kLines / 1e6;
  state.counters["MPix/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeometricBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GeometricBlurCopy(benchmark::State& state) {
  const std::vector<uint8_t> src = Random(size_t{kA4Width} * kLines * kInks, 2);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kA4Width} * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_GeometricBlurCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackLine2Bit(benchmark::State& state) {
  const std::vector<uint8_t> line = Random(kLineBytes, 3);
  vorn::core::LineRecord a, b;
  for (auto _ : state) {
    vorn::core::PackLine2Bit(line.data(), kLineBytes, &a, &b);
    benchmark::DoNotOptimize(a.bytes.data());
    benchmark::DoNotOptimize(b.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kLineBytes});
}
BENCHMARK(BM_PackLine2Bit);

void BM_MapLines(benchmark::State& state) {
  const int64_t inkOffset = int64_t{kLineBytes} * kBandLines;
  const std::vector<uint8_t> band = Random(static_cast<size_t>(inkOffset) * kInks, 4);
  vorn::core::CLineMapper mapper;
  uint8_t* planes[4];
  int32_t area[4], lineBytes = 0, planeBytes = 0;
  int32_t y0 = 0;
  for (auto _ : state) {
    mapper.MapLines(4, kInks, 720, 720, 2, band.data(), 0, y0, kA4Width, y0 + kBandLines, kLineBytes,
                    static_cast<int32_t>(inkOffset), planes, area, &lineBytes, &planeBytes, 0);
    benchmark::DoNotOptimize(planes[0]);
    y0 += kBandLines;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(band.size()));
}
BENCHMARK(BM_MapLines);

void BM_LineCopy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> src = Random(n, 5);
  std::vector<uint8_t> dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_LineCopy)->Arg(kLineBytes)->Arg(int64_t{kLineBytes} * kBandLines * kInks);

}  // namespace
