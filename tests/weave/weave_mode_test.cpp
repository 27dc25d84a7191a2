// The weave mode: job and page control, band drawing into the ring, pass
// scheduling and the printer stream of whole pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/weave/engine_service.h"
#include "tests/weave/switching_scheme.h"
#include "tools/stream_decoder/stream_decoder.h"
#include "weave/engine/weave_mode.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using Bytes = std::vector<uint8_t>;

TX_WEAVE_ENGINE* Weave(TX_ENGINE* e) { return reinterpret_cast<TX_WEAVE_ENGINE*>(e); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One weave-mode job over a scheme with one ink (code 1) of two bytes.
class WeaveJob : public ::testing::Test {
 public:
  void TearDown() override {
    TX_AbortJob(engine);
    EXPECT_EQ(service.live, 0);
    EXPECT_EQ(service.fetched, 0);
  }
  int32_t Start(const fixtures::WeaveDescription& d, uint32_t length = 8) {
    service.resources[256] = d.Plain();
    job.option.instruction = 0;
    job.printdata = {2, length, 1};
    return job.Start(&engine, &service.table);
  }
  int32_t Page() { return TX_StartPage(engine, 0, ink); }
  // A band of the given two-byte lines from line `position` on.
  int32_t Band(int32_t position, const std::vector<Bytes>& lines) {
    std::vector<const uint8_t*> p;
    for (const Bytes& l : lines) p.push_back(l.data());
    TX_RASTERDATA d{p.data(), 2, static_cast<uint16_t>(lines.size()), position};
    return TX_DrawData(engine, &d);
  }
  uint8_t state() const { return Weave(engine)->state; }

  EngineService service;
  JobRecords job;
  TX_ENGINE* engine = nullptr;
  uint8_t ink[1] = {1};
};

// Commands of the stream, worked out by hand.
Bytes ModeFeed(int8_t n) { return {0x1B, 0x28, 0x76, 0x04, 0x00, static_cast<uint8_t>(n), 0, 0, 0}; }
Bytes Header(uint8_t m) { return {0x1B, 0x69, 0x01, m, 0x01, 0x02, 0x00, 0x03, 0x00}; }
const Bytes kPageSetup = {0x1B, 0x28, 0x44, 0x04, 0x00, 0x68, 0x01, 0x68, 0x68,         // ESC ( D 360
                          0x1B, 0x28, 0x6D, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,         // ESC ( m
                          0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00};                    // ESC ( e
const Bytes kModeCr = {0x0D};

TEST_F(WeaveJob, TwoPassPageGivesTheHandWorkedStream) {
  ASSERT_EQ(Start(fixtures::WeaveSchemeTwoPass({1}, 1)), 0);
  EXPECT_EQ(engine->mode, kTxModeWeave);
  EXPECT_EQ(state(), TX_WEAVE_JOB);
  ASSERT_EQ(Page(), 0);
  EXPECT_EQ(service.Stream(), kPageSetup);
  service.sent.clear();
  // Line 3 is blank; line 6 starts with a zero byte.
  const std::vector<Bytes> lines = {{0x81, 0x81}, {0xC0, 0xC0}, {0x12, 0x34}, {0x00, 0x00},
                                    {0x55, 0x55}, {0xF0, 0x0F}, {0x00, 0x0F}, {0x80, 0x00}};
  ASSERT_EQ(Band(0, {lines.begin(), lines.begin() + 5}), 0);
  // The passes wait for their lines, capped at the page end.
  EXPECT_TRUE(service.sent.empty());
  ASSERT_EQ(Band(5, {lines.begin() + 5, lines.end()}), 0);
  const Bytes expected =
      // Pass -3 prints line 1 with its row 2; blank rows and the data row
      // pack to 2 bytes each, no more than 3 raw rows: compressed. No feed
      // from the start position -3, no position at 0.
      Header(1) + Bytes{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xC0} + kModeCr +
      // Pass 0: lines 0, 2, 4; 12 34 packs to 3 bytes: raw.
      ModeFeed(3) + Header(0) + Bytes{0x81, 0x81, 0x12, 0x34, 0x55, 0x55} + kModeCr +
      // Pass 3: lines 3 (blank), 5, 7.
      ModeFeed(3) + Header(0) + Bytes{0x00, 0x00, 0xF0, 0x0F, 0x80, 0x00} + kModeCr +
      // Pass 6: line 6 alone; its data start at byte 1 (8 dots in), one
      // byte padded to two.
      ModeFeed(3) + Bytes{0x1B, 0x28, 0x24, 0x04, 0x00, 0x08, 0, 0, 0} + Header(0) +
      Bytes{0x0F, 0x00, 0x00, 0x00, 0x00, 0x00} + kModeCr;
  EXPECT_EQ(service.Stream(), expected);
  service.sent.clear();
  EXPECT_EQ(TX_EndPage(engine), 0);
  EXPECT_TRUE(service.sent.empty());
  EXPECT_EQ(state(), TX_WEAVE_JOB);
  // The next page starts afresh and prints the same stream.
  ASSERT_EQ(Page(), 0);
  ASSERT_EQ(Band(0, lines), 0);
  ASSERT_EQ(TX_EndPage(engine), 0);
  EXPECT_EQ(service.Stream(), kPageSetup + expected);
  TX_EndJob(engine);
  engine = nullptr;
}

// The stream of a page of `length` lines drawn in the given bands.
struct Banded {
  int32_t position;
  std::vector<Bytes> lines;
};

TEST_F(WeaveJob, AGapIsPlacedAsBlankLinesEachFollowedByTheScheduler) {
  const Bytes a = {0x11, 0x22}, b = {0x33, 0x33}, zero = {0, 0};
  std::vector<Bytes> streams;
  for (bool gap : {true, false}) {
    EngineService s;
    service.sent.clear();
    ASSERT_EQ(Start(fixtures::WeaveSchemeTwoPass({1}, 1), 40), 0);
    ASSERT_EQ(Page(), 0);
    ASSERT_EQ(Band(0, {a, a}), 0);
    if (gap) {
      // 10 lines after the end of the previous band.
      ASSERT_EQ(Band(12, {b}), 0);
      EXPECT_EQ(Weave(engine)->lines_placed, 13);
      EXPECT_EQ(Weave(engine)->lines_consumed, 13);
      EXPECT_EQ(Weave(engine)->next_line, 13);
    } else {
      ASSERT_EQ(Band(2, std::vector<Bytes>(10, zero)), 0);
      ASSERT_EQ(Band(12, {b}), 0);
    }
    ASSERT_EQ(TX_EndPage(engine), 0);
    streams.push_back(service.Stream());
    TX_EndJob(engine);
    engine = nullptr;
  }
  EXPECT_EQ(streams[0], streams[1]);
  EXPECT_GT(streams[0].size(), kPageSetup.size());
}

TEST_F(WeaveJob, RefusedBandsLeaveStateThreeAndOnlyThePageEndAndJobEnd) {
  const Bytes a = {0x11, 0x22};
  struct Case {
    const char* name;
    std::function<int32_t(WeaveJob&)> draw;
  };
  const std::vector<Case> cases = {
      {"before the previous end", [&](WeaveJob& j) { return j.Band(1, {a}); }},
      {"no lines", [&](WeaveJob& j) { return j.Band(3, {}); }},
      {"no line data", [](WeaveJob& j) {
         TX_RASTERDATA d{nullptr, 2, 1, 3};
         return TX_DrawData(j.engine, &d);
       }},
      {"a full page", [&](WeaveJob& j) {
         EXPECT_EQ(j.Band(3, std::vector<Bytes>(5, a)), 0);
         return j.Band(8, {a});
       }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Start(fixtures::WeaveSchemeTwoPass({1}, 1)), 0) << c.name;
    ASSERT_EQ(Page(), 0);
    ASSERT_EQ(Band(0, {a, a, a}), 0);
    EXPECT_EQ(c.draw(*this), 1016) << c.name;
    EXPECT_EQ(state(), TX_WEAVE_PAGE_FAILED) << c.name;
    EXPECT_EQ(Band(20, {a}), 1062);
    EXPECT_EQ(TX_StartPage(engine, 0, ink), 1060);
    // A job end while the page is open frees nothing.
    TX_EndJob(engine);
    EXPECT_GT(service.live, 0);
    service.sent.clear();
    EXPECT_EQ(TX_EndPage(engine), 0);
    EXPECT_TRUE(service.sent.empty()) << c.name;
    EXPECT_EQ(state(), TX_WEAVE_FAILED);
    TX_EndJob(engine);
    engine = nullptr;
    EXPECT_EQ(service.live, 0) << c.name;
  }
}

TEST_F(WeaveJob, AJobAbortedInAnOpenOrFailedPageLeavesNothing) {
  for (bool failed : {false, true}) {
    ASSERT_EQ(Start(fixtures::WeaveSchemeTwoPass({1}, 1)), 0);
    ASSERT_EQ(Page(), 0);
    ASSERT_EQ(Band(0, {{1, 2}}), 0);
    if (failed) {
      EXPECT_EQ(Band(0, {{1, 2}}), 1016);
    }
    EXPECT_EQ(state(), failed ? TX_WEAVE_PAGE_FAILED : TX_WEAVE_PAGE);
    TX_AbortJob(engine);
    engine = nullptr;
    EXPECT_EQ(service.live, 0);
    EXPECT_EQ(service.fetched, 0);
  }
}

TEST_F(WeaveJob, AMarkedPassWritesAZeroFeedAndNoRaster) {
  const auto count = [](const Bytes& s, const Bytes& what) {
    int n = 0;
    for (size_t i = 0; i + what.size() <= s.size(); ++i) n += std::equal(what.begin(), what.end(), s.begin() + i);
    return n;
  };
  const Bytes zero_feed = ModeFeed(0), header = {0x1B, 0x69, 0x01};
  std::vector<Bytes> streams;
  for (bool marked : {false, true}) {
    fixtures::WeaveDescription d = SwitchingRegionScheme();
    if (marked) d.modes[0].marked = {{10, 0}};
    ASSERT_EQ(Start(d, 24), 0);
    ASSERT_EQ(Page(), 0);
    ASSERT_EQ(Band(0, std::vector<Bytes>(24, Bytes{0xFF, 0xFF})), 0);
    ASSERT_EQ(TX_EndPage(engine), 0);
    streams.push_back(service.Stream());
    service.sent.clear();
    TX_EndJob(engine);
    engine = nullptr;
  }
  EXPECT_EQ(count(streams[0], zero_feed), 0);
  EXPECT_EQ(count(streams[1], zero_feed), 1);
  EXPECT_EQ(count(streams[1], header), count(streams[0], header));
  EXPECT_EQ(streams[1].size(), streams[0].size() + zero_feed.size());
}

TEST_F(WeaveJob, StatesOfTheEntriesAndTheValueKinds) {
  ASSERT_EQ(Start(fixtures::WeaveSchemeTwoPass({1}, 1)), 0);
  int32_t v = 0;
  TX_POSITION_RECORD pos{};
  // Job state.
  EXPECT_EQ(TX_EndPage(engine), 1061);
  EXPECT_EQ(Band(0, {{1, 2}}), 1062);
  EXPECT_EQ(TX_GetValue(engine, TX_KIND_PAGE_LENGTH, &pos), 1063);
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_PAGE_LENGTH, &v), 1064);
  uint32_t unit = 0;
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_UNITRASTER, &unit), 1025);
  int32_t offsets[2] = {0, 0};
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_OFFSETS, offsets), 1006);
  EXPECT_EQ(TX_SetValue(engine, 77, &v), 1006);
  EXPECT_EQ(TX_GetValue(engine, 77, &v), 1005);
  EXPECT_EQ(TX_GetValue(engine, TX_KIND_MINIMUM_LENGTH, &v), 0);
  EXPECT_EQ(v, 1);
  // The scheme's mode sign is not negative: the position queries are not ready.
  EXPECT_EQ(TX_GetValue(engine, TX_KIND_UNITRASTER, &pos), 1068);
  TX_USE_HEAD use{};
  EXPECT_EQ(TX_GetValue(engine, TX_KIND_USE_HEAD, &use), 0);
  EXPECT_EQ(use.num, 1);
  // Page state.
  EXPECT_EQ(TX_StartPage(engine, -1, ink), 1013);
  EXPECT_EQ(state(), TX_WEAVE_FAILED);
  EXPECT_EQ(TX_StartPage(engine, 0, ink), 1060);
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_OFFSETS, offsets), 1064);
  unit = 4;
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_UNITRASTER, &unit), 1064);
  EXPECT_EQ(TX_GetValue(engine, TX_KIND_USE_HEAD, &use), 1063);
  EXPECT_EQ(TX_GetValue(engine, TX_KIND_MINIMUM_LENGTH, &v), 1063);
  TX_EndJob(engine);
  engine = nullptr;

  ASSERT_EQ(Start(fixtures::WeaveSchemeTwoPass({1}, 1), 40), 0);
  ASSERT_EQ(Page(), 0);
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_UNITRASTER, &unit), 0);
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_OFFSETS, offsets), 1064);
  v = 0;
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_PAGE_LENGTH, &v), 1026);
  v = 20;
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_PAGE_LENGTH, &v), 0);
  EXPECT_EQ(Weave(engine)->page_lines, 20);
  // After the first pass the length is fixed.
  ASSERT_EQ(Band(0, std::vector<Bytes>(20, Bytes{1, 1})), 0);
  EXPECT_GT(Weave(engine)->pass_counter, 0);
  EXPECT_EQ(TX_SetValue(engine, TX_KIND_PAGE_LENGTH, &v), 1064);
  EXPECT_EQ(TX_EndPage(engine), 0);
  EXPECT_EQ(state(), TX_WEAVE_JOB);
  // Every line went out: the last pass (at 18) prints line 18.
  EXPECT_TRUE(Weave(engine)->page_done);
  EXPECT_EQ(Weave(engine)->pass_position, 18);
}

