// Value-vector lookups of the colour table layer, in lookups per second:
// the tetrahedral and n-linear lookups of a 17^3 table with three outputs
// and the n-linear lookup of a 17^4 table with four (the table sampler calls
// them once per node), beside the double-precision CLUT interpolation of the
// same tables as a scalar reference and a copy of the output bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/colour/tables/clut_interp.h"
#include "halftone/colour/tables/grid_lookup.h"

namespace {

using namespace vorn::colour;

constexpr int kPoints = 17;
constexpr int kInputsPerRun = 4096;

struct Table {
  explicit Table(int inputs)
      : inputs(inputs), outputs(inputs == 3 ? 3 : 4), sizes(inputs, kPoints), corners(1 << inputs), cells(inputs),
        fractions(inputs), offsets(1 << inputs), in(kInputsPerRun * inputs), unit(kInputsPerRun * inputs) {
    size_t nodes = 1;
    for (int i = 0; i < inputs; ++i) nodes *= kPoints;
    std::mt19937 rng(17);
    values.resize(nodes * outputs);
    for (auto& v : values) v = static_cast<int32_t>(rng() & 0xFFFF);
    grid = {kCmmData32, inputs, sizes.data(), 16, outputs, nullptr, values.data()};
    GridCornerOffsets(&grid, offsets.data());
    work = {nullptr, corners.data(), cells.data(), fractions.data(), offsets.data()};
    for (size_t k = 0; k < in.size(); ++k) {
      in[k] = static_cast<int32_t>(rng() & 0xFFFF);
      unit[k] = in[k] / 65535.0;
    }
  }
  int inputs, outputs;
  std::vector<int32_t> sizes, values, corners, cells, fractions, offsets, in;
  std::vector<double> unit;
  CMM_GRID_TABLE grid{};
  CMM_GRID_WORK work{};
};

void RunLookup(benchmark::State& state, int inputs, int32_t method) {
  Table t(inputs);
  int32_t out[4];
  for (auto _ : state) {
    for (int p = 0; p < kInputsPerRun; ++p) {
      CMM_VALUE_IO io{16, 16, &t.in[p * inputs], out};
      GridLookup(&t.grid, &t.work, method, &io);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kInputsPerRun);
}

void BM_Tetrahedral3(benchmark::State& state) { RunLookup(state, 3, kGridTetrahedral); }
void BM_Multilinear3(benchmark::State& state) { RunLookup(state, 3, kGridMultilinear); }
void BM_Multilinear4(benchmark::State& state) { RunLookup(state, 4, kGridMultilinear); }
BENCHMARK(BM_Tetrahedral3);
BENCHMARK(BM_Multilinear3);
BENCHMARK(BM_Multilinear4);

// The double-precision interpolation of the same tables (shapes 0 and 1).
void BM_DoubleReference(benchmark::State& state) {
  const int inputs = static_cast<int>(state.range(0));
  Table t(inputs);
  const CMM_CLUT_DESC desc{kCmmData32, kPoints, 16, t.values.data()};
  double out[4];
  for (auto _ : state) {
    for (int p = 0; p < kInputsPerRun; ++p) {
      ClutInterpolate(inputs == 3 ? kClutShape3to3 : kClutShape4to4, &desc, &t.unit[p * inputs], out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kInputsPerRun);
}
BENCHMARK(BM_DoubleReference)->Arg(3)->Arg(4);

// Copying the output values of as many lookups: the memory bound.
void BM_CopyOutputs(benchmark::State& state) {
  std::vector<int32_t> from(kInputsPerRun * 4, 7), to(kInputsPerRun * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(int32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInputsPerRun);
}
BENCHMARK(BM_CopyOutputs);

}  // namespace
