#include "common/platform/handle_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Instances are created and deleted on several host threads at once; every
// id stays unique and every release finds its own object.
TEST(HandleRegistryThreads, ConcurrentIssueAndRelease) {
  vorn::platform::HandleRegistry<int> reg;
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::vector<uint32_t>> issued(kThreads);
  std::vector<int> objs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const uint32_t id = reg.AddWithId(&objs[t]);
        issued[t].push_back(id);
        if (reg.FindId(id) != &objs[t] || reg.ReleaseId(id) != &objs[t]) issued[t].push_back(0);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& v : issued) {
    for (uint32_t id : v) {
      ASSERT_NE(id, 0u);
      ASSERT_TRUE(all.insert(id).second);
    }
  }
  EXPECT_EQ(all.size(), size_t{kThreads} * kRounds);
  EXPECT_EQ(reg.LiveCount(), 0u);
}

}  // namespace
