// The simple-transform mode's blocks: stored rows, ink extents, left-offset
// geometry, feeds between blocks, blank rows and the writer's failures,
// against block streams worked out by hand; and random pages decoded back.
#include <gtest/gtest.h>

#include <random>

#include "tests/txif/random_planes.h"
#include "tests/weave/engine_service.h"
#include "tools/stream_decoder/stream_decoder.h"
#include "weave/engine/simple_mode.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using Bytes = std::vector<uint8_t>;
using Blocks = std::vector<Bytes>;

TX_SIMPLE_ENGINE* Simple(TX_ENGINE* e) { return reinterpret_cast<TX_SIMPLE_ENGINE*>(e); }

// A long raw block header: colour, bits, width, rows; head 0.
Bytes RawHeader(uint8_t colour, uint8_t bits, uint16_t width, uint16_t rows) {
  const uint32_t size = uint32_t{width} * rows;
  return {0x1B, 0x69, colour, 0x04, bits, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8), 0x00, static_cast<uint8_t>(size),
          static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
}

Bytes Feed(uint32_t lines) {
  return {0x1B, 0x28, 0x76, 0x04, 0x00, static_cast<uint8_t>(lines), static_cast<uint8_t>(lines >> 8),
          static_cast<uint8_t>(lines >> 16), static_cast<uint8_t>(lines >> 24)};
}

