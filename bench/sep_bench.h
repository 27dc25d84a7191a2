// Pieces shared by the separation kernel benchmarks: a random LUT, two
// interleaved input lines, the band record without a pool, the argument grid
// and the timing loop that counts input pixels as items.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/lut_build.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "tests/ruk/rgb_sep_model.h"

namespace vorn::bench {

// Input pixels per line.
constexpr int32_t kSepWidth = 2048;

// Fills the LUT nodes from rng and points both LUT classes of block at lut,
// whose input map covers `grid` nodes on each of `components` axes.
inline void FillSepLut(std::mt19937 &rng, std::vector<uint32_t> &nodes, ht::SEP_LUT &lut,
                       ht::SEP_LUT_BLOCK &block, int grid, int components) {
  for (auto &w : nodes) w = rng();
  lut.lutData = nodes.data();
  ht::BuildInputMap(lut.inputMap, grid, components);
  block.lutClass0 = block.lutClass1 = &lut;
}

// Two lines of interleaved pixels, sample c of pixel k on line l being
// value(k, c, l); lines[l * components + c] points at the first sample c.
template <typename Value>
void FillSepLines(std::vector<uint8_t> (&pixels)[2], const uint8_t **lines, int components,
                  Value value) {
  for (int l = 0; l < 2; ++l) {
    pixels[l].resize(static_cast<size_t>(kSepWidth) * components);
    for (int32_t k = 0; k < kSepWidth; ++k) {
      for (int c = 0; c < components; ++c) {
        pixels[l][static_cast<size_t>(k) * components + c] = static_cast<uint8_t>(value(k, c, l));
      }
    }
    for (int c = 0; c < components; ++c) lines[l * components + c] = pixels[l].data() + c;
  }
}

// A band of two lines per ink, `outputWidth` samples wide and rounded up,
// every line valid: the same record the engine makes, without a pool.
inline void SetUpSepBand(ht::BAND_BUFFER &band, std::vector<uint8_t> &data, int inks,
                         int32_t outputWidth, int32_t ink10PlaneIndex) {
  const int32_t lineWidth = (outputWidth + 8) / 8 * 8;
  data.assign(static_cast<size_t>(2 * inks) * lineWidth, 0);
  band.planeCount = inks;
  band.lineWidth = lineWidth;
  band.sampleSize = 1;
  band.data = data.data();
  band.ink10PlaneIndex = ink10PlaneIndex;
  for (int p = 0; p < inks; ++p) band.lineValid[p][0] = band.lineValid[p][1] = 1;
}

// The reference model's band for a kernel band of `bytes` bytes.
inline testing::RgbModelBand SepModelBand(const ht::BAND_BUFFER &band, size_t bytes) {
  testing::RgbModelBand model;
  model.planes = band.planeCount;
  model.lineWidth = band.lineWidth;
  model.samples.assign(bytes, 0);
  return model;
}

// Runs kernel k over the whole line pair from a copy of the line pointers.
template <size_t N>
void RunSepKernel(ht::SEP_KERNEL k, const ht::SEP_LUT_BLOCK &block, const void *aux,
                  ht::BAND_BUFFER &band, uint32_t seed, const uint8_t *const (&lines)[N],
                  int32_t pixelStride, int32_t scale, const uint8_t *attr0, const uint8_t *attr1,
                  int32_t attributeStride) {
  const uint8_t *copy[N];
  std::copy(lines, lines + N, copy);
  const uint8_t **planes = copy;
  const uint8_t *a[2] = {attr0, attr1};
  k(&block, aux, &band, seed, pixelStride, 1, scale, &planes, a, attributeStride, 0, kSepWidth);
}

// The setup of a benchmark from its arguments: inks, scale, input.
template <typename Setup>
Setup SepSetup(const benchmark::State &state) {
  return Setup(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
               static_cast<int>(state.range(2)));
}

// Every ink count by every scale by the three inputs 0, 1 and 2.
inline void SepArgs(benchmark::internal::Benchmark *b, std::initializer_list<int> inks,
                    std::initializer_list<int> scales) {
  for (const int n : inks) {
    for (const int s : scales) {
      for (const int in : {0, 1, 2}) b->Args({n, s, in});
    }
  }
  b->ArgNames({"inks", "scale", "input"});
}

// Times body(seed), seeds counting from 1, as `pixels` input pixels a run.
template <typename Body>
void TimeSep(benchmark::State &state, int64_t pixels, Body body) {
  uint32_t seed = 1;
  for (auto _ : state) {
    body(seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

}  // namespace vorn::bench
