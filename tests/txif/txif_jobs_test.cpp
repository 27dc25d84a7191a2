// Weave instances through the exports as the core drives them: created at
// the first page, re-initialised at every page start (the job restarted only
// when a host value it depends on changed), deleted by TXIF_Terminate.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/txif/txif_harness.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kJobParam = 0x0A000000;

using fixtures::SimpleResource;
using fixtures::WeaveResourceFile;

// The file with resource 768 giving `rows` rows per block.
WeaveResourceFile FileWithRows(uint32_t rows) {
  WeaveResourceFile f = fixtures::DefaultWeaveResourceFile();
  SimpleResource s;
  s.rows_per_block = rows;
  f.simple = s.Bytes();
  return f;
}

bool WasRead(const fixtures::ParamTable& t, uint32_t id) {
  return std::ranges::find(t.reads(), id) != t.reads().end();
}

TEST(TxifJobs, InstanceLivesFromFirstPageToTerminate) {
  TxCore core;
  ASSERT_TRUE(core.tx.ok()) << core.tx.error();
  ASSERT_EQ(core.StartPage(), 0u);
  void* const h = core.handles[0];
  ASSERT_NE(h, nullptr);
  // Field 15 is the rows per block of resource 768.
  EXPECT_EQ(core.feed_units[0], 8u);
  EXPECT_EQ(core.Band(5, 0), 0u);
  EXPECT_EQ(core.Band(3, 5), 0u);
  EXPECT_EQ(core.EndPage(), 0u);
  // The next page reuses the instance.
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.handles[0], h);
  EXPECT_EQ(core.feed_units[0], 8u);
  EXPECT_EQ(core.Band(2, 0), 0u);
  EXPECT_EQ(core.EndPage(), 0u);
  EXPECT_EQ(core.EndJob(), 0u);
  // Deleted: its handle is no longer taken.
  EXPECT_EQ(core.tx.Flush(h), kJobParam);
}

TEST(TxifJobs, UnchangedValuesStartOnlyAPage) {
  TxCore core;
  ASSERT_EQ(core.StartPage(), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  // A new resource 768 reaches the engine only through a new job.
  core.SaveResource(FileWithRows(16));
  core.params.ClearLog();
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.feed_units[0], 8u);
  // No job start: neither the resource path nor the job-start values are read.
  EXPECT_FALSE(WasRead(core.params, 0x10A));
  EXPECT_FALSE(WasRead(core.params, 0x32E));
  EXPECT_FALSE(WasRead(core.params, 0x66D));
}

TEST(TxifJobs, AChangedHostValueRestartsTheJobBeforeThePage) {
  struct Case {
    const char* name;
    std::function<void(TxCore&)> before;  // set-up of the first page
    std::function<void(TxCore&)> change;
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"horizontal resolution", nullptr, [](TxCore& c) { c.params.SetInt(0x302, 360); }, true},
      {"vertical resolution", nullptr, [](TxCore& c) { c.params.SetInt(0x303, 360); }, true},
      {"repeat-mode flag", nullptr, [](TxCore& c) { c.page.repeat_mode = 1; }, true},
      {"dot depth", nullptr, [](TxCore& c) { c.params.SetInt(0x620, 1); }, true},
      {"top margin", nullptr, [](TxCore& c) { c.params.SetInt(0x203, 72); }, true},
      {"margin units with a top margin", [](TxCore& c) { c.params.SetInt(0x203, 72); },
       [](TxCore& c) { c.params.SetInt(0x201, 360); }, true},
      {"margin units without a top margin", nullptr, [](TxCore& c) { c.params.SetInt(0x201, 360); }, false},
      {"left-margin units with a left margin", [](TxCore& c) { c.page.left_margin = 36; },
       [](TxCore& c) { c.params.SetInt(0x200, 360); }, true},
      {"left-margin units without a left margin", nullptr, [](TxCore& c) { c.params.SetInt(0x200, 360); },
       false},
      {"layer factor",
       nullptr,
       [](TxCore& c) {
         c.params.SetInt(0x317, 2);
         c.page.out_groups = 2;
       },
       true},
      {"ink count", nullptr, [](TxCore& c) { c.page.ht_ink_codes = {1, 2, 3}; }, true},
      {"image resolution", nullptr, [](TxCore& c) { c.page.res_x = 720; }, true},
      {"image width", nullptr, [](TxCore& c) { c.page.size_x = 120; }, true},
      {"image height", nullptr, [](TxCore& c) { c.page.size_y = 60; }, true},
      {"paper size only", nullptr, [](TxCore& c) { c.page.paper_size_y = 9000; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxCore core;
    if (c.before) c.before(core);
    ASSERT_EQ(core.StartPage(), 0u);
    ASSERT_EQ(core.EndPage(), 0u);
    core.SaveResource(FileWithRows(16));
    c.change(core);
    ASSERT_EQ(core.StartPage(), 0u);
    EXPECT_EQ(core.feed_units[0], c.restarts ? 16u : 8u);
  }
}

TEST(TxifJobs, JobRestartKeepsTheCachedResourcePath) {
  TxCore core;
  ASSERT_EQ(core.StartPage(), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  // The store's text moves (a longer value replaces the buffer); the
  // instance keeps reading the file it opened the job with.
  core.params.SetText(0x10A, core.resource_path() + ".elsewhere/a/much/longer/path/than/before.plx");
  core.params.SetInt(0x302, 360);
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.feed_units[0], 8u);
}

TEST(TxifJobs, NoPageStartWhileParameter309IsSetAndNothingChanged) {
  TxCore core;
  core.params.SetInt(0x309, 1);
  // A new job always starts its page.
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.feed_units[0], 8u);
  EXPECT_EQ(core.Band(2, 0), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  // Same values: no page is started, field 15 stays as sent, and a band
  // finds no page.
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.feed_units[0], 0u);
  EXPECT_EQ(core.Band(2, 0), 1u);
}