Bytes Position(uint32_t x) {
  return {0x1B, 0x28, 0x24, 0x04, 0x00, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
          static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
}

const Bytes kCr = {0x0D};

class SimpleBlocks : public ::testing::Test {
 protected:
  void TearDown() override {
    TX_AbortJob(engine);
    EXPECT_EQ(service.live, 0);
    EXPECT_EQ(service.fetched, 0);
  }
  // A job of `inks` inks (codes 1, 2, ...) with lines of h_size bytes.
  void Start(int32_t bits, uint32_t rows_per_block, int8_t min_run, uint16_t inks, uint32_t h_size) {
    fixtures::SimpleResource r;
    r.rows_per_block = rows_per_block;
    r.min_run = min_run;
    service.resources[768] = r.Bytes();
    job.printdata = {h_size, 1000, inks};
    ASSERT_EQ(job.Start(&engine, &service.table), 0);
    ASSERT_EQ(TX_SetValue(engine, TX_KIND_BITLEN, &bits), 0);
  }
  int32_t Page(int32_t leftoffset = 0) { return TX_StartPage(engine, leftoffset, codes); }
  // Lines at v_position; each line holds its inks one after the other.
  int32_t Draw(int32_t v_position, const std::vector<Bytes>& lines) {
    std::vector<const uint8_t*> pointers;
    for (const Bytes& l : lines) pointers.push_back(l.data());
    const int32_t offset = static_cast<int32_t>(Simple(engine)->printdata.h_size);
    const TX_RASTERDATA data{pointers.data(), offset, static_cast<uint16_t>(lines.size()), v_position};
    return TX_DrawData(engine, &data);
  }
  Blocks Take() {
    Blocks b = service.Blocks();
    service.sent.clear();
    return b;
  }

  EngineService service;
  JobRecords job;
  TX_ENGINE* engine = nullptr;
  const uint8_t codes[8] = {1, 2, 3, 4, 0x81, 0x82, 0x83, 0x84};
};

TEST_F(SimpleBlocks, LeftOffsetShiftsTheStoredRows) {
  Start(2, 8, 0, 1, 4);
  ASSERT_EQ(Page(37), 0);
  // 2 bits: unit of 4 bytes = 16 pixels; 37 = 32 + 5: one byte and two bits in.
  const TX_SIMPLE_ENGINE& e = *Simple(engine);
  EXPECT_EQ(e.unitBytes, 4);
  EXPECT_EQ(e.unitPixels, 16);
  EXPECT_EQ(e.origin, 32);
  EXPECT_EQ(e.byteOffset, 1);
  EXPECT_EQ(e.bitShift, 2);
  EXPECT_EQ(e.stride, 9);
  ASSERT_EQ(Draw(0, {{0xC0, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0F, 0x03}}), 0);
  EXPECT_EQ(Take(), Blocks{});
  ASSERT_EQ(TX_EndPage(engine), 0);
  // Row 0: C0 >> 2 at byte 1. Row 1: 0F 03 >> 2 from byte 3, carry into 5.
  // First data byte 1, fewest trailing zeros 3: bytes 0 to 5, at pixel 32.
  EXPECT_EQ(Take(), (Blocks{Position(32), RawHeader(0x11, 2, 6, 2),
                            {0x00, 0x30, 0x00, 0x00, 0x00, 0x00},
                            {0x00, 0x00, 0x00, 0x03, 0xC0, 0xC0},
                            kCr}));
}

TEST_F(SimpleBlocks, FeedsCoverTheBlocksWithoutData) {
  Start(1, 4, 0, 1, 1);
  // Rows 0 and 13 hold data: blocks 1 and 2 print nothing, the partial
  // block 3 (rows 12 and 13) is fed to from row 0.
  std::vector<Bytes> lines(14, Bytes{0x00});
  lines[0] = {0x80};
  lines[13] = {0x01};
  ASSERT_EQ(Page(), 0);
  ASSERT_EQ(Draw(0, lines), 0);
  // The full block went out as soon as it was complete.
  EXPECT_EQ(Take(), (Blocks{RawHeader(0x11, 1, 1, 4), {0x80}, {0x00}, {0x00}, {0x00}, kCr}));
  ASSERT_EQ(TX_EndPage(engine), 0);
  EXPECT_EQ(Take(), (Blocks{Feed(12), RawHeader(0x11, 1, 1, 2), {0x00}, {0x01}, kCr}));
  // The next page starts from row 0 again.
  ASSERT_EQ(Page(), 0);
  ASSERT_EQ(Draw(5, {{0x40}}), 0);
  ASSERT_EQ(TX_EndPage(engine), 0);
  EXPECT_EQ(Take(), (Blocks{Feed(4), RawHeader(0x11, 1, 1, 2), {0x00}, {0x40}, kCr}));
}

TEST_F(SimpleBlocks, BlankRowsPrintWhileTheExtraByteIsSet) {
  struct Case {
    uint8_t extra;
    Blocks stream;
  };
  // Two inks of 2 bytes, 1 bit, two rows a block; one line at row 2 with
  // data in ink 0 only. Stride 4.
  const std::vector<Case> cases = {
      {0, {Feed(2), Position(8), RawHeader(0x11, 1, 1, 1), {0x80}, kCr}},
      // Block 0 holds no line: both inks print h_size blank bytes a row.
      // Block 1: ink 1's blank line is a row of its first byte.
      {1,
       {RawHeader(0x11, 1, 2, 2), {0x00, 0x00}, {0x00, 0x00}, kCr,
        RawHeader(0x12, 1, 2, 2), {0x00, 0x00}, {0x00, 0x00}, kCr,
        Feed(2), Position(8), RawHeader(0x11, 1, 1, 1), {0x80}, kCr,
        RawHeader(0x12, 1, 1, 1), {0x00}, kCr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.extra});
    Start(1, 2, 0, 2, 2);
    TX_CMD_FLAGS flags{0, c.extra};
    ASSERT_EQ(TX_SetValue(engine, TX_KIND_CMD_FLAGS, &flags), 0);
    ASSERT_EQ(Page(), 0);
    ASSERT_EQ(Draw(2, {{0x00, 0x80, 0x00, 0x00}}), 0);
    ASSERT_EQ(TX_EndPage(engine), 0);
    EXPECT_EQ(Take(), c.stream);
    TX_AbortJob(engine);
    engine = nullptr;
  }
}

TEST_F(SimpleBlocks, FeedsSuppressedForLayeredJobs) {
  Start(1, 2, 0, 1, 1);
  TX_CMD_FLAGS flags{kCmdNoVerticalFeed, 0};
  ASSERT_EQ(TX_SetValue(engine, TX_KIND_CMD_FLAGS, &flags), 0);
  ASSERT_EQ(Page(), 0);
  ASSERT_EQ(Draw(4, {{0x80}}), 0);
  ASSERT_EQ(TX_EndPage(engine), 0);
  EXPECT_EQ(Take(), (Blocks{RawHeader(0x11, 1, 1, 1), {0x80}, kCr}));
}

TEST_F(SimpleBlocks, FarPositionsPassOverTheBlankBlocks) {
  Start(2, 8, 2, 1, 1);
  ASSERT_EQ(Page(), 0);
  ASSERT_EQ(Draw(2000000001, {{0x55}}), 0);
  ASSERT_EQ(TX_EndPage(engine), 0);
  // Rows 2000000000 (blank) and 2000000001, one byte wide, padded to two for
  // packing: 01 55 00 and FF 00 are not fewer than the 2 x 2 raw bytes.
  EXPECT_EQ(Take(), (Blocks{Feed(2000000000), RawHeader(0x11, 2, 1, 2), {0x00}, {0x55}, kCr}));
}

TEST_F(SimpleBlocks, ShortHeadersAndHeadNumber) {
  Start(2, 4, 2, 1, 8);
  uint8_t form = 0;
  uint8_t head = 3;
  ASSERT_EQ(TX_SetValue(engine, TX_KIND_ESCI_FORM, &form), 0);
  ASSERT_EQ(TX_SetValue(engine, TX_KIND_INSTANCE_NUMBER, &head), 0);
  ASSERT_EQ(Page(), 0);
  // Four rows of eight 0xAA: each packs to F9 AA.
  ASSERT_EQ(Draw(0, std::vector<Bytes>(4, Bytes(8, 0xAA))), 0);
  EXPECT_EQ(Take(), (Blocks{{0x1B, 0x69, 0x11, 0x01, 0x02, 0x08, 0x00, 0x04, 0x00},
                            {0xF9, 0xAA, 0xF9, 0xAA, 0xF9, 0xAA, 0xF9, 0xAA},
                            kCr}));
  ASSERT_EQ(TX_EndPage(engine), 0);
  TX_AbortJob(engine);
  engine = nullptr;
  // The long form carries the head number.
  Start(2, 4, 2, 1, 8);
  ASSERT_EQ(TX_SetValue(engine, TX_KIND_INSTANCE_NUMBER, &head), 0);
  ASSERT_EQ(Page(), 0);
  ASSERT_EQ(Draw(0, std::vector<Bytes>(4, Bytes(8, 0xAA))), 0);
  EXPECT_EQ(Take(), (Blocks{{0x1B, 0x69, 0x11, 0x05, 0x02, 0x08, 0x00, 0x04, 0x00, 0x03, 0x08, 0x00, 0x00, 0x00},
                            {0xF9, 0xAA, 0xF9, 0xAA, 0xF9, 0xAA, 0xF9, 0xAA},
                            kCr}));
}

TEST_F(SimpleBlocks, RefusedOutputFailsThePage) {
  // A block of one ink: header, one packed block, carriage return; the
  // failing send gives the writer's code.
  struct Case {
    int refuse_at;
    int32_t code;
  };
  for (const Case& c : std::vector<Case>{{1, 4025}, {2, 4026}, {3, 4020}}) {
    SCOPED_TRACE(c.refuse_at);
    Start(2, 2, 2, 1, 4);
    ASSERT_EQ(Page(), 0);
    service.refuse_at = c.refuse_at;
    EXPECT_EQ(Draw(0, {Bytes(4, 0xAA), Bytes(4, 0xAA)}), c.code);
    EXPECT_EQ(Simple(engine)->state, TX_SIMPLE_PAGE_FAILED);
    EXPECT_EQ(TX_EndPage(engine), 0);
    EXPECT_EQ(Simple(engine)->state, TX_SIMPLE_FAILED);
    TX_EndJob(engine);
    engine = nullptr;
    EXPECT_EQ(service.live, 0);
    // At page end: the partial block's failure fails the job.
    Start(2, 2, 2, 1, 4);
    ASSERT_EQ(Page(), 0);
    ASSERT_EQ(Draw(0, {Bytes(4, 0xAA)}), 0);
    service.refuse_at = c.refuse_at;
    EXPECT_EQ(TX_EndPage(engine), c.code);
    EXPECT_EQ(Simple(engine)->state, TX_SIMPLE_FAILED);
    TX_AbortJob(engine);
    engine = nullptr;
    service.refuse_at = 0;
  }
  // The feed and the horizontal position.
  Start(1, 2, 0, 1, 2);
  ASSERT_EQ(Page(), 0);
  service.refuse_at = 1;
  EXPECT_EQ(Draw(2, {{0x00, 0x80}, {0x00, 0x80}}), 4016);
  TX_AbortJob(engine);
  engine = nullptr;
  Start(1, 2, 0, 1, 2);
  ASSERT_EQ(Page(), 0);
  service.refuse_at = 1;
  EXPECT_EQ(Draw(0, {{0x00, 0x80}, {0x00, 0x80}}), 4017);
}

TEST_F(SimpleBlocks, SizesBeyondTheServiceAreRefused) {
  // Row extents of 4 inks x 2^29 rows do not fit an allocation.
  fixtures::SimpleResource r;
  r.rows_per_block = 0x20000000;
  service.resources[768] = r.Bytes();
  EXPECT_EQ(job.Start(&engine, &service.table), 7205);
  EXPECT_EQ(engine, nullptr);
  // Nor do block buffers of 8 rows of 2^28 bytes.
  Start(2, 8, 2, 1, 0x10000000);
  EXPECT_EQ(Page(), 7225);
  EXPECT_EQ(Simple(engine)->state, TX_SIMPLE_FAILED);
  EXPECT_EQ(Simple(engine)->blocks, nullptr);
  TX_AbortJob(engine);
  engine = nullptr;
  // Page buffers that cannot be allocated, each in turn.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    Start(2, 8, 2, 2, 4);
    service.fail_at = n;
    EXPECT_EQ(Page(), 7225);
    service.fail_at = 0;
    TX_AbortJob(engine);
    engine = nullptr;
    EXPECT_EQ(service.live, 0);
  }
  // The writer's buffer comes last.
  Start(2, 8, 2, 2, 4);
  service.fail_at = 6;
  EXPECT_EQ(Page(), 4009);
}

