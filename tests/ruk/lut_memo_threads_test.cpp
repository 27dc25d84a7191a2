// Engines on several threads build their three-input LUTs at the same time,
// from the same table and from tables that differ in a node byte or in the
// ink cleared at the white node: every build gives the LUT of its own table,
// as the fill without the kept last result gives it.
#include <gtest/gtest.h>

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

constexpr int32_t kNodes = 32;
constexpr int32_t kInks = 4;
constexpr size_t kWords = size_t{kNodes} * kNodes * kNodes * ((kInks + 3) / 4);

TEST(RukLutMemoThreads, ConcurrentBuildsEachGetTheirOwnTable) {
  uint32_t curveA[256];
  uint32_t curveB[kCurveEntries];
  ASSERT_EQ(BuildToneTable(curveA, 100, 100), 0);
  ASSERT_EQ(BuildInverseCurve(curveB, 100, 100), 0);
  // Three tables of two nodes per axis: random bytes, one node byte
  // changed, and the first with ink 2 cleared at the white node.
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> nodes(3, std::vector<uint8_t>(8 * kInks));
  for (uint8_t& v : nodes[0]) v = static_cast<uint8_t>(rng());
  nodes[1] = nodes[0];
  nodes[1][9] ^= 0x80;
  nodes[2] = nodes[0];
  std::vector<LUT_GRID_RECORD> grids(3);
  for (size_t t = 0; t < grids.size(); ++t) {
    LUT_GRID_RECORD& g = grids[t];
    g = LUT_GRID_RECORD{};
    g.nodes = nodes[t].data();
    g.gridSize = 2;
    g.positions[1] = 255;
    g.inkCount = kInks;
    g.inputCount = 3;
    g.clearInk = -1;
    g.positionScale = 1024;
  }
  grids[2].clearFlag = 1;
  grids[2].clearInk = 2;
  std::vector<uint32_t> map(256);
  ASSERT_EQ(BuildNodeMap(map.data(), 2, grids[0].positions), 0);
  int32_t positions[kNodes];
  ASSERT_EQ(GetNodePositions(positions, kNodes, 3), 0);
  std::vector<std::vector<uint32_t>> expected(3, std::vector<uint32_t>(kWords));
  for (size_t t = 0; t < grids.size(); ++t) {
    ASSERT_EQ(FillLut3(expected[t].data(), &grids[t], kNodes, positions, curveA, curveB, map.data()), 0);
  }
  ASSERT_NE(expected[0], expected[1]);
  ASSERT_NE(expected[0], expected[2]);

  constexpr int kThreads = 4;
  constexpr int kBuilds = 12;
  std::atomic<int> ready{0};
  std::vector<int> wrong(kThreads, 0);
  auto worker = [&](int k) {
    RUK_MEM_POOL* pool = PoolCreate(&Allocate, &Release, nullptr);
    ready.fetch_add(1);
    while (ready.load() < kThreads) std::this_thread::yield();
    for (int i = 0; i < kBuilds; ++i) {
      // Thread k starts on table k % 3: the tables alternate in the memo.
      const size_t t = static_cast<size_t>(k + i) % grids.size();
      const uint32_t* lut = BuildLutData(&grids[t], nullptr, curveA, curveB, map.data(), kNodes, pool, nullptr);
      if (lut == nullptr || std::memcmp(lut, expected[t].data(), kWords * 4) != 0) ++wrong[k];
    }
    PoolDestroy(pool);
  };
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) threads.emplace_back(worker, k);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace vorn::testing