TEST(TxifJobs, SeveralInstancesAreNumberedFromOne) {
  TxCore core;
  core.params.SetInt(0x66D, 3);
  ASSERT_EQ(core.StartPage(3), 0u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(core.handles[i], nullptr);
    EXPECT_EQ(core.feed_units[i], 8u);
  }
  EXPECT_NE(core.handles[0], core.handles[1]);
  EXPECT_EQ(core.Band(4, 0), 0u);
  EXPECT_EQ(core.EndPage(), 0u);
  EXPECT_EQ(core.EndJob(), 0u);
}

TEST(TxifJobs, PageEndAndFlush) {
  TxCore core;
  ASSERT_EQ(core.StartPage(), 0u);
  // A band flagged as the page end still only draws; the page stays open.
  TXIF_DO_PARAM last{};
  std::vector<uint8_t> band(4 * 50, 0);
  last.inkNum = 4;
  last.inkOffset = 50;
  last.data = band.data();
  last.size = 200;
  last.htLineNum = 1;
  last.vPosition = 0;
  last.bPageEnd = 1;
  EXPECT_EQ(core.DoTravex(0, last), 0u);
  // No lines: nothing to do.
  last.htLineNum = 0;
  last.bPageEnd = 0;
  EXPECT_EQ(core.DoTravex(0, last), 0u);
  // Flush ends the page and starts the next one; the core ends that one.
  EXPECT_EQ(core.Flush(), 0u);
  EXPECT_EQ(core.Flush(), 0u);
  EXPECT_EQ(core.EndPage(), 0u);
  // No page left to end.
  EXPECT_EQ(core.EndPage(), 0x7F200000u | 7223);
}

TEST(TxifJobs, TerminateFreesAJobWhateverItsPageState) {
  // Page open; page failed by a refused band; job restarted mid-page. The
  // engine and its buffers go with the instance (the sanitizer trees check
  // that nothing is left).
  {
    TxCore core;
    ASSERT_EQ(core.StartPage(), 0u);
    ASSERT_EQ(core.Band(3, 0), 0u);
    EXPECT_EQ(core.EndJob(), 0u);
  }
  {
    TxCore core;
    ASSERT_EQ(core.StartPage(), 0u);
    ASSERT_EQ(core.Band(3, 0x80000000u), 1u);
    EXPECT_EQ(core.EndJob(), 0u);
  }
  {
    TxCore core;
    ASSERT_EQ(core.StartPage(), 0u);
    ASSERT_EQ(core.Band(3, 0), 0u);
    core.params.SetInt(0x303, 360);
    EXPECT_EQ(core.StartPage(), 0u);
    EXPECT_EQ(core.EndPage(), 0u);
    core.Release();
  }
}

}  // namespace
}  // namespace vorn::testing