TEST(WeavePositions, RoundToTheUnitRaster) {
  const struct {
    int32_t v;
    uint32_t unit;
    int32_t rounded;
  } cases[] = {{10, 4, 12}, {9, 4, 8}, {9, 0, 10}, {10, 0, 10}, {0x7FFFFFFF, 4, 0x7FFFFFFF},
               {0x7FFFFFFF, 0, 0x7FFFFFFF}, {-3, 4, -4}, {6, 3, 6}};
  for (const auto& c : cases) EXPECT_EQ(TX_RoundToUnitRaster(c.v, c.unit), c.rounded) << c.v << " " << c.unit;
}

TEST_F(WeaveJob, JobStartRefusesASmallRingAndFreesWhatItBuiltOnEveryFailure) {
  fixtures::WeaveDescription small = fixtures::WeaveSchemeTwoPass({1}, 1);
  // 3 nozzles at pitch 2 span 5 lines.
  small.commands[0].command_values = {4};
  EXPECT_EQ(Start(small), 5007);
  EXPECT_EQ(service.live, 0);
  small.commands[0].command_values = {5};
  ASSERT_EQ(Start(small), 0);
  TX_EndJob(engine);
  engine = nullptr;

  int failures = 0;
  for (int n = 1; n < 200; ++n) {
    service.fail_at = n;
    const int32_t rc = Start(fixtures::WeaveSchemeTwoPass({1}, 1));
    service.fail_at = 0;
    if (rc == 0) {
      TX_EndJob(engine);
      engine = nullptr;
      break;
    }
    ++failures;
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(service.live, 0) << n;
    EXPECT_EQ(service.fetched, 0) << n;
  }
  EXPECT_GT(failures, 10);
}

