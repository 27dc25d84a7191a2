// The RGB LUT fill (64^3 nodes from a colour table of 9 nodes per axis) for
// 4, 8 and 16 inks, in nodes per second, beside a copy of as many bytes as
// the LUT holds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/engine/curves.h"
#include "halftone/engine/lut_build.h"
#include "halftone/engine/ruk_helpers.h"

namespace {

using namespace vorn::ht;

constexpr int32_t kGrid = 9;
constexpr int32_t kLutNodes = 64 * 64 * 64;

// The inputs of one fill. grid.nodes points into this object's own nodes vector, so a copied Table
// would still read the nodes of the one it was copied from.
struct Table {
  std::vector<uint8_t> nodes;
  LUT_GRID_RECORD grid{};
  uint32_t curveA[256];
  uint32_t curveB[kCurveEntries];
  uint32_t nodeMap[256];
  int32_t positions[64];

  explicit Table(int32_t inks) : nodes(kGrid * kGrid * kGrid * inks) {
    // Seeding with the ink count gives each run for that count the same node bytes.
    std::mt19937 rng(inks);
    for (auto& v : nodes) v = static_cast<uint8_t>(rng());
    grid.nodes = nodes.data();
    grid.gridSize = kGrid;
    // Spreads the nine nodes over 0 to 255, rounding down: 0, 31, 63, 95 and so on up to 255. This
    // must run before BuildNodeMap, which is handed these positions.
    for (int32_t i = 0; i < kGrid; ++i) grid.positions[i] = i * 255 / (kGrid - 1);
    grid.inkCount = inks;
    grid.inputCount = 3;
    grid.clearInk = -1;
    grid.positionScale = 1024;
    BuildToneTable(curveA, 120, 90);
    BuildInverseCurve(curveB, 120, 90);
    BuildNodeMap(nodeMap, kGrid, grid.positions);
    GetNodePositions(positions, 64, 3);
  }
  size_t LutBytes() const { return static_cast<size_t>(kLutNodes) * (grid.inkCount + 3) / 4 * 4; }
};

void BM_FillLut3(benchmark::State& state) {
  Table t(static_cast<int32_t>(state.range(0)));
  // The vector zeroes its words here, so first-touch page costs fall outside the timed loop.
  std::vector<uint32_t> lut(t.LutBytes() / 4);
  for (auto _ : state) {
    FillLut3(lut.data(), &t.grid, 64, t.positions, t.curveA, t.curveB, t.nodeMap);
    benchmark::DoNotOptimize(lut.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLutNodes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.LutBytes()));
}
BENCHMARK(BM_FillLut3)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// The same bytes copied: items are LUT nodes, so the figures compare.
void BM_CopyLutBytes(benchmark::State& state) {
  // Built only for its LutBytes(); the copy reads none of its nodes or curves.
  Table t(static_cast<int32_t>(state.range(0)));
  std::vector<uint8_t> from(t.LutBytes(), 0x5A), to(t.LutBytes());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    // Exposing the pointer and then clobbering memory makes the copied bytes count as used;
    // otherwise the compiler could drop the memcpy.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLutNodes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.LutBytes()));
}
// Times print in microseconds here but in milliseconds for the fill, so compare the rates instead.
BENCHMARK(BM_CopyLutBytes)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
