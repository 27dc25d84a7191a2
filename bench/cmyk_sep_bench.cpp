// The CMYK block kernels per line pair: input pixels per second (items) for
// 4, 8, 12 and 16 inks at scales 1 and 2, over flat, smooth (a slow
// gradient, mostly flat blocks) and noisy (random components) input. Beside
// each: a copy of the bytes the kernel writes, and the plain reference
// model on the same line pair.
//   BM_CmykSepBlock       the block member of the plain family
//   BM_CmykSepBlankBlock  the block member of the blank-pixel family (4..12
//                         inks), blank ink on plane 1
//   BM_CmykSepCopy        memcpy of the output bytes of the block member
//   BM_CmykSepModel       the reference model of the block member
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/sep_bench.h"
#include "halftone/ruk/band_buffer.h"
#include "halftone/ruk/kernel_lookup.h"
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk/sep_kernel.h"
#include "tests/ruk/cmyk_sep_model.h"

namespace {

using namespace vorn::ht;
using namespace vorn::bench;
using vorn::testing::CmykModelInput;
using vorn::testing::CmykModelLuts;
using vorn::testing::ModelCmykBlock;
using vorn::testing::RgbModelBand;

constexpr int32_t kWidth = kSepWidth;
constexpr size_t kNodes = 32 * 32 * 32 * 32;
enum Input { kFlat = 0, kSmooth = 1, kNoisy = 2 };

struct Setup {
  int inks;
  int32_t scale;
  std::vector<uint32_t> nodes;
  std::unique_ptr<SEP_LUT> lut = std::make_unique<SEP_LUT>();
  SEP_LUT_BLOCK block{};
  std::vector<uint8_t> pixels[2];  // interleaved CMYK
  const uint8_t *lines[8];
  uint8_t zero = 0;
  std::vector<uint8_t> bandData;
  BAND_BUFFER band{};
  SEP_KERNEL plain[2];
  SEP_KERNEL blank[2];

  Setup(int n, int32_t s, int input) : inks(n), scale(s), nodes(kNodes * 4) {
    std::mt19937 rng(42);
    FillSepLut(rng, nodes, *lut, block, 32, 4);
    FillSepLines(pixels, lines, 4, [&](int32_t k, int c, int l) {
      int v = 0;
      if (input == kFlat) v = 60 + 40 * c;
      if (input == kSmooth) v = (k / 8 + 50 * c + l) % 256;
      if (input == kNoisy) v = static_cast<int>(rng() % 256);
      return v;
    });
    SetUpSepBand(band, bandData, n, kWidth * scale, 1);
    LookupKernelPair(RukSepCmykTable, n, 1, plain);
    LookupKernelPair(RukSepCmykBlankTable, n, 1, blank);
  }
  void Run(SEP_KERNEL k, uint32_t seed) {
    RunSepKernel(k, block, nullptr, band, seed, lines, 4, scale, &zero, &zero, 0);
  }
};

// Inputs 0, 1, 2 of SepArgs are kFlat, kSmooth, kNoisy.
void PlainArgs(benchmark::internal::Benchmark *b) { SepArgs(b, {4, 8, 12, 16}, {1, 2}); }
void BlankArgs(benchmark::internal::Benchmark *b) { SepArgs(b, {4, 8, 12}, {1, 2}); }

void Kernel(benchmark::State &state, bool blankFamily) {
  auto s = SepSetup<Setup>(state);
  const SEP_KERNEL k = blankFamily ? s.blank[0] : s.plain[0];
  TimeSep(state, 2 * kWidth, [&](uint32_t seed) { s.Run(k, seed); });
}
void BM_CmykSepBlock(benchmark::State &state) { Kernel(state, false); }
BENCHMARK(BM_CmykSepBlock)->Apply(PlainArgs);
void BM_CmykSepBlankBlock(benchmark::State &state) { Kernel(state, true); }
BENCHMARK(BM_CmykSepBlankBlock)->Apply(BlankArgs);

// The bytes the block member writes, copied; counted as the kernel's input
// pixels so that the rates compare.
void BM_CmykSepCopy(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  std::vector<uint8_t> from(s.bandData.size(), 0x5A);
  TimeSep(state, 2 * kWidth,
          [&](uint32_t) { std::memcpy(s.bandData.data(), from.data(), from.size()); });
}
BENCHMARK(BM_CmykSepCopy)->Apply(PlainArgs);

void BM_CmykSepModel(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  RgbModelBand band = SepModelBand(s.band, s.bandData.size());
  const CmykModelLuts luts{{s.nodes.data(), s.nodes.data()}, s.lut->inputMap};
  CmykModelInput in{};
  std::copy(s.lines, s.lines + 8, in.lines);
  in.attrs[0] = in.attrs[1] = &s.zero;
  in.pixelStride = 4;
  in.sampleSize = 1;
  TimeSep(state, 2 * kWidth, [&](uint32_t seed) {
    ModelCmykBlock(s.inks, -1, luts, band, false, seed, in, s.scale, 0, kWidth);
  });
}
BENCHMARK(BM_CmykSepModel)->Apply(PlainArgs);

}  // namespace
