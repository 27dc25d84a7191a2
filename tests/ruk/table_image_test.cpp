// The table image: its block writers on hand-made tables and screens, and
// the image a job start builds from the minimal resource.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/job/table_image.h"
#include "tests/ruk/ink_set_fixture.h"
#include "tests/ruk/resource_job.h"

namespace vorn::ht {
namespace {

// One block as it lies in an image: two little-endian 32-bit words, id and payload size, then the
// payload. The payload pointer borrows from the image, so a Block is good only while the image
// lives.
struct Block {
  uint32_t id;
  uint32_t size;
  const uint8_t* payload;
};

// The blocks of an image up to the closing pair of zero words, which must
// end it exactly.
std::vector<Block> ParseBlocks(const uint8_t* data, uint32_t size) {
  std::vector<Block> out;
  uint32_t at = 0;
  // Each step moves by the 8 head bytes plus the payload size, so one wrong size misplaces every
  // later block. A zero id alone does not end the walk; both words must be zero.
  while (at + 8 <= size) {
    const uint32_t id = GetU32LE(data + at);
    const uint32_t n = GetU32LE(data + at + 4);
    if (id == 0 && n == 0) {
      EXPECT_EQ(at + 8, size);
      return out;
    }
    // This check does not stop the walk. A size that runs past the end also fails at the missing
    // closing pair below, since the loop then ends without one.
    EXPECT_LE(at + 8 + n, size);
    out.push_back({id, n, data + at + 8});
    at += 8 + n;
  }
  ADD_FAILURE() << "no closing pair";
  return out;
}

// A block written by a writer, checked against its counting pass.
template <typename Writer>
std::vector<uint8_t> Written(Writer write) {
  // The writer runs twice: a cursor holding null only counts, then a real cursor fills a buffer of
  // exactly that size. Both passes must return the same number, and the cursor must end that far
  // on, because consecutive blocks rely on it.
  uint8_t* none = nullptr;
  const size_t counted = write(&none);
  std::vector<uint8_t> bytes(counted);
  uint8_t* at = bytes.data();
  EXPECT_EQ(write(&at), counted);
  EXPECT_EQ(at, bytes.data() + counted);
  return bytes;
}

// Reads byte by byte, low byte first, so the address need not be even: a screen block without a
// shift field has its thresholds at payload byte 13.
uint16_t ImageU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(TableImageIds, ByInkCode) {
  struct Case {
    int32_t code;
    uint32_t level, index0, phase;
  };
  // The three ids of an ink share one number n: 0x10000 + n, 0x40100 + 0x10 n + j and 0x50000 + n.
  // Codes 12 and 0 both give n = 4, code 4 gives 5, and code 25 gives 16, which carries the index
  // id to 0x40200. Codes 10 and 16 have no number and give 0.
  for (const Case& c : {Case{1, 0x10001, 0x40110, 0x50001}, Case{12, 0x10004, 0x40140, 0x50004},
                        Case{0, 0x10004, 0x40140, 0x50004}, Case{4, 0x10005, 0x40150, 0x50005},
                        Case{25, 0x10010, 0x40200, 0x50010}, Case{10, 0, 0, 0},
                        Case{16, 0, 0, 0}}) {
    EXPECT_EQ(LevelTableBlockId(c.code), c.level) << c.code;
    EXPECT_EQ(ScreenIndexBlockId(c.code, 0), c.index0) << c.code;
    // For a code without a number the result must stay 0; adding the 2 regardless would produce a
    // false id.
    EXPECT_EQ(ScreenIndexBlockId(c.code, 2), c.index0 == 0 ? 0u : c.index0 + 2) << c.code;
    EXPECT_EQ(PhaseBlockId(c.code), c.phase) << c.code;
  }
}

TEST(TableImageLevelBlock, LayoutAndCurvePart) {
  uint32_t amounts[] = {1, 2, 3, 4};  // 2 rows x 2 columns
  DOT_LEVEL_TABLE t{};
  t.rows = 2;
  t.columns = 2;
  t.levelValues[0] = 1;
  t.levelValues[1] = 3;
  t.amounts = amounts;
  int32_t identity[256];
  // Entry v equal to v x 256 is the identity, which the writer leaves out of the block.
  for (int v = 0; v < 256; ++v) identity[v] = v * 256;
  const auto plain = Written([&](uint8_t** c) { return WriteLevelTableBlock(c, t, 2, identity, nullptr); });
  // head 28, levels 4, amounts 8: 40 bytes of payload.
  ASSERT_EQ(plain.size(), 48u);
  const uint8_t* p = plain.data() + 8;
  EXPECT_EQ(GetU32LE(plain.data()), 0x10002u);
  EXPECT_EQ(GetU32LE(plain.data() + 4), 40u);
  EXPECT_EQ(GetU32LE(p), 2u);
  EXPECT_EQ(p[4], 2);
  EXPECT_EQ(p[5], 2);
  EXPECT_EQ(ImageU16(p + 8), 4080);
  EXPECT_EQ(ImageU16(p + 10), 2);
  // Offsets count from the payload start: 28 bytes of head plus two 16-bit levels put the amounts
  // at 32.
  EXPECT_EQ(GetU32LE(p + 12), 32u);
  EXPECT_EQ(GetU32LE(p + 24), 0u);  // no curve
  // Levels are stored times ten, so values 1 and 3 become 10 and 30. The amounts follow as 16-bit
  // values, row by row.
  EXPECT_EQ(ImageU16(p + 28), 10);
  EXPECT_EQ(ImageU16(p + 30), 30);
  EXPECT_EQ(ImageU16(p + 32), 1);
  EXPECT_EQ(ImageU16(p + 38), 4);

  // One entry off the identity (7 instead of 1280) brings in the whole curve: 4 bytes of head and
  // 256 values of 2 bytes, 516 in all, placed at the former payload end, 40.
  identity[5] = 7;
  const auto curved = Written([&](uint8_t** c) { return WriteLevelTableBlock(c, t, 2, identity, nullptr); });
  ASSERT_EQ(curved.size(), 48u + 516u);
  p = curved.data() + 8;
  EXPECT_EQ(GetU32LE(p + 24), 40u);
  EXPECT_EQ(ImageU16(p + 40), 256);
  EXPECT_EQ(p[42], 16);
  EXPECT_EQ(ImageU16(p + 44 + 2 * 5), 7);
  EXPECT_EQ(ImageU16(p + 44 + 2 * 255), 255 * 256);

  EXPECT_EQ(WriteLevelTableBlock(nullptr, t, 10, identity, nullptr), 0u);  // code without an id
}

class TableImageDotParts : public testing::RukPoolTest {};

// One ink of two levels: column 0 lists dot size 5, column 1 sizes 7 and 9;
// the segment table has column 0 only, so column 1 gets the stand-in record.
TEST_F(TableImageDotParts, DotSizeTableAndDotRecords) {
  testing::HandInkSet inks(1);
  inks.set.levelMask[0] = 2;
  // After two head bytes come two sizes per column, with 255 filling the place column 0 does not
  // use. The written table keeps these four bytes but starts with 2, 1.
  const uint8_t block[] = {2, 2, 5, 255, 7, 9};
  fixtures::InkSegmentTable seg;
  seg.rows = {{1, {{{1, 2, 3, 4}}}}};
  const fixtures::Bytes segBytes = fixtures::InkSegmentTableBytes(seg);
  const RUK_INK_SEGMENTS* segments = ParseInkSegments({segBytes.data(), segBytes.size()}, pool_);
  ASSERT_NE(segments, nullptr);
  const LEVEL_BLOCK_SOURCES sources{{block, sizeof block}, 1, segments, inks.get()};
  uint32_t amounts[] = {1, 2};
  DOT_LEVEL_TABLE t{};
  t.rows = 1;
  t.columns = 2;
  t.amounts = amounts;
  const auto bytes =
      Written([&](uint8_t** c) { return WriteLevelTableBlock(c, t, 1, nullptr, &sources); });
  // head 28, levels 4, amounts 4, dot sizes 6, dot records 18.
  ASSERT_EQ(bytes.size(), 8u + 60u);
  const uint8_t* p = bytes.data() + 8;
  // Each part starts where the one before it ends: 28 + 4 + 4 = 36 for the dot sizes, 36 + 6 = 42
  // for the dot records, and 42 + 18 = 60 closes the payload. With no curve given, its offset
  // stays 0.
  EXPECT_EQ(GetU32LE(p + 16), 36u);
  EXPECT_EQ(GetU32LE(p + 20), 42u);
  EXPECT_EQ(GetU32LE(p + 24), 0u);
  const uint8_t sizes[] = {2, 1, 5, 0xFF, 7, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p[36 + i], sizes[i]) << i;
  EXPECT_EQ(p[42], 1);
  EXPECT_EQ(p[43], 0);
  const uint16_t records[] = {1, 2, 3, 4, 0, 128, 255, 128};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ImageU16(p + 44 + 2 * i), records[i]) << i;