// A row as wide as the ring's sub-row with an odd byte count gets its pad
// byte appended, not read from the ring: the line sits in the ring's last
// slot, so a read past the sub-row would leave the plane (ASan).
TEST_F(WeaveJob, ThePadByteOfAFullWidthRowIsAppended) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1}, 1);
  d.commands[0].command_values = {4};  // 4 nozzles at pitch 1: the smallest ring
  service.resources[256] = d.Plain();
  job.option.instruction = 0;
  job.printdata = {3, 4, 1};
  ASSERT_EQ(job.Start(&engine, &service.table), 0);
  // Left offset 3: FF FF FF lands as 1F FF FF E0 in a sub-row of 5 bytes
  // (3 + 2); one byte for the sub-byte shift, less the trailing zero byte,
  // gives 5 bytes, padded to 6.
  ASSERT_EQ(TX_StartPage(engine, 3, ink), 0);
  EXPECT_EQ(Weave(engine)->line_size, 5);
  service.sent.clear();
  const Bytes zero = {0, 0, 0}, full = {0xFF, 0xFF, 0xFF};
  std::vector<const uint8_t*> p = {zero.data(), zero.data(), zero.data(), full.data()};
  TX_RASTERDATA data{p.data(), 3, 4, 0};
  ASSERT_EQ(TX_DrawData(engine, &data), 0);
  ASSERT_EQ(TX_EndPage(engine), 0);
  // Packed rows (13 bytes) against 4 x 6 raw: compressed.
  const Bytes expected = Bytes{0x1B, 0x69, 0x01, 0x01, 0x01, 0x06, 0x00, 0x04, 0x00} +
                         Bytes{0xFB, 0x00, 0xFB, 0x00, 0xFB, 0x00, 0x03, 0x1F, 0xFF, 0xFF, 0xE0, 0xFF, 0x00} + kModeCr;
  EXPECT_EQ(service.Stream(), expected);
}

