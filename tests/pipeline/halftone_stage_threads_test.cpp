// Pages through the plain halftone stage on 1, 4 and 16 worker threads: the
// band output sets the output stage receives are the same bytes for every
// thread count and equal the dots worked out here from the input pattern;
// the line an engine still holds at the page's end arrives with the flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "halftone_stage_job.h"

namespace {

using namespace vorn_test;

constexpr int32_t kWidth = 64;
constexpr int32_t kLineBytes = kWidth * 2 / 8;  // 2-bit dots
constexpr int32_t kDither = 16;

// Threads of this process.
int32_t TaskCount() {
  int32_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A joined thread can still be listed for a moment: the join returns when the
// thread has cleared its id, before the kernel has removed its task. Waits
// (up to 5 s) until the count equals `want`; the count last read.
int32_t TaskCountOnceSettledAt(int32_t want) {
  int32_t n = TaskCount();
  for (int i = 0; i < 5000 && n != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = TaskCount();
  }
  return n;
}

// The thread count before a job: one thread is started and joined first, so
// that a helper thread a sanitizer runtime starts with the first thread is
// already counted; the count is read once it has not changed for 20 ms.
int32_t BaseTaskCount() {
  std::thread([] {}).join();
  int32_t n = TaskCount();
  for (int same = 0, i = 0; same < 20 && i < 5000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int32_t m = TaskCount();
    same = m == n ? same + 1 : 0;
    n = m;
  }
  return n;
}

// Line l of a plane of kLineBytes-byte lines.
std::vector<uint8_t> Line(const std::vector<uint8_t>& plane, int32_t l) {
  return std::vector<uint8_t>(plane.begin() + l * kLineBytes, plane.begin() + (l + 1) * kLineBytes);
}

class HalftoneThreads : public HalftoneJob {
 protected:
  // An instance on `threads` workers over the stand-in's front with its
  // 2 x 2 dither; the sets seen so far are dropped.
  void NewInstance(int32_t threads) {
    seen->clear();
    Front(2, 2, kDither);
    EXPECT_EQ(CreateHt(threads), VORN_OK) << Text();
  }

  // Bands of the given heights, one below the other from line 0, filled
  // with the pattern; `afterEach` runs after each band is sent.
  void SendBands(const std::vector<int32_t>& bands, const std::function<void()>& afterEach = {}) {
    int32_t top = 0;
    for (int32_t h : bands) {
      auto band = PatternBand(top, top + h);
      EXPECT_EQ(Send(*band), VORN_OK) << Text();
      top += h;
      if (afterEach) afterEach();
    }
  }

  // The page for bands of the given heights.
  static Page PageFor(const std::vector<int32_t>& bands) {
    int32_t lines = 0;
    for (int32_t h : bands) lines += h;
    return TallPage(lines);
  }

  // One page of bands of the given heights; the sets the output stage saw.
  // With `inPieces` the output stage takes each band in pieces.
  std::vector<SeenSet> RunPage(int32_t threads, const std::vector<int32_t>& bands, bool inPieces = false) {
    pieces->on = inPieces;
    pieces->bands.clear();
    NewInstance(threads);
    EXPECT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
    Page page = PageFor(bands);
    EXPECT_EQ(StartPage(page), VORN_OK) << Text();
    EXPECT_EQ(Stage()->pageThreadNum(), threads);
    SendBands(bands);
    EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    EXPECT_EQ(VORN_EndJob(handle), VORN_OK) << Text();
    DeleteInstance();
    return *seen;
  }
};

// The set's one group holds four planes of its lines: the stand-in's dots of
// the pattern for inks 201 and 202, nothing for 203 and 204.
void ExpectPatternDots(const SeenSet& s) {
  ASSERT_EQ(s.planes.size(), 1u);
  ASSERT_EQ(s.planes[0].size(), 4u);
  for (int32_t p = 0; p < 4; ++p) {
    const std::vector<uint8_t>& plane = s.planes[0][static_cast<size_t>(p)];
    ASSERT_EQ(plane.size(), static_cast<size_t>(s.lineCount * kLineBytes));
    for (int32_t l = 0; l < s.lineCount; ++l) {
      const int32_t u = s.firstLine + l;
      const std::vector<uint8_t> want =
          p < 2 ? HalftoneJob::DotRow(p, u, u, kDither) : std::vector<uint8_t>(kLineBytes, 0);
      ASSERT_EQ(Line(plane, l), want) << "ink " << p << " line " << u;
    }
  }
}

TEST_F(HalftoneThreads, SameBytesForEveryThreadCountAndAsWorkedOut) {
  // Odd bands: the last share of a band leaves one line in its engine,
  // which the next band's first share (trimmed by one line) takes up; the
  // page's last line leaves with the flush.
  const std::vector<int32_t> bands = {41, 40, 42};
  const std::vector<SeenSet> one = RunPage(1, bands);
  for (int32_t threads : {4, 16}) {
    EXPECT_TRUE(RunPage(threads, bands) == one) << threads << " threads";
    // In pieces as the items finish, the band's last lines with its last
    // item; the output stage checks that the pieces join to the band's set.
    EXPECT_TRUE(RunPage(threads, bands, true) == one) << threads << " threads in pieces";
    ASSERT_EQ(pieces->bands.size(), 3u);
    const int32_t bandLines[] = {40, 40, 42};
    for (size_t b = 0; b < pieces->bands.size(); ++b) {
      int32_t lines = 0;
      for (const int32_t piece : pieces->bands[b]) {
        EXPECT_GE(piece, 1);
        lines += piece;
      }
      EXPECT_EQ(lines, bandLines[b]) << threads << " threads, band " << b;
    }
  }
  // One band on one thread goes out whole.
  RunPage(1, bands, true);
  EXPECT_TRUE(pieces->bands.empty());

  // Three bands and the flush: lines 0-39, 40-79, 80-121, then 122.
  ASSERT_EQ(one.size(), 4u);
  const int32_t first[] = {0, 40, 80, 122};
  const int32_t count[] = {40, 40, 42, 1};
  for (size_t b = 0; b < one.size(); ++b) {
    SCOPED_TRACE(b);
    const SeenSet& s = one[b];
    EXPECT_EQ(s.final, b == 3 ? 1 : 0);
    EXPECT_EQ(s.firstLine, first[b]);
    EXPECT_EQ(s.lineCount, count[b]);
    ASSERT_EQ(s.groups.size(), 1u);
    const GroupShape& g = s.groups[0];
    // The page's one group holds all four inks of the print-mode set; the
    // conversion fills 201 and 202.
    EXPECT_EQ(g.inkCodes, (std::vector<int32_t>{201, 202, 203, 204}));
    EXPECT_EQ(g.outputLineSize, 4 * kLineBytes);
    EXPECT_EQ(g.vPos, first[b]);
    EXPECT_EQ(g.outputLineNum, count[b]);
    EXPECT_EQ(g.inkOffset, kLineBytes * g.bufferHeight);
    ASSERT_NO_FATAL_FAILURE(ExpectPatternDots(s));
  }
}

TEST_F(HalftoneThreads, ShorterBandsAfterATallOneKeepNoDotsOfIt) {
  // The buffers are made for the first, tallest band; in the shorter bands
  // after it the planes of inks 203 and 204 lie where the first band's dots
  // of 201 and 202 were, so every byte the band does not write must have
  // been cleared, whichever worker cleared it.
  const std::vector<int32_t> bands = {96, 64, 40, 24, 18};
  for (int32_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const std::vector<SeenSet> sets = RunPage(threads, bands);
    ASSERT_EQ(sets.size(), bands.size());
    for (const SeenSet& s : sets) ASSERT_NO_FATAL_FAILURE(ExpectPatternDots(s));
  }
}

TEST_F(HalftoneThreads, ExpandedBandsAndAThreadCountAboveSixteen) {
  // 1080 print lines per 720 image lines: three output rows per two input
  // rows; 40 threads are held to 16.
  auto run = [&](int32_t threads) {
    NewInstance(threads);
    const int32_t r = 1080;
    EXPECT_EQ(VORN_PrvSetValue(handle, 1567, &r, 1), VORN_OK);
    EXPECT_EQ(VORN_StartJob(handle), VORN_OK);
    Page page = TallPage(100);
    EXPECT_EQ(StartPage(page), VORN_OK) << Text();
    SendBands({50, 50});
    EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    const int32_t engines = Stage()->pageThreadNum();
    DeleteInstance();
    return std::make_pair(*seen, engines);
  };
  const auto [one, oneThreads] = run(1);
  const auto [many, manyThreads] = run(40);
  EXPECT_EQ(oneThreads, 1);
  EXPECT_EQ(manyThreads, 16);
  EXPECT_TRUE(one == many);
  // 150 output rows; output row u samples input row u * 100 / 150.
  int32_t total = 0;
  for (const SeenSet& s : one) {
    for (int32_t l = 0; l < s.lineCount; ++l) {
      const int32_t u = s.firstLine + l;
      const std::vector<uint8_t> got = Line(s.planes[0][0], l);
      const std::vector<uint8_t> want = DotRow(0, u, u * 100 / 150, kDither);
      ASSERT_EQ(got, want) << "row " << u;
    }
    total += s.lineCount;
  }
  EXPECT_EQ(total, 150);
}

TEST_F(HalftoneThreads, WorkersServeEveryBandPageAndJobAndEndWithThem) {
  // Two jobs of two pages on one instance; the second page has a band below
  // 16 lines, which runs on one thread between threaded bands.
  auto runJob = [&](int32_t base, int32_t* during) {
    EXPECT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
    const std::vector<std::vector<int32_t>> pages = {{41, 40}, {30, 9, 33}};
    for (const std::vector<int32_t>& bands : pages) {
      Page page = PageFor(bands);
      EXPECT_EQ(StartPage(page), VORN_OK) << Text();
      SendBands(bands, [&] { *during = std::max(*during, TaskCount() - base); });
      EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    }
    EXPECT_EQ(VORN_EndJob(handle), VORN_OK) << Text();
    EXPECT_EQ(TaskCountOnceSettledAt(base), base) << "threads left after the job";
  };
  auto run = [&](int32_t threads) {
    const int32_t base = BaseTaskCount();
    NewInstance(threads);
    int32_t during = 0;
    runJob(base, &during);
    runJob(base, &during);
    // Threads are kept from band to band, never more than the count.
    EXPECT_EQ(during, threads > 1 ? threads : 0);
    DeleteInstance();
    EXPECT_EQ(TaskCountOnceSettledAt(base), base) << "threads left after the instance";
    return *seen;
  };
  const std::vector<SeenSet> one = run(1);
  const std::vector<SeenSet> eight = run(8);
  ASSERT_EQ(one.size(), 12u);  // per job: 2 bands and a flush, 3 bands and a flush
  EXPECT_TRUE(one == eight);
}

TEST_F(HalftoneThreads, ABandInPiecesRunsOnTheThreadCountWithTheCaller) {
  // The caller halftones the band's first items and then takes the pieces:
  // with it the band runs on `threads` threads, the pool starting one
  // fewer; the bytes are those of one thread.
  const std::vector<int32_t> bands = {41, 40, 42};
  const std::vector<SeenSet> one = RunPage(1, bands);
  for (const int32_t threads : {2, 4, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    pieces->on = true;
    pieces->bands.clear();
    const int32_t base = BaseTaskCount();
    NewInstance(threads);
    EXPECT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
    Page page = PageFor(bands);
    EXPECT_EQ(StartPage(page), VORN_OK) << Text();
    int32_t during = 0;
    SendBands(bands, [&] { during = std::max(during, TaskCount() - base); });
    EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    EXPECT_EQ(VORN_EndJob(handle), VORN_OK) << Text();
    EXPECT_EQ(pieces->bands.size(), bands.size());
    EXPECT_EQ(during, threads - 1);
    EXPECT_TRUE(*seen == one);
    DeleteInstance();
  }
}

TEST_F(HalftoneThreads, AnInstanceDeletedInsideAJobEndsItsWorkers) {
  Front(2, 2, kDither);
  const int32_t base = BaseTaskCount();
  ASSERT_EQ(CreateHt(4), VORN_OK) << Text();
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page page = TallPage(100);
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  auto band = PatternBand(0, 100);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  EXPECT_EQ(TaskCount(), base + 4);
  DeleteInstance();
  EXPECT_EQ(TaskCountOnceSettledAt(base), base);
}

TEST_F(HalftoneThreads, AFailingWorkerFailsTheBandWithItsCode) {
  // Also with the band taken in pieces: the pieces stop at the failed
  // item, and the band's result is the same.
  for (const bool inPieces : {false, true}) {
    SCOPED_TRACE(inPieces ? "in pieces" : "whole");
    pieces->on = inPieces;
    ht.Reset();
    Front();
    ASSERT_EQ(CreateHt(4), VORN_OK) << Text();
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
    Page page = TallPage(100);
    ASSERT_EQ(StartPage(page), VORN_OK) << Text();
    // One of the four workers' calls fails; the others still run.
    ht.Fail("HTIF_DoHalftone", 5, 1, 0x7F100123);
    auto band = PatternBand(0, 100);
    EXPECT_EQ(Send(*band), VORN_ERR_INTERNAL);
    EXPECT_EQ(Full(VORN_ERR_INTERNAL), 0x7F100123u);
    EXPECT_EQ(Text(), "Halftone process error\n");
    EXPECT_TRUE(seen->empty());
    DeleteInstance();
  }
}

TEST_F(HalftoneThreads, AFailedPieceFailsTheBandAsItsBandOutWould) {
  // Bands of 64 lines on 4 threads. Band 2 goes out whole and its BandOut
  // fails; band 3 goes in pieces and its first piece fails the same way:
  // no further piece goes out and the band's result is band 2's. Band 4
  // goes out in pieces again (how many depends on how the items finish).
  NewInstance(4);
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
  Page page = TallPage(256);
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  auto b1 = PatternBand(0, 64);
  ASSERT_EQ(Send(*b1), VORN_OK) << Text();
  const auto out = std::find_if(script->calls.begin(), script->calls.end(),
                                [](const std::string& c) { return c.rfind("OUT BandOut 64 ", 0) == 0; });
  ASSERT_NE(out, script->calls.end());
  const std::string bandOut = *out;
  script->results[bandOut] = VORN_ERR_SPOOL;
  auto b2 = PatternBand(64, 128);
  const uint32_t whole = Send(*b2);
  EXPECT_NE(whole, VORN_OK);
  script->results.erase(bandOut);

  pieces->on = true;
  script->results["OUT BandPiece"] = VORN_ERR_SPOOL;
  auto b3 = PatternBand(128, 192);
  EXPECT_EQ(Send(*b3), whole);
  ASSERT_EQ(pieces->bands.size(), 1u);
  EXPECT_EQ(pieces->bands[0].size(), 1u);
  script->results.erase("OUT BandPiece");
  auto b4 = PatternBand(192, 256);
  EXPECT_EQ(Send(*b4), VORN_OK) << Text();
  ASSERT_EQ(pieces->bands.size(), 2u);
  ASSERT_EQ(seen->size(), 4u);  // band 3's set is seen at its end as well
  EXPECT_EQ(seen->back().firstLine, 192);
  EXPECT_EQ(seen->back().lineCount, 64);
  ASSERT_NO_FATAL_FAILURE(ExpectPatternDots(seen->back()));
}

TEST_F(HalftoneThreads, AThreadCountThatDropsBetweenPagesEndsTheEnginesBeyondIt) {
  // Page 1 on 4 workers: a band of 41 lines in items of 4 gives worker 2
  // the last line (the eleventh item), so its engine holds one; the page's flush does not see it (the held-line
  // queries fail), so the line stays there. Page 2 on 2 workers must neither
  // run on nor end the page of engines made for page 1: they end when page 2
  // starts, with what they hold.
  Front(2, 2, kDither);
  ASSERT_EQ(CreateHt(4), VORN_OK) << Text();
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page first = TallPage(41);
  ASSERT_EQ(StartPage(first), VORN_OK) << Text();
  auto band = PatternBand(0, 41);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  const HTIF_HANDLE surplus[] = {Stage()->GetEngineHandle(0, 2), Stage()->GetEngineHandle(0, 3)};
  ASSERT_NE(surplus[0], nullptr);
  ASSERT_NE(surplus[1], nullptr);
  int32_t held = 0;
  ASSERT_EQ(ht.Export<PFN_HTIF_GetUnprocessedLineNum>("HTIF_GetUnprocessedLineNum")(surplus[0], &held), VORN_OK);
  ASSERT_EQ(held, 1);
  ht.Fail("HTIF_GetUnprocessedLineNum", 1, 4, VORN_ERR_PARAM);
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();

  const int32_t two = 2;
  ASSERT_EQ(VORN_PrvSetValue(handle, 289, &two, 1), VORN_OK);
  ht.Reset();
  Front(2, 2, kDither);
  seen->clear();
  Page second = TallPage(40);
  ASSERT_EQ(StartPage(second), VORN_OK) << Text();
  EXPECT_EQ(Stage()->pageThreadNum(), 2);
  for (int32_t t = 2; t < 4; ++t) EXPECT_EQ(Stage()->GetEngineHandle(0, t), nullptr) << t;
  const std::vector<vorn::standin::Call> ended = ht.Calls("HTIF_Terminate");
  EXPECT_EQ(ended.size(), 2u);
  if (ended.size() == 2) {
    EXPECT_EQ(ended[0].handle, surplus[0]);
    EXPECT_EQ(ended[1].handle, surplus[1]);
  }
  auto band2 = PatternBand(0, 40);
  ASSERT_EQ(Send(*band2), VORN_OK) << Text();
  EXPECT_EQ(Stage()->bandThreadNum(), 2);
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
  for (const vorn::standin::Call& c : ht.Calls()) {
    if (c.function == "HTIF_Terminate") continue;
    EXPECT_TRUE(c.handle != surplus[0] && c.handle != surplus[1]) << c.function << " on an engine of page 1";
  }
  // Page 2 is the 40 lines of its band, worked out from the pattern (inks
  // 203 and 204 of the group stay empty).
  ASSERT_EQ(seen->size(), 1u);
  const SeenSet& s = seen->front();
  EXPECT_EQ(s.firstLine, 0);
  ASSERT_EQ(s.lineCount, 40);
  ASSERT_NO_FATAL_FAILURE(ExpectPatternDots(s));
  EXPECT_EQ(VORN_EndJob(handle), VORN_OK) << Text();
}

}  // namespace
