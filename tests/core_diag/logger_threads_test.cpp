// The diagnostics record written from several threads that share its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/resfile/debug_logger.h"
#include "diag_env.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn::resfile;
using namespace vorn_test;

// Two threads append error texts through one logger and one lock, to show that the kept text comes
// whole from one of them and that no log line is lost or mixed.
class LoggerThreadsTest : public DiagTest {
 protected:
  LoggerThreadsTest() { ResetDebugLogger(&logger); }
  CDebugLogger logger;
};

TEST_F(LoggerThreadsTest, ErrorTextIsKeptInsideTheSharedLock) {
  ASSERT_TRUE(SetLogFolder(&logger, log_dir.c_str()));
  vorn::platform::CriticalSection lock;
  constexpr int kLines = 50;
  const std::string texts[2] = {"from a\n", "from b\n"};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (const std::string& text : texts) {
    // Each thread spins until go is set, so that neither finishes its 50 lines before the other
    // exists.
    threads.emplace_back([&, text] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) vorn::resfile::WriteErrorText(&logger, text.c_str(), &lock);
    });
  }
  go.store(true);  // both start together: the first texts meet
  for (std::thread& t : threads) t.join();

  // Either thread may win the race; a blend of both texts may not.
  const std::string kept = logger.error_text;
  EXPECT_TRUE(kept == texts[0] || kept == texts[1]) << kept;
  // Every line reached the error log whole: 2 x 50 lines of 7 bytes.
  const std::string log = ::vorn::fixtures::ReadFileText(Log(1, "ErrStrInfo.log"));
  EXPECT_EQ(log.size(), 2u * kLines * 7);
  size_t a = 0, b = 0;
  // Stepping by 7 works because both texts have that length; one torn line would leave a or b
  // short of 50.
  for (size_t at = 0; at + 7 <= log.size(); at += 7) {
    const std::string line = log.substr(at, 7);
    a += line == texts[0];
    b += line == texts[1];
  }
  EXPECT_EQ(a, size_t{kLines});
  EXPECT_EQ(b, size_t{kLines});
}

}  // namespace
