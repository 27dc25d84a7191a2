// The RGB separation kernels per line pair: input pixels per second (items)
// for 4, 6, 8, 12 and 16 inks at scales 1, 2, 4 and 8 and the halve scale
// word 0x20001, over flat, noisy photographic and ramp input. Beside each:
// a copy of the bytes the kernel writes, and the plain reference model on
// the same line pair.
//   BM_RgbSep          the two-line kernel (block, or halve at 0x20001)
//   BM_RgbSepOneLine   the one-line kernel (replicate) of even scales
//   BM_RgbSepAttribute the attribute kernel, one pixel in eight direct ink
//   BM_RgbSepCopy      memcpy of the output bytes of the two-line kernel
//   BM_RgbSepModel     the reference model of the two-line kernel
//   BM_RgbSepAttributeModel  the reference model of the attribute kernel
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "halftone/ruk/band_buffer.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/lut_build.h"
#include "halftone/ruk/sep_kernel.h"
#include "tests/ruk/rgb_sep_model.h"

namespace {

using namespace vorn::ht;
using vorn::testing::ModelRgbAttribute;
using vorn::testing::ModelRgbBlock;
using vorn::testing::ModelRgbHalve;
using vorn::testing::RgbModelBand;
using vorn::testing::RgbModelInput;
using vorn::testing::RgbModelLuts;

constexpr int32_t kWidth = 2048;
constexpr int kNodes = 64 * 64 * 64;
constexpr int32_t kHalve = 0x20001;
enum Input { kFlat = 0, kPhoto = 1, kRamp = 2 };

int32_t OutputWidth(int32_t scale) { return scale == kHalve ? kWidth / 2 : kWidth * scale; }

struct Setup {
  int inks;
  int32_t scale;
  std::vector<uint32_t> nodes;
  std::unique_ptr<SEP_LUT> lut = std::make_unique<SEP_LUT>();
  SEP_LUT_BLOCK block{};
  std::vector<uint8_t> pixels[2];  // interleaved RGB
  const uint8_t* lines[6];
  uint8_t zero = 0;
  const uint8_t* attrs[2] = {&zero, &zero};
  // Attribute lines: class 0, every eighth pixel a direct ink.
  std::vector<uint8_t> attributes;
  std::vector<uint32_t> direct;
  // Band storage without a pool: the same record the engine makes.
  std::vector<uint8_t> bandData;
  BAND_BUFFER band{};
  SEP_KERNEL pair[2];
  SEP_KERNEL attributePair[2];

