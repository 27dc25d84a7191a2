// The weave mode: job and page control, band drawing into the ring, pass
// scheduling and the printer stream of whole pages.
#include <gtest/gtest.h>

#include <vector>

#include "tests/weave/engine_service.h"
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
 protected:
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
Bytes Feed(int8_t n) { return {0x1B, 0x28, 0x76, 0x04, 0x00, static_cast<uint8_t>(n), 0, 0, 0}; }
Bytes Header(uint8_t m) { return {0x1B, 0x69, 0x01, m, 0x01, 0x02, 0x00, 0x03, 0x00}; }
const Bytes kPageSetup = {0x1B, 0x28, 0x44, 0x04, 0x00, 0x68, 0x01, 0x68, 0x68,         // ESC ( D 360
                          0x1B, 0x28, 0x6D, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,         // ESC ( m
                          0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00};                    // ESC ( e
const Bytes kCr = {0x0D};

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
      Header(1) + Bytes{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xC0} + kCr +
      // Pass 0: lines 0, 2, 4; 12 34 packs to 3 bytes: raw.
      Feed(3) + Header(0) + Bytes{0x81, 0x81, 0x12, 0x34, 0x55, 0x55} + kCr +
      // Pass 3: lines 3 (blank), 5, 7.
      Feed(3) + Header(0) + Bytes{0x00, 0x00, 0xF0, 0x0F, 0x80, 0x00} + kCr +
      // Pass 6: line 6 alone; its data start at byte 1 (8 dots in), one
      // byte padded to two.
      Feed(3) + Bytes{0x1B, 0x28, 0x24, 0x04, 0x00, 0x08, 0, 0, 0} + Header(0) +
      Bytes{0x0F, 0x00, 0x00, 0x00, 0x00, 0x00} + kCr;
  EXPECT_EQ(service.Stream(), expected);
  service.sent.clear();
  EXPECT_EQ(TX_EndPage(engine), 0);
  EXPECT_TRUE(service.sent.empty());
  EXPECT_EQ(state(), TX_WEAVE_JOB);
  TX_EndJob(engine);
  engine = nullptr;
}

}  // namespace
}  // namespace vorn::testing