// Margins from the logic block's units, in 32 bits: 200 units at 720 lines
// over the base 180 are 800 lines, which an i16 product would wrap.
TEST_F(WeaveJob, MarginsAreComputedBeyondSixteenBits) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeTwoPass({1}, 1);
  d.base_resolution = 180;
  d.units[0].line_resolution = 720;
  d.offarea_top_units = 200;
  d.offarea_bottom_units = 10;
  ASSERT_EQ(Start(d, 1000), 0);
  EXPECT_EQ(job.value.offarea_top, 800);
  EXPECT_EQ(job.value.offarea_bottom, 40);
  ASSERT_EQ(Page(), 0);
  EXPECT_EQ(Weave(engine)->top, 800);
  EXPECT_EQ(Weave(engine)->page_lines, 160);
  // Lines above the top are dropped; the first printable line is 800.
  ASSERT_EQ(Band(790, std::vector<Bytes>(12, Bytes{1, 1})), 0);
  EXPECT_EQ(Weave(engine)->lines_placed, 2);
}

// Blank area over the next four lines of each pass (mode words 0 and 4). The
// ring's line search finds no data, so passes -3 and 0, whose areas end
// before the last page line, are skipped without output; the area of pass 3
// reaches line 7 and disarms the record. All eight lines are in before the
// first pass is due, so the page end must still write passes 3 and 6.
TEST_F(WeaveJob, PassesLeftAfterABlankAreaSkipAreWrittenAtThePageEnd) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeTwoPass({1}, 1);
  d.units[0].mode_mask = 0x3;
  d.units[0].mode_words = {0, 4};
  d.units[0].sources[0].flags |= kFeatureBlankArea;
  d.units[0].sources[0].mode_keys.push_back({0xFFFFFFFFu, 0xFFFFFFFFu});
  ASSERT_EQ(Start(d), 0);
  ASSERT_EQ(Page(), 0);
  service.sent.clear();
  const std::vector<Bytes> lines = {{0x81, 0x81}, {0xC0, 0xC0}, {0x12, 0x34}, {0x00, 0x00},
                                    {0x55, 0x55}, {0xF0, 0x0F}, {0x00, 0x0F}, {0x80, 0x00}};
  ASSERT_EQ(Band(0, lines), 0);
  ASSERT_EQ(TX_EndPage(engine), 0);
  const Bytes expected =
      // Pass 3, six lines below the start position: lines 3 (blank), 5, 7.
      ModeFeed(6) + Header(0) + Bytes{0x00, 0x00, 0xF0, 0x0F, 0x80, 0x00} + kModeCr +
      // Pass 6: line 6 alone, from byte 1 on, padded to two bytes.
      ModeFeed(3) + Bytes{0x1B, 0x28, 0x24, 0x04, 0x00, 0x08, 0, 0, 0} + Header(0) +
      Bytes{0x0F, 0x00, 0x00, 0x00, 0x00, 0x00} + kModeCr;
  EXPECT_EQ(service.Stream(), expected);
}

