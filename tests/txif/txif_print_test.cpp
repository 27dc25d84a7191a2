// What the weave module prints through its exports: the block streams of
// hand-built halftoned lines, worked out by hand, and random pages of several
// widths, depths and ink counts decoded back into their dots.
#include <gtest/gtest.h>

#include <random>

#include "tests/txif/random_planes.h"
#include "tests/txif/txif_harness.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Blocks = std::vector<Bytes>;
using fixtures::SimpleResource;
using fixtures::WeaveResourceFile;

WeaveResourceFile FileWith(uint32_t rows, int8_t min_run) {
  WeaveResourceFile f = fixtures::DefaultWeaveResourceFile();
  SimpleResource s;
  s.rows_per_block = rows;
  s.min_run = min_run;
  f.simple = s.Bytes();
  return f;
}

// One band to instance `index`: `lines` lines of every ink, planar.
uint32_t SendBand(TxCore& core, size_t index, const Bytes& band, int32_t inks, int32_t line_bytes, int32_t lines,
                  uint32_t v_position) {
  TXIF_DO_PARAM p{};
  p.inkNum = inks;
  p.inkOffset = lines * line_bytes;
  p.data = band.data();
  p.size = inks * line_bytes;
  p.htLineNum = lines;
  p.vPosition = v_position;
  return core.DoTravex(index, p);
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

const Bytes kCr = {0x0D};

TEST(TxifPrint, BlockOfFourInksWithLongHeaders) {
  TxCore core;  // 8 rows a block, min_run 2, long headers, inks 1-4 = colours 11-14
  core.page.size_x = 16;  // 32 pixels of 2 bits: 8 bytes a line
  ASSERT_EQ(core.StartPage(), 0u);
  // Lines 10 to 12 of each ink.
  const std::vector<Bytes> ink0 = {Bytes(8, 0), {0xC0, 0, 0, 0, 0, 0, 0, 0}, Bytes(8, 0)};
  const std::vector<Bytes> ink1 = {{0x11, 0x22, 0x33, 0, 0, 0, 0, 0}, Bytes(8, 0), Bytes(8, 0)};
  const std::vector<Bytes> ink2 = {Bytes(8, 0xAA), Bytes(8, 0xAA), Bytes(8, 0xAA)};
  const std::vector<Bytes> ink3 = {{0, 0, 0, 0, 0, 0x12, 0x34, 0}, Bytes(8, 0), {0, 0, 0, 0, 0, 0, 0, 0x56}};
  const Bytes band = Concat({Concat(ink0), Concat(ink1), Concat(ink2), Concat(ink3)});
  ASSERT_EQ(SendBand(core, 0, band, 4, 8, 3, 10), 0u);
  // Rows 0-7 are blank: nothing yet.
  EXPECT_TRUE(core.outputs[0].blocks.empty());
  ASSERT_EQ(core.EndPage(), 0u);
  // The partial block of rows 8-12, stride 13 bytes:
  // - ink 0: one byte wide; packed (2 + 2 + 2 + 3 + 2) is not fewer than 10
  //   raw bytes, so its rows go raw, one byte each;
  // - ink 1: 3 bytes, packed 4 wide: FD 00, FD 00, 03 11 22 33 00, FD 00, FD 00;
  // - ink 2: 8 bytes, each row a run of 8;
  // - ink 3: bytes 4-7 of its rows, at pixel 4 x 4 = 16.
  const Blocks want = {
      {0x1B, 0x28, 0x76, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00},
      {0x1B, 0x69, 0x11, 0x04, 0x02, 0x01, 0x00, 0x05, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00},
      {0x00}, {0x00}, {0x00}, {0xC0}, {0x00},
      kCr,
      {0x1B, 0x69, 0x12, 0x05, 0x02, 0x04, 0x00, 0x05, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00},
      {0xFD, 0x00, 0xFD, 0x00, 0x03, 0x11, 0x22, 0x33, 0x00, 0xFD, 0x00, 0xFD, 0x00},
      kCr,
      {0x1B, 0x69, 0x13, 0x05, 0x02, 0x08, 0x00, 0x05, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00},
      {0xF9, 0x00, 0xF9, 0x00, 0xF9, 0xAA, 0xF9, 0xAA, 0xF9, 0xAA},
      kCr,
      {0x1B, 0x28, 0x24, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00},
      {0x1B, 0x69, 0x14, 0x05, 0x02, 0x04, 0x00, 0x05, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00},
      {0xFD, 0x00, 0xFD, 0x00, 0x03, 0x00, 0x12, 0x34, 0x00, 0xFD, 0x00, 0xFE, 0x00, 0x00, 0x56},
      kCr,
  };
  EXPECT_EQ(core.outputs[0].blocks, want);
}

TEST(TxifPrint, OneBitInkWithShortRawHeaders) {
  TxCore core(FileWith(2, 0));
  core.page.size_x = 16;  // 32 pixels of 1 bit: 4 bytes a line
  core.page.ht_ink_codes = {2};
  core.params.SetInt(0x620, 1);
  core.params.SetBytes(0x32E, {0});
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.feed_units[0], 2u);
  const Bytes band = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0xF0};
  ASSERT_EQ(SendBand(core, 0, band, 1, 4, 5, 0), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  // Rows 0-1: one byte wide; rows 2-3 blank; row 4 alone at page end, bytes
  // 2-3 at pixel 16, fed to from row 0.
  const Blocks want = {
      {0x1B, 0x69, 0x12, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00},
      {0x80}, {0x00},
      kCr,
      {0x1B, 0x28, 0x76, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00},
      {0x1B, 0x28, 0x24, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00},
      {0x1B, 0x69, 0x12, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00},
      {0x0F, 0xF0},
      kCr,
  };
  EXPECT_EQ(core.outputs[0].blocks, want);
}