TEST_F(SimpleBlocks, RandomPagesDecodeToTheirDots) {
  std::mt19937 rng(20240607);
  struct Case {
    int32_t bits;
    uint32_t rows_per_block;
    int8_t min_run;
    uint16_t inks;
    uint32_t h_size;
    int32_t leftoffset;
    uint8_t extra;
  };
  const std::vector<Case> cases = {
      {2, 8, 2, 4, 50, 0, 0},  {2, 8, 2, 4, 13, 37, 0},  {1, 5, -3, 3, 7, 11, 0},
      {1, 16, 1, 8, 33, 100, 0}, {2, 3, 0, 2, 9, 5, 1},  {2, 1, 127, 1, 1, 63, 0},
      {1, 7, -128, 5, 21, 9, 1},
  };
  const uint8_t colours[8] = {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bits " << c.bits << " rows " << c.rows_per_block << " min_run "
                                      << int{c.min_run} << " inks " << c.inks << " h_size " << c.h_size
                                      << " left " << c.leftoffset);
    Start(c.bits, c.rows_per_block, c.min_run, c.inks, c.h_size);
    TX_CMD_FLAGS flags{0, c.extra};
    ASSERT_EQ(TX_SetValue(engine, TX_KIND_CMD_FLAGS, &flags), 0);
    const RandomPage page(rng, c.inks, 61, static_cast<int32_t>(c.h_size), c.bits);
    ASSERT_EQ(Page(c.leftoffset), 0);
    // Lines in pairs, as the interface layer draws them, from row 3 on.
    for (int32_t l = 0; l < page.lines; l += 2) {
      std::vector<Bytes> lines;
      for (int32_t k = l; k < std::min(l + 2, page.lines); ++k) {
        Bytes line;
        for (int32_t i = 0; i < c.inks; ++i) {
          const Bytes& ink = page.data[static_cast<size_t>(i)][static_cast<size_t>(k)];
          line.insert(line.end(), ink.begin(), ink.end());
        }
        lines.push_back(line);
      }
      ASSERT_EQ(Draw(3 + l, lines), 0);
    }
    ASSERT_EQ(TX_EndPage(engine), 0);
    const tools::DecodedStream decoded = tools::DecodeStream(service.Stream());
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
    for (int32_t i = 0; i < c.inks; ++i) ExpectPlane(decoded, colours[i], page, i, 3, c.leftoffset);
    service.sent.clear();
    TX_AbortJob(engine);
    engine = nullptr;
  }
}

}  // namespace
}  // namespace vorn::testing