// A page of open length (paper source 3) grows by whole base pages as the
// bands come, and the passes restart for the new end: every line drawn comes
// out of the stream at its place.
TEST_F(WeaveJob, AnOpenLengthPageGrowsAndPrintsEveryLine) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeTwoPass({1}, 1);
  d.units[0].source_mask = 0x8;
  job.identifier.paper_source = 3;
  ASSERT_EQ(Start(d, 8), 0);
  ASSERT_EQ(Page(), 0);
  std::vector<Bytes> lines;
  for (int i = 0; i < 13; ++i) lines.push_back({static_cast<uint8_t>(0x80 >> (i % 8)), static_cast<uint8_t>(i)});
  ASSERT_EQ(Band(0, {lines.begin(), lines.begin() + 6}), 0);
  EXPECT_EQ(Weave(engine)->page_lines, 8);
  ASSERT_EQ(Band(6, {lines.begin() + 6, lines.end()}), 0);
  EXPECT_EQ(Weave(engine)->page_lines, 16);
  ASSERT_EQ(TX_EndPage(engine), 0);
  tools::DecodeOptions o;
  o.row_pitch = 2;
  o.first_line = -3;
  const tools::DecodedStream decoded = tools::DecodeStream(service.Stream(), o);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  const tools::DotPlane* plane = decoded.Plane(1);
  ASSERT_NE(plane, nullptr);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool want = y < 13 && ((lines[y][x / 8] >> (7 - x % 8)) & 1) != 0;
      EXPECT_EQ(plane->At(x, y) != 0, want) << x << ", " << y;
    }
  }
}