TEST(TxifPrint, SeveralInstancesCarryTheirNumberAndLeaveTheFeedsToTheCore) {
  TxCore core;
  core.page.size_x = 16;
  core.params.SetInt(0x66D, 2);
  ASSERT_EQ(core.StartPage(2), 0u);
  Bytes band(4 * 8, 0);
  band[0] = 0xC0;
  for (size_t i = 0; i < 2; ++i) ASSERT_EQ(SendBand(core, i, band, 4, 8, 1, 9), 0u);
  ASSERT_EQ(core.EndPage(), 0u);
  for (uint8_t head = 1; head <= 2; ++head) {
    SCOPED_TRACE(int{head});
    // Rows 8 (blank) and 9: one byte wide, raw; no feed.
    const Blocks want = {
        {0x1B, 0x69, 0x11, 0x04, 0x02, 0x01, 0x00, 0x02, 0x00, head, 0x02, 0x00, 0x00, 0x00},
        {0x00}, {0xC0},
        kCr,
    };
    EXPECT_EQ(core.outputs[head - 1].blocks, want);
  }
}

TEST(TxifPrint, RandomPagesComeBackDotForDot) {
  std::mt19937 rng(7);
  struct Case {
    int32_t inks;    // base inks, codes 1, 2, ...
    int32_t layers;  // output groups
    int32_t bits;
    int32_t size_x;  // image pixels; the line holds twice as many
    uint32_t rows;
    int8_t min_run;
    uint8_t form;
  };
  const std::vector<Case> cases = {
      {4, 1, 2, 100, 8, 2, 1}, {1, 1, 1, 3, 8, 2, 1},   {3, 1, 2, 37, 5, -2, 0},
      {4, 2, 2, 203, 16, 1, 1}, {2, 2, 1, 61, 3, 0, 1}, {4, 2, 1, 16, 1, -1, 0},
  };
  const uint8_t colours[2][4] = {{0x11, 0x12, 0x13, 0x14}, {0x21, 0x22, 0x23, 0x24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inks << " inks x " << c.layers << " layers, " << c.bits << " bits, "
                                      << c.size_x << " pixels, " << c.rows << " rows, min_run " << int{c.min_run});
    TxCore core(FileWith(c.rows, c.min_run));
    core.page.size_x = c.size_x;
    core.page.out_groups = c.layers;
    core.page.ht_ink_codes.resize(static_cast<size_t>(c.inks));
    core.params.SetInt(0x317, c.layers);
    core.params.SetInt(0x620, c.bits);
    core.params.SetBytes(0x32E, {c.form});
    const int32_t line_bytes = (2 * c.size_x * c.bits + 7) / 8;
    const int32_t inks = c.inks * c.layers;
    RandomPage page(rng, inks, 90, line_bytes, c.bits);
    ASSERT_EQ(core.StartPage(), 0u);
    // Bands of 1 to 9 lines; the lines between some of them are never sent
    // and must come out blank.
    std::uniform_int_distribution<int32_t> band_lines(1, 9), gap(0, 3);
    for (int32_t line = 0; line < page.lines;) {
      const int32_t skip = std::min(gap(rng) == 0 ? band_lines(rng) : 0, page.lines - line);
      for (auto& ink : page.data) {
        for (int32_t l = line; l < line + skip; ++l) std::fill(ink[l].begin(), ink[l].end(), 0);
      }
      line += skip;
      const int32_t n = std::min(band_lines(rng), page.lines - line);
      if (n == 0) break;
      ASSERT_EQ(SendBand(core, 0, page.Band(line, n), inks, line_bytes, n, static_cast<uint32_t>(line)), 0u);
      line += n;
    }
    ASSERT_EQ(core.EndPage(), 0u);
    const tools::DecodedStream decoded = tools::DecodeStream(Concat(core.outputs[0].blocks));
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
    for (int32_t layer = 0; layer < c.layers; ++layer) {
      for (int32_t i = 0; i < c.inks; ++i) {
        ExpectPlane(decoded, colours[layer][i], page, layer * c.inks + i, 0, 0);
      }
    }
    ASSERT_EQ(core.EndJob(), 0u);
  }
}

}  // namespace
}  // namespace vorn::testing