  // Only the second member differs from the accepted sources, 3 instead of 1, and the whole block
  // is refused already while counting.
  const LEVEL_BLOCK_SOURCES wide{{block, sizeof block}, 3, segments, inks.get()};
  EXPECT_EQ(WriteLevelTableBlock(nullptr, t, 1, nullptr, &wide), 0u);
}

TEST(TableImageScreenBlock, ShiftField) {
  // Two thresholds share a word, low half first, so these words read 1, 2, 3, 4.
  uint32_t thresholds[2] = {0x00020001, 0x00040003};
  SCREEN s{2, 2, 0, 1, thresholds, 2};
  const auto yShift = Written([&](uint8_t** c) { return WriteScreenBlock(c, s, 1); });
  // 4 + 2 + 2 + 1 + 3 + 4 + 8 = 24 bytes of payload.
  ASSERT_EQ(yShift.size(), 32u);
  EXPECT_EQ(GetU32LE(yShift.data()), 0x40011u);
  const uint8_t* p = yShift.data() + 8;
  EXPECT_EQ(p[8], 1);
  // Byte 9 tells the axis of the shift, 1 for y and 2 for x, and the word at 10 holds its amount.
  EXPECT_EQ(p[9], 1);
  EXPECT_EQ(ImageU16(p + 10), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ImageU16(p + 16 + 2 * i), i + 1);

  s.xShift = 3;
  s.yShift = 0;
  const auto xShift = Written([&](uint8_t** c) { return WriteScreenBlock(c, s, 0); });
  EXPECT_EQ(xShift[8 + 9], 2);
  EXPECT_EQ(ImageU16(xShift.data() + 8 + 10), 3);

  // Both shifts: no field, 21 bytes padded to 24.
  s.yShift = 1;
  const auto both = Written([&](uint8_t** c) { return WriteScreenBlock(c, s, 0); });
  ASSERT_EQ(both.size(), 32u);
  EXPECT_EQ(ImageU16(both.data() + 8 + 13), 1);
  EXPECT_EQ(both[8 + 21], 0);
  EXPECT_EQ(WriteScreenBlock(nullptr, s, 4), 0u);  // a fifth screen
}

// Output inks with codes 10 and 16 have no blocks: the image is refused.
TEST(TableImagePhaseBlocks, InkCodesWithoutIdsRefuseTheImage) {
  PHASE_TABLE phases{};
  phases.entry[1] = {5, 6};
  SCREEN_SET screens{};
  screens.sets = 1;
  screens.phases[0] = &phases;
  for (int32_t code : {1, 10, 16}) {
    testing::HandInkSet inks(2);
    // The first output ink already has code 1, so the accepted case gives the second ink code 2.
    inks.list.codes[1] = code == 1 ? 2 : code;
    inks.set.outputCount = 2;
    inks.set.outputCodes[0] = 1;
    inks.set.outputCodes[1] = inks.list.codes[1];
    if (code != 1) {
      uint8_t* none = nullptr;
      // Ink 1 alone could have a block, yet one ink without an id turns the whole result to 0.
      EXPECT_EQ(WritePhaseBlocks(&none, &screens, inks.get()), 0u) << code;
      continue;
    }
    const auto bytes = Written([&](uint8_t** c) { return WritePhaseBlocks(c, &screens, inks.get()); });
    ASSERT_EQ(bytes.size(), 32u);
    // Each phase block takes 16 bytes, 8 of head and 8 of payload, so the second ink's block
    // starts at 16 and its two phase values, from entry 1, lie at 28 and 30.
    EXPECT_EQ(GetU32LE(bytes.data() + 16), 0x50002u);
    EXPECT_EQ(ImageU16(bytes.data() + 28), 5);
    EXPECT_EQ(ImageU16(bytes.data() + 30), 6);
  }
}

class TableImageJob : public testing::ResourceJobTest {};

TEST_F(TableImageJob, MinimalJobImageThroughGetSlut) {
  Serve(testing::MinimalMap());
  ASSERT_EQ(StartJob(kRukModeHalftoneSetup | kRukModeTableImage), 0u) << GetErrorCode(nullptr);
  void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(RUK_GetSlut(in_, &data, &size), 0u);
  ASSERT_NE(data, nullptr);
  const auto blocks = ParseBlocks(static_cast<const uint8_t*>(data), size);
  // Order counts as well as content. The colour table is 16 bytes plus 64^3 nodes of 4 bytes; a
  // level table is 34 + 256 x 3 x 2 = 1570 bytes, rounded up to 1572.
  std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0x10, 1048592}, {0x20001, 72},  {0x10001, 1572}, {0x10002, 1572},
      {0x10003, 1572}, {0x10004, 1572}, {0x40000, 8},   {0x40010, 48}};
  for (uint32_t ink = 1; ink <= 4; ++ink) {
    for (uint32_t j = 0; j < 3; ++j) want.emplace_back(0x40100 + 0x10 * ink + j, 8);
  }
  for (uint32_t ink = 1; ink <= 4; ++ink) want.emplace_back(0x50000 + ink, 8);
  // Must stop the test on a mismatch, since the checks below pick blocks by fixed position.
  ASSERT_EQ(blocks.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(blocks[i].id, want[i].first) << i;
    EXPECT_EQ(blocks[i].size, want[i].second) << std::hex << blocks[i].id;
  }
  // Colour table: version, 4 inks, table byte 0, grid 64.
  EXPECT_EQ(GetU32LE(blocks[0].payload), 1u);
  EXPECT_EQ(blocks[0].payload[4], 4);
  EXPECT_EQ(blocks[0].payload[5], 0);
  EXPECT_EQ(ImageU16(blocks[0].payload + 6), 64);
  // Grid positions of the 64-node RGB grid.
  EXPECT_EQ(ImageU16(blocks[1].payload + 4), 64);
  // 255 / 63 is about 4.05, and node 1 is expected at the next whole input, 5, not at the nearest,
  // 4.
  EXPECT_EQ(blocks[1].payload[6 + 1], 5);
  EXPECT_EQ(blocks[1].payload[6 + 63], 255);
  // Dot level tables: amounts at 34, no optional part, levels 10, 20, 30.
  for (size_t i = 2; i < 6; ++i) {
    const uint8_t* p = blocks[i].payload;
    EXPECT_EQ(GetU32LE(p), 2u);
    EXPECT_EQ(GetU32LE(p + 12), 34u);
    EXPECT_EQ(GetU32LE(p + 16), 0u);
    EXPECT_EQ(GetU32LE(p + 20), 0u);
    EXPECT_EQ(GetU32LE(p + 24), 0u);
    EXPECT_EQ(ImageU16(p + 28), 10);
    EXPECT_EQ(ImageU16(p + 30), 20);
    EXPECT_EQ(ImageU16(p + 32), 30);
  }
  EXPECT_EQ(blocks[6].payload[4], 1);  // one screen
  // From position 8 on come the twelve screen index blocks and the four phase blocks. Their second
  // word is 0 throughout: the only screen has index 0, and the phases are zero.
  for (size_t i = 8; i < blocks.size(); ++i) {
    EXPECT_EQ(GetU32LE(blocks[i].payload), 1u);
    EXPECT_EQ(GetU32LE(blocks[i].payload + 4), 0u) << std::hex << blocks[i].id;
  }
}

// Ink set 35 puts out inks 16 and 10, which have no level table blocks:
// in creation mode 3 the job start refuses the table image.
TEST_F(TableImageJob, InkSetWithoutBlockIdsRefusesTheJob) {
  halftone_.output_type = 35;
  Serve(testing::InkMap({1, 2, 3, 0, 16, 10}, 0));
  // The same resource starts without the table image, which ties the later refusal to the image
  // and not to the ink set itself.
  ASSERT_EQ(StartJob(), 0u) << GetErrorCode(nullptr);
  RUK_DeleteInstance(in_);
  in_ = nullptr;
  EXPECT_EQ(StartJob(kRukModeHalftoneSetup | kRukModeTableImage), 20208u);
  void* data = nullptr;
  uint32_t size = 0;
  // The return value is left unchecked; what counts is that no image is handed out after the
  // refused start.
  RUK_GetSlut(in_, &data, &size);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace vorn::ht