// Rows that a weave mode prints but no chip of the head has would drop part
// of every page while every call succeeds. The job start refuses such a
// resource with 2010 and a text naming the mode, the pattern and the chip,
// and leaves nothing allocated; resources whose rows all land on a chip
// start and print their page.
TEST_F(WeaveJob, JobStartRefusesRowsThatNoChipPrints) {
  // Windowed: the middle pattern places the passes, a code-3 pattern with
  // its rows marks them inside a window over the whole page.
  const auto windowed = [](std::vector<int16_t> nozzles) {
    fixtures::WeaveDescription d = fixtures::WeaveSchemeHead({1}, 1, nozzles, 16, true);
    fixtures::WeaveMode& m = d.modes[0];
    m.flags |= 0x200;
    m.patterns.push_back(m.patterns[0]);
    m.patterns.back().code = 3;
    for (fixtures::WeavePattern& p : m.patterns) {
      p.window_first_mode = p.window_last_mode = 1;
      p.window_last_value = 1000;
    }
    return d;
  };
  // A pattern that the runner never runs (a negative code) may name rows
  // the head lacks: it prints none of them.
  fixtures::WeaveDescription idle = fixtures::WeaveSchemeHead({1}, 1, {10}, 10, false);
  idle.modes[0].patterns.push_back(idle.modes[0].patterns[0]);
  idle.modes[0].patterns[1].code = -1;
  idle.modes[0].patterns[1].ranges = {{0, 15}};
  struct Case {
    const char* name;
    fixtures::WeaveDescription d;
    const char* text;  // NULL: the job starts
  } cases[] = {
      {"no nozzles", fixtures::WeaveSchemeHead({1}, 1, {0}, 15, false),
       "weave mode 0, pattern 0 (code 1) prints nozzle rows 0 to 14, but chip 0 has 0 nozzles"},
      {"10 of 15 rows", fixtures::WeaveSchemeHead({1}, 1, {10}, 15, false),
       "weave mode 0, pattern 0 (code 1) prints nozzle rows 0 to 14, but chip 0 has 10 nozzles"},
      {"2 chips, no overlap operation", fixtures::WeaveSchemeHead({1}, 1, {8, 8}, 16, false),
       "weave mode 0 has no overlap-operation pattern (15 to 19) for chip 1: chip 0 would print no row"},
      {"2 chips, a row past the last", fixtures::WeaveSchemeHead({1}, 1, {8, 8}, 17, true),
       "weave mode 0, pattern 0 (code 1) prints nozzle rows 0 to 16, but the head's 16 rows end with chip 1"},
      {"2 chips, windowed", windowed({8, 8}),
       "weave mode 0 is windowed and sets no overlap of chip 1: chip 0 would print no row"},
      {"15 of 15 rows", fixtures::WeaveSchemeHead({1}, 1, {15}, 15, false), nullptr},
      {"an idle pattern past the head", idle, nullptr},
      {"2 chips with an overlap operation", fixtures::WeaveSchemeHead({1}, 1, {8, 8}, 16, true), nullptr},
      {"1 chip, windowed", windowed({16}), nullptr},
  };
  std::string text;
  service.table.errorText = [](void* ctx, const char* t) { *static_cast<std::string*>(ctx) = t; };
  service.table.errorCtx = &text;
  constexpr int kLines = 30;
  const std::vector<Bytes> lines(kLines, Bytes{0xFF, 0xFF});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text.clear();
    service.sent.clear();
    const int32_t rc = Start(c.d, kLines);
    if (c.text != nullptr) {
      EXPECT_EQ(rc, 2010);
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(service.live, 0);
      TX_AbortJob(engine);  // a job that did start
      engine = nullptr;
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(text, "");
    ASSERT_EQ(Page(), 0);
    ASSERT_EQ(Band(0, lines), 0);
    ASSERT_EQ(TX_EndPage(engine), 0);
    const tools::DecodedStream decoded = tools::DecodeStream(service.Stream(), {});
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const auto rasters = decoded.Of(tools::CommandKind::kRaster);
    if (c.d.nozzles.size() == 1) {
      // Every dot of the page lands.
      const tools::DotPlane* plane = decoded.Plane(1);
      ASSERT_NE(plane, nullptr);
      EXPECT_EQ(std::count(plane->levels.begin(), plane->levels.end(), 1), kLines * 16);
    } else {
      // Passes at lines 0 and 16, each with a command of 8 rows for both
      // chips (the decoder places every chip's rows at the pass's line).
      ASSERT_EQ(rasters.size(), 4u);
      for (const auto* r : rasters) EXPECT_EQ(r->rows, 8);
    }
    TX_EndJob(engine);
    engine = nullptr;
  }
}

}  // namespace
}  // namespace vorn::testing
