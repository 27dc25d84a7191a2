// The front's column copy of one A4-wide 720 dpi line (5952 pixels of four
// bytes, unscaled): pixels per second (items). Beside each form, the form it
// replaced in the same run and a copy of the line's bytes.
//   BM_ScaleColumnsPadded/0  three channels of a padded pixel, one masked
//                            pass per channel (the former form)
//   BM_ScaleColumnsPadded/1  the three channels in one masked pass
//   BM_ScaleColumnsPlanes/0  four plane lines of four-byte steps, one call
//                            per line (the former form)
//   BM_ScaleColumnsPlanes/1  the four lines in one call
//   BM_ScaleColumnsCopy      memcpy of the line's bytes
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/front/scale_columns.h"

namespace {

using namespace vorn::ht;

constexpr int64_t kPixels = 5952;
constexpr int32_t kStep = 4;
constexpr int64_t kBytes = kPixels * kStep;

struct Line {
  std::vector<int32_t> offsets, pixels;
  std::vector<uint8_t> src;
  ColumnScale s;
  Line() : src(kBytes) {
    std::mt19937 rng(3);
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    for (int64_t t = 0; t < kPixels; ++t) {
      offsets.push_back(static_cast<int32_t>(t * kStep));
      pixels.push_back(static_cast<int32_t>(t));
    }
    s.columns = s.hi = s.entries = s.width = kPixels;
    s.offsets = offsets.data();
    s.pixels = pixels.data();
    s.bpl = kBytes;
    s.pixel_bytes = s.linear = s.step = kStep;
  }
};

void BM_ScaleColumnsPadded(benchmark::State& state) {
  Line line;
  std::vector<uint8_t> dst(kBytes);
  const bool one_pass = state.range(0) != 0;
  for (auto _ : state) {
    if (one_pass) {
      ColumnScale s = line.s;
      s.bytes = 3;
      ScaleColumns(dst.data(), line.src.data(), s);
    } else {
      for (int k = 0; k < 3; ++k) ScaleColumns(dst.data() + k, line.src.data() + k, line.s);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ScaleColumnsPadded)->Arg(0)->Arg(1);

void BM_ScaleColumnsPlanes(benchmark::State& state) {
  Line line;
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(kBytes));
  uint8_t* dst[4];
  const uint8_t* src[4];
  for (int k = 0; k < 4; ++k) {
    dst[k] = planes[static_cast<size_t>(k)].data();
    src[k] = line.src.data() + k;
  }
  const bool one_call = state.range(0) != 0;
  for (auto _ : state) {
    if (one_call) {
      ScaleColumns(dst, src, 4, line.s);
    } else {
      for (int k = 0; k < 4; ++k) ScaleColumns(dst[k], src[k], line.s);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ScaleColumnsPlanes)->Arg(0)->Arg(1);

void BM_ScaleColumnsCopy(benchmark::State& state) {
  Line line;
  std::vector<uint8_t> dst(kBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), line.src.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ScaleColumnsCopy);

}  // namespace
