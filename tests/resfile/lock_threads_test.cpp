/*
 * Four threads each enter one shared critical section twice, bump a plain counter and leave twice,
 * 1000 times over; the total of 4000 needs both mutual exclusion and re-entry by the owner.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/resfile/base.h"

using namespace vorn::resfile;

namespace {

TEST(LockThreads, EnterLockSerialisesWriters) {
  vorn::platform::CriticalSection cs;
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(EnterLock(&cs), 1);
        EnterLock(&cs);  // the owner enters again
        ++counter;
        LeaveLock(&cs);
        LeaveLock(&cs);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 4000);
}

}  // namespace
