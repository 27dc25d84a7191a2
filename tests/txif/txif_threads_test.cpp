// Parallel weave instances as the core runs them: one caller per instance,
// up to 16 at once, sharing nothing but the module.
#include <gtest/gtest.h>

#include <thread>

#include "tests/txif/txif_harness.h"

namespace vorn::testing {
namespace {

TEST(TxifThreads, InstancesRunOnTheirOwnThreads) {
  TxCore core;
  core.params.SetInt(0x66D, 8);
  ASSERT_EQ(core.StartPage(8), 0u);
  std::vector<uint8_t> band(4 * 16 * 50, 0x33);
  TXIF_DO_PARAM p{};
  p.inkNum = 4;
  p.inkOffset = 16 * 50;
  p.data = band.data();
  p.size = 4 * 50;
  p.htLineNum = 16;
  std::vector<uint32_t> results(8, 99);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      uint32_t rc = 0;
      for (uint32_t chunk = 0; chunk < 20 && rc == 0; ++chunk) {
        TXIF_DO_PARAM q = p;
        q.vPosition = chunk * 16;
        rc = core.tx.DoTravex(core.handles[i], &q);
      }
      results[i] = rc;
    });
  }
  for (std::thread& t : threads) t.join();
  for (uint32_t rc : results) EXPECT_EQ(rc, 0u);
  EXPECT_EQ(core.EndPage(), 0u);
  // Terminating on several threads at once.
  threads.clear();
  for (size_t i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { results[i] = core.tx.Terminate(core.handles[i], 1); });
  }
  for (std::thread& t : threads) t.join();
  for (uint32_t rc : results) EXPECT_EQ(rc, 0u);
  for (void*& h : core.handles) h = nullptr;
}

}  // namespace
}  // namespace vorn::testing
