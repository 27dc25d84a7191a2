// Engines on several threads build their three- and four-input LUTs at the
// same time, from the same table and from tables that differ in a node byte,
// in the ink cleared at the white node or in the four-input position scale:
// every build gives the LUT of its own table, as the fill without the kept
// last result gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "halftone/engine/curves.h"
#include "halftone/engine/lut_build.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

void* Allocate(uint32_t count, int32_t size) {
  return size < 1 ? nullptr : std::calloc(count, static_cast<size_t>(size));
}
uint32_t Release(void* block) {
  std::free(block);
  return 1;
}

// Three-input LUTs of 32 nodes per axis as the engines build them; four-input
// LUTs of 9 nodes per axis (the fill takes any positions), which read the
// same memo code at a ninth of the engines' 32^4 nodes.
int32_t NodesFor(int32_t inputs) { return inputs == 3 ? 32 : 9; }

TEST(RukLutMemoThreads, ConcurrentBuildsEachGetTheirOwnTable) {
  constexpr int32_t kInks = 4;
  uint32_t curveA[256];
  uint32_t curveB[kCurveEntries];
  ASSERT_EQ(BuildToneTable(curveA, 100, 100), 0);
  ASSERT_EQ(BuildInverseCurve(curveB, 100, 100), 0);
  for (const int32_t inputs : {3, 4}) {
    SCOPED_TRACE(::testing::Message() << inputs << " inputs");
    const int32_t nodeCount = NodesFor(inputs);
    size_t words = (kInks + 3) / 4, gridNodes = 1;
    for (int32_t a = 0; a < inputs; ++a) words *= static_cast<size_t>(nodeCount), gridNodes *= 2;
    // Four tables of two nodes per axis: random bytes, one node byte
    // changed, the first with ink 2 cleared at the white node, and the first
    // with its four-input node positions scaled.
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> nodes(4, std::vector<uint8_t>(gridNodes * kInks));
    for (uint8_t& v : nodes[0]) v = static_cast<uint8_t>(rng());
    nodes[1] = nodes[0];
    nodes[1][9] ^= 0x80;
    nodes[2] = nodes[3] = nodes[0];
    std::vector<LUT_GRID_RECORD> grids(4);
    for (size_t t = 0; t < grids.size(); ++t) {
      LUT_GRID_RECORD& g = grids[t];
      g = LUT_GRID_RECORD{};
      g.nodes = nodes[t].data();
      g.gridSize = 2;
      g.positions[1] = 255;
      g.inkCount = kInks;
      g.inputCount = inputs;
      g.clearInk = -1;
      g.positionScale = 1024;
    }
    grids[2].clearFlag = 1;
    grids[2].clearInk = 2;
    grids[3].positionScale = 900;
    std::vector<uint32_t> map(256);
    ASSERT_EQ(BuildNodeMap(map.data(), 2, grids[0].positions), 0);
    int32_t positions[32];
    if (inputs == 3) {
      ASSERT_EQ(GetNodePositions(positions, nodeCount, 3), 0);
    } else {
      for (int32_t i = 0; i < nodeCount; ++i) positions[i] = std::min(32 * i, 255);
    }
    const auto fill = inputs == 3 ? FillLut3 : FillLut4;
    std::vector<std::vector<uint32_t>> expected(grids.size(), std::vector<uint32_t>(words));
    for (size_t t = 0; t < grids.size(); ++t) {
      ASSERT_EQ(fill(expected[t].data(), &grids[t], nodeCount, positions, curveA, curveB, map.data()), 0);
    }
    ASSERT_NE(expected[0], expected[1]);
    ASSERT_NE(expected[0], expected[2]);
    if (inputs == 4) {
      ASSERT_NE(expected[0], expected[3]);
    }

    constexpr int kThreads = 4;
    constexpr int kBuilds = 12;
    std::atomic<int> ready{0};
    std::vector<int> wrong(kThreads, 0);
    auto worker = [&](int k) {
      RUK_MEM_POOL* pool = PoolCreate(&Allocate, &Release, nullptr);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kBuilds; ++i) {
        // Thread k starts on table k % 4, and keeps a table for two builds:
        // the memo sees repeats and changes.
        const size_t t = static_cast<size_t>(k + i / 2) % grids.size();
        const uint32_t* lut =
            BuildLutNodes(&grids[t], nodeCount, nullptr, curveA, curveB, positions, map.data(), pool, nullptr);
        if (lut == nullptr || std::memcmp(lut, expected[t].data(), words * 4) != 0) ++wrong[k];
      }
      PoolDestroy(pool);
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) threads.emplace_back(worker, k);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  }
}

}  // namespace
}  // namespace vorn::testing
