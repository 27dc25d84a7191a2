// Sixteen weave instances writing error lines into the core's error log at
// once, each with its own trace file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/txif/trace_folder.h"
#include "tests/txif/txif_harness.h"

namespace vorn::testing {
namespace {

TEST(TxifTraceThreads, ErrorLinesOfSixteenInstancesStayWhole) {
  constexpr int kInstances = 16;
  constexpr int kFailures = 25;
  const std::string line = "TX : Simple Trandform Module Error(7223)\n";
  TraceFolder folder;
  TxCore core;
  core.log = &folder.logger;
  core.params.SetInt(0x66D, kInstances);
  ASSERT_EQ(core.StartPage(kInstances), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  std::vector<int> refused(kInstances, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstances; ++i) {
    threads.emplace_back([&, i] {
      TXIF_DO_PARAM end{};
      end.htLineNum = 1;
      end.bPageEnd = 1;
      // No page is open: every page end fails and writes its error line.
      for (int k = 0; k < kFailures; ++k) {
        if (core.DoTravex(static_cast<size_t>(i), end) == (0x7F200000u | 7223)) ++refused[static_cast<size_t>(i)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n : refused) EXPECT_EQ(n, kFailures);
  std::istringstream log(folder.ErrorLog());
  int lines = 0;
  for (std::string got; std::getline(log, got); ++lines) ASSERT_EQ(got + "\n", line) << "line " << lines;
  EXPECT_EQ(lines, kInstances * kFailures);
  EXPECT_EQ(std::string(folder.logger.error_text), line);
  // Each instance's own file, balanced to the last return line.
  for (int n = 1; n <= kInstances; ++n) {
    const std::string last = "\t return_code = 7F201C37\n\n";
    const std::string trace = folder.Trace(n);
    ASSERT_GE(trace.size(), last.size());
    EXPECT_EQ(trace.substr(trace.size() - last.size()), last) << n;
  }
  ASSERT_EQ(core.EndJob(), 0u);
}

}  // namespace
}  // namespace vorn::testing
