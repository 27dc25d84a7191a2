// The engine's error state belongs to the thread that records into it: two
// threads recording different codes at the same time each read their own
// first code.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

TEST(RukErrorStateThreads, EachThreadReadsItsOwnCode) {
  std::atomic<int> ready{0};
  uint32_t seen[2] = {};
  const uint32_t first[2] = {4151, 6751};
  auto worker = [&](int k) {
    SetErrorCode(0);
    SetErrorCode(first[k]);
    // Both threads have recorded before either records again or reads.
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    SetErrorCode(9023);
    seen[k] = RUK_GetErrorInfo(nullptr);
  };
  SetErrorCode(0);
  SetErrorCode(20401);
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], 4151u);
  EXPECT_EQ(seen[1], 6751u);
  EXPECT_EQ(GetErrorCode(nullptr), 20401u) << "the main thread's own code";
  SetErrorCode(0);
}

}  // namespace
}  // namespace vorn::testing