  Setup(int n, int32_t s, int input)
      : inks(n),
        scale(s),
        nodes(static_cast<size_t>(kNodes) * 4),
        attributes(static_cast<size_t>(kWidth)),
        direct(256 * 4) {
    std::mt19937 rng(42);
    for (auto& w : nodes) w = rng();
    lut->lutData = nodes.data();
    BuildInputMap(lut->inputMap, 64, 3);
    block.lutClass0 = block.lutClass1 = lut.get();
    for (int l = 0; l < 2; ++l) {
      pixels[l].resize(static_cast<size_t>(kWidth) * 3);
      for (int32_t k = 0; k < kWidth; ++k) {
        for (int c = 0; c < 3; ++c) {
          int v = 0;
          if (input == kFlat) v = 90 + 40 * c;
          if (input == kRamp) v = (k * 255 / kWidth + 60 * c) % 256;
          if (input == kPhoto) {
            // A slow gradient with grain of +-12: some blocks flat, some not.
            v = std::clamp((k / 8 + 70 * c) % 256 + static_cast<int>(rng() % 25) - 12, 0, 255);
          }
          pixels[l][static_cast<size_t>(k) * 3 + c] = static_cast<uint8_t>(v);
        }
      }
      for (int c = 0; c < 3; ++c) lines[l * 3 + c] = pixels[l].data() + c;
    }
    for (int32_t k = 0; k < kWidth; k += 8) attributes[static_cast<size_t>(k)] = 4;
    for (auto& w : direct) w = rng();
    const int32_t lineWidth = (OutputWidth(scale) + 8) / 8 * 8;
    bandData.assign(static_cast<size_t>(2 * n) * lineWidth, 0);
    band.planeCount = n;
    band.lineWidth = lineWidth;
    band.sampleSize = 1;
    band.data = bandData.data();
    band.ink10PlaneIndex = -1;
    for (int p = 0; p < n; ++p) band.lineValid[p][0] = band.lineValid[p][1] = 1;
    LookupKernelPair(RukSepRgbTable, n, scale, pair);
    LookupKernelPair(RukSepRgbAttributeTable, n, scale, attributePair);
  }
  void Run(SEP_KERNEL k, uint32_t seed) {
    const uint8_t* copy[6];
    std::copy(lines, lines + 6, copy);
    const uint8_t** planes = copy;
    const uint8_t* a[2] = {attrs[0], attrs[1]};
    k(&block, nullptr, &band, seed, 3, 1, scale, &planes, a, 0, 0, kWidth);
  }
  void RunAttribute(uint32_t seed) {
    const uint8_t* copy[6];
    std::copy(lines, lines + 6, copy);
    const uint8_t** planes = copy;
    const uint8_t* a[2] = {attributes.data(), attributes.data()};
    attributePair[0](&block, direct.data(), &band, seed, 3, 1, scale, &planes, a, 1, 0, kWidth);
  }
  int64_t OutputBytes(int lineCount) const {
    return static_cast<int64_t>(inks) * lineCount * OutputWidth(scale);
  }
};

void Args(benchmark::internal::Benchmark* b) {
  for (const int n : {4, 6, 8, 12, 16}) {
    for (const int s : {1, 2, 4, 8, kHalve}) {
      for (const int in : {kFlat, kPhoto, kRamp}) b->Args({n, s, in});
    }
  }
  b->ArgNames({"inks", "scale", "input"});
}
void AttributeArgs(benchmark::internal::Benchmark* b) {
  for (const int n : {4, 6, 8, 12, 16}) {
    for (const int s : {1, 2}) {
      for (const int in : {kFlat, kPhoto, kRamp}) b->Args({n, s, in});
    }
  }
  b->ArgNames({"inks", "scale", "input"});
}

void BM_RgbSep(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  uint32_t seed = 1;
  for (auto _ : state) {
    s.Run(s.pair[0], seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_RgbSep)->Apply(Args);

void BM_RgbSepOneLine(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  uint32_t seed = 1;
  for (auto _ : state) {
    s.Run(s.pair[1], seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_RgbSepOneLine)->Apply([](benchmark::internal::Benchmark* b) {
  for (const int n : {4, 6, 8, 12, 16}) {
    for (const int s : {2, 4, 8}) {
      for (const int in : {kFlat, kPhoto, kRamp}) b->Args({n, s, in});
    }
  }
  b->ArgNames({"inks", "scale", "input"});
});

void BM_RgbSepAttribute(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  uint32_t seed = 1;
  for (auto _ : state) {
    s.RunAttribute(seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_RgbSepAttribute)->Apply(AttributeArgs);

// The bytes the two-line kernel writes, copied; counted as the kernel's
// input pixels so that the rates compare.
void BM_RgbSepCopy(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  std::vector<uint8_t> from(static_cast<size_t>(s.OutputBytes(2)), 0x5A);
  for (auto _ : state) {
    std::memcpy(s.bandData.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_RgbSepCopy)->Apply(Args);

// The model of the two-line kernel (attributes: of the attribute kernel).
void RunModel(benchmark::State& state, bool attributes) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  RgbModelBand band;
  band.planes = s.inks;
  band.lineWidth = s.band.lineWidth;
  band.samples.assign(s.bandData.size(), 0);
  RgbModelLuts luts{{s.nodes.data(), s.nodes.data()}, s.lut->inputMap};
  luts.curveA[0] = luts.curveA[1] = s.lut->curveA;
  luts.curveB[0] = luts.curveB[1] = s.lut->curveB;
  luts.direct = s.direct.data();
  RgbModelInput in{};
  std::copy(s.lines, s.lines + 6, in.lines);
  in.attrs[0] = in.attrs[1] = attributes ? s.attributes.data() : &s.zero;
  in.attributeStride = attributes ? 1 : 0;
  in.pixelStride = 3;
  in.sampleSize = 1;
  uint32_t seed = 1;
  for (auto _ : state) {
    if (attributes) {
      ModelRgbAttribute(s.inks, luts, band, seed++, in, s.scale, 0, kWidth);
    } else if (s.scale == kHalve) {
      ModelRgbHalve(s.inks, luts, band, seed++, in, 0, kWidth, 0);
    } else {
      ModelRgbBlock(s.inks, luts, band, seed++, in, s.scale, 0, kWidth);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
void BM_RgbSepModel(benchmark::State& state) { RunModel(state, false); }
BENCHMARK(BM_RgbSepModel)->Apply(Args);
void BM_RgbSepAttributeModel(benchmark::State& state) { RunModel(state, true); }
BENCHMARK(BM_RgbSepAttributeModel)->Apply(AttributeArgs);

}  // namespace
