// The stand-ins log calls from many threads at once, as the halftone stage's
// workers and the parallel weave instances make them.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "htif.h"
#include "tests/support/standin_control.h"

using vorn::standin::StandinControl;
using vorn::standin::StandinPath;

// Runs eight threads that each open a front, halftone their own input to the end and terminate,
// then compares the line and call totals after the join. The threads share the module, its options
// and its call log, so the width is set before they start. A lost log entry or a mix-up between
// fronts would show in the totals.
TEST(StandinThreads, FrontsOnSeparateThreadsAreIndependent) {
  StandinControl ctl(StandinPath(vorn::standin::kHt));
  ctl.Reset();
  ctl.SetOption("width", 16);
  auto init = ctl.Export<PFN_HTIF_Initialize>("HTIF_Initialize");
  auto halftone = ctl.Export<PFN_HTIF_DoHalftone>("HTIF_DoHalftone");
  auto terminate = ctl.Export<PFN_HTIF_Terminate>("HTIF_Terminate");

  constexpr int kThreads = 8, kCalls = 50;
  std::vector<int> lines(kThreads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    pool.emplace_back([&, t] {
      HT_INIT_PARAM ip{};
      HTIF_HANDLE h = nullptr;
      if (init(&h, &ip) != VORN_OK) return;
      std::vector<uint8_t> in(16 * 2 * kCalls, static_cast<uint8_t>(0x80));
      HT_DO_PARAM p{};
      p.inputData[0] = in.data();
      p.inputChNum = 1;
      p.bpl = 16;
      p.width = 16;
      p.height = 2 * kCalls;
      p.yExpand = 100;
      const int32_t clip[4] = {0, 0, 16, 2 * kCalls};
      std::memcpy(p.clipRect, clip, sizeof clip);
      // Two lines of 16 pixels fit in these 4 bytes at one bit per pixel and one ink.
      uint8_t buf[4];
      for (int c = 0; c < kCalls; ++c) {
        HT_DO_OUTPUT out{};
        out.outputData = buf;
        // Each thread adds only to its own element, so no lock is needed. With 100 input lines and
        // 2 a call, 50 calls use up the input exactly; a thread whose init failed leaves 0.
        if (halftone(h, &p, &out) == VORN_OK) lines[t] += out.outputLineNum;
      }
      terminate(h, 0);
    });
  }
  for (auto& th : pool) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(lines[t], 2 * kCalls) << t;
  EXPECT_EQ(ctl.CallCount("HTIF_DoHalftone"), size_t{kThreads} * kCalls);
  // Initialize and Terminate add two calls per thread: 8 * (50 + 2) = 416.
  EXPECT_EQ(ctl.CallCount(), size_t{kThreads} * (kCalls + 2));
  EXPECT_EQ(ctl.LiveCount(), 0u);
}
