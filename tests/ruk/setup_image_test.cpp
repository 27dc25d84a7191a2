// The set-up image: its writers and checks on hand-made records, and the
// information record of the minimal job.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/ruk/job/setup_image.h"
#include "halftone/engine/duty_factor.h"
#include "halftone/ruk/job/sep_lut.h"
#include "halftone/ruk/job/table_image.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ink_set_fixture.h"
#include "tests/ruk/resource_job.h"

namespace vorn::ht {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(SetupImageWriters, Rounded12) {
  const uint32_t values[] = {4088, 4087, 0, 8};
  uint8_t out[8] = {};
  EXPECT_EQ(WriteRounded12(nullptr, values, 4), 8u);
  EXPECT_EQ(WriteRounded12(out, values, 4), 8u);
  EXPECT_EQ(U16(out), 256);
  EXPECT_EQ(U16(out + 2), 255);
  EXPECT_EQ(U16(out + 4), 0);
  EXPECT_EQ(U16(out + 6), 1);
}

TEST(SetupImageWriters, LevelTripleKinds) {
  struct Case {
    std::vector<uint32_t> values;
    int32_t kind;
  };
  for (const Case& c : {Case{{0, 0, 0, 0, 0, 0}, 0}, Case{{5, 4, 0, 0, 0, 0}, 1},
                        Case{{4, 4, 2, 0, 0, 0}, 2}, Case{{3, 3, 3, 0, 0, 0}, 3}}) {
    int32_t kind = -1;
    uint8_t out[12] = {};
    EXPECT_EQ(WriteLevelTriples(out, &kind, c.values.data(), 3, 2), 12u);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(U16(out), c.values[0]);
    EXPECT_EQ(U16(out + 4), c.values[2]);
  }
  const uint32_t one[] = {7};
  int32_t kind = -1;
  uint8_t out[6] = {};
  EXPECT_EQ(WriteLevelTriples(out, &kind, one, 1, 1), 6u);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(U16(out + 4), 7);
  EXPECT_EQ(WriteLevelTriples(out, &kind, one, 2, 1), 0u);
}

TEST(SetupImageWriters, ScreenGeometryRefusals) {
  uint32_t cells[8] = {};
  struct Case {
    SCREEN first, second;
    int32_t count;
    uint32_t code;
  };
  for (const Case& c : {Case{{64, 1, 0, 0, cells, 64}, {}, 1, 7703},
                        Case{{16, 1, 0, 1, cells, 16}, {}, 1, 7705},
                        Case{{16, 1, 0, 0, cells, 16}, {16, 1, 0, 1, cells, 16}, 2, 7706},
                        Case{{16, 1, 0, 0, cells, 16}, {16, 2, 0, 0, cells, 16}, 2, 7704}}) {
    const SCREEN* list[] = {&c.first, &c.second};
    uint16_t w[4], h[4], s[4];
    SetErrorCode(0);
    EXPECT_EQ(WriteScreenGeometry(w, h, s, list, c.count), 0u) << c.code;
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  SCREEN ok{16, 1, 3, 0, cells, 16};
  const SCREEN* list[] = {&ok};
  uint16_t w[4] = {9, 9, 9, 9}, h[4], s[4];
  EXPECT_EQ(WriteScreenGeometry(w, h, s, list, 1), 32u);
  EXPECT_EQ(w[0], 16);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(w[1], 0);
}

TEST(SetupImageWriters, FifthScreenAndNinthLevelTableAreRefused) {
  uint32_t values[9][1] = {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}};
  SCREEN screens[5];
  SCREEN_TABLE table{};
  for (int i = 0; i < 5; ++i) {
    screens[i] = SCREEN{1, 1, 0, 0, values[i], 1};
    table.screens[i] = &screens[i];
  }
  const SCREEN_TABLE* sets[] = {&table};
  const int32_t map[] = {0, 1, 2, 3, 4};
  const SCREEN* distinct[4];
  uint8_t index[2][kRukInkMax] = {};
  int32_t count = 0;
  EXPECT_EQ(DedupScreens(distinct, &count, index, map, sets, 1, 4), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(index[1][3], 3);  // one set: row 1 copies row 0
  SetErrorCode(0);
  EXPECT_EQ(DedupScreens(distinct, &count, index, map, sets, 1, 5), 1);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupScreenErrCount);

  DOT_LEVEL_TABLE levels[9] = {};
  const DOT_LEVEL_TABLE* tables[2 * kRukInkMax] = {};
  for (int i = 0; i < 9; ++i) {
    levels[i].rows = 1;
    levels[i].columns = 1;
    levels[i].amounts = values[i];
  }
  for (int i = 0; i < 8; ++i) {
    tables[i] = &levels[i];
    tables[kRukInkMax + i] = &levels[i == 7 ? 8 : 0];
  }
  const DOT_LEVEL_TABLE* found[8];
  uint8_t levelIndex[2][kSetupInksMax] = {};
  EXPECT_EQ(DedupLevelTables(levelIndex, &count, found, tables, 7, 2), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(levelIndex[1][6], 0);
  SetErrorCode(0);
  EXPECT_EQ(DedupLevelTables(levelIndex, &count, found, tables, 8, 2), 1);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupLevelErrCount);
}

TEST(SetupImageWriters, DiffusionPairs) {
  std::vector<uint16_t> pairs(2048, 3);
  SETUP_DIFFUSION_RECORD r{};
  r.pairs = pairs.data();
  r.pairValues = pairs.size();
  r.words[4] = 2;
  r.words[5] = 4;
  r.words[10] = 512;
  EXPECT_EQ(WriteDiffusionPairs(nullptr, &r), 0u);
  r.words[10] = 256;
  std::vector<uint8_t> out(1024);
  EXPECT_EQ(WriteDiffusionPairs(out.data(), &r), 1024u);
  EXPECT_EQ(U16(out.data() + 1022), 3);
  // 0x40000001 x 8 is 8 in 32 bits: the record must not pass for 8 entries.
  r.words[5] = 0x40000001;
  r.words[4] = 8;
  EXPECT_EQ(WriteDiffusionPairs(out.data(), &r), 0u);
  // A third block shorter than the pairs the words ask for.
  r.words[5] = 4;
  r.words[4] = 2;
  r.pairValues = 511;
  EXPECT_EQ(WriteDiffusionPairs(out.data(), &r), 0u);
}

TEST(SetupImageWriters, DiffusionBlocks) {
  std::vector<uint8_t> bytes(2 * 4 * 32 + 1, 7);
  std::vector<uint16_t> values(2 * 4 * 32, 0x1234);
  SETUP_DIFFUSION_RECORD r{};
  r.words[6] = 2;  // width
  r.words[7] = 4;
  r.words[11] = 32;
  r.bytes = bytes.data();
  r.byteCount = bytes.size();
  r.values16 = values.data();
  r.valueCount = values.size();
  r.bytes8 = bytes.data();
  r.bytes8Count = 64;
  std::vector<uint8_t> out(1024, 0xEE);
  EXPECT_EQ(WriteDiffusionBytes(out.data(), &r), 256u);
  EXPECT_EQ(out[255], 7);
  EXPECT_EQ(out[256], 0xEE);
  EXPECT_EQ(WriteDiffusionWords(out.data(), &r), 512u);
  EXPECT_EQ(U16(out.data() + 510), 0x1234);
  EXPECT_EQ(WriteDiffusionBytes8(nullptr, &r), 64u);
  r.words[11] = 16;
  EXPECT_EQ(WriteDiffusionBytes(nullptr, &r), 0u);
  EXPECT_EQ(WriteDiffusionWords(nullptr, &r), 0u);
  // Blocks shorter than the words ask for, and a product past 32 bits.
  r.words[11] = 32;
  r.words[7] = 5;
  EXPECT_EQ(WriteDiffusionBytes(out.data(), &r), 0u);
  EXPECT_EQ(WriteDiffusionWords(out.data(), &r), 0u);
  EXPECT_EQ(WriteDiffusionBytes8(out.data(), &r), 0u);
  r.words[6] = 0x10000;
  r.words[7] = 0x10000;  // x 8 wraps to 0 in 32 bits
  EXPECT_EQ(WriteDiffusionBytes8(out.data(), &r), 0u);
  r.words[6] = r.words[7] = INT32_MAX;  // x 32 passes even 64 bits
  EXPECT_EQ(WriteDiffusionBytes(out.data(), &r), 0u);
  EXPECT_EQ(WriteDiffusionWords(out.data(), &r), 0u);
}

TEST(SetupImageWriters, DiffusionParamsAndDedup) {
  SETUP_DIFFUSION_RECORD rs[5] = {};
  for (int k = 0; k < 5; ++k) {
    rs[k].words[6] = 4;
    rs[k].words[4] = 2 + (k % 2) * 2;  // cells 8 or 16
    rs[k].words[5] = 8;
    rs[k].words[7] = 10 + k;
    rs[k].words[8] = 20 + k;
  }
  const SETUP_DIFFUSION_RECORD* list[] = {&rs[0], &rs[1], &rs[2], &rs[3], &rs[4]};
  uint16_t widths[4], rows[4], word8[4];
  uint8_t heights[4], entries[4];
  ASSERT_EQ(WriteDiffusionParams(widths, rows, word8, heights, entries, list, 2), 0);
  EXPECT_EQ(widths[1], 4);
  EXPECT_EQ(rows[1], 11);
  EXPECT_EQ(word8[0], 20);
  EXPECT_EQ(heights[1], 4);
  EXPECT_EQ(entries[0], 8);
  EXPECT_EQ(widths[2], 0);
  EXPECT_EQ(heights[3], 0);
  struct Case {
    int32_t width, height, cellEntries;
    uint32_t code;
  };
  for (const Case& c : {Case{3, 4, 8, 8502}, Case{1, 4, 8, 8502}, Case{32, 32, 8, 8502},
                        Case{0x10000, 0x10008, 8, 8502}, Case{4, 4, 257, 8503}}) {
    rs[1].words[6] = c.width;
    rs[1].words[4] = c.height;
    rs[1].words[5] = c.cellEntries;
    SetErrorCode(0);
    EXPECT_EQ(WriteDiffusionParams(widths, rows, word8, heights, entries, list, 2), 1) << c.width;
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  // Records shared by inks share an index; a fifth distinct one is refused.
  const SETUP_DIFFUSION_RECORD* byInk[] = {&rs[0], &rs[1], &rs[0], &rs[2], &rs[3], &rs[4]};
  const int32_t map[] = {0, 1, 2, 3, 4, 5};
  const SETUP_DIFFUSION_RECORD* distinct[4];
  int32_t count = 0;
  uint8_t index[kRukInkMax] = {};
  ASSERT_EQ(DedupDiffusionRecords(distinct, &count, index, map, byInk, 5), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(index[2], 0);
  EXPECT_EQ(index[4], 3);
  SetErrorCode(0);
  EXPECT_EQ(DedupDiffusionRecords(distinct, &count, index, map, byInk, 6), 1);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupDiffusionErrCount);
}

// A hand-made RGB LUT of 5 inks on a 2-node grid: ink j of node i is
// 10 i + j, packed two words per node.
class SetupColourParts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t i = 0; i < 8; ++i) {
      for (uint32_t j = 0; j < 5; ++j) {
        const uint32_t shift[] = {0, 16, 8, 24};
        data_[2 * i + j / 4] |= (10 * i + j) << shift[j % 4];
      }
      for (uint32_t b = 0; b < 8; ++b) aligned_[8 * i + b] = static_cast<uint8_t>(100 + 8 * i + b);
    }
    lut_.lutData = data_;
    lut_.alignedNodes = aligned_;
    lut_.inkCount = 5;
    lut_.inputs = 3;
    lut_.lutGrid = 2;
    lut_.nodeGrid = 2;
    for (uint32_t v = 0; v < 256; ++v) {
      lut_.inputMap[v] = 3 * v;
      lut_.curveA[v] = 256 * v;
      lut_.nodeMap[v] = v;
    }
    lut_.curveB[256] = 9;
    lut_.nodeMap[8] = 128 + 5;
    lut_.nodeMap[255] = 31 * 128;
    holder_ = {3, &lut_, nullptr};
  }
  uint32_t data_[16] = {};
  uint8_t aligned_[64] = {};
  SEP_LUT lut_{};
  RUK_COLOUR_TABLE_WRAPPER holder_{};
};

TEST_F(SetupColourParts, LutNodesInTheGivenInkOrder) {
  const uint8_t order[] = {4, 3, 2, 1, 0, 5, 6, 7};
  std::vector<uint8_t> out(64);
  ASSERT_EQ(WriteLutImage(nullptr, &holder_, 2, 5, 8, order), 64u);
  ASSERT_EQ(WriteLutImage(out.data(), &holder_, 2, 5, 8, order), 64u);
  const uint8_t node1[] = {14, 13, 12, 11, 10, 0, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[8 + k], node1[k]) << k;
  EXPECT_EQ(WriteLutImage(nullptr, &holder_, 2, 5, 7, order), 0u);  // n not rounded up
  EXPECT_EQ(WriteLutImage(nullptr, &holder_, 3, 5, 8, order), 0u);  // not the LUT's grid
  const uint8_t outside[] = {8, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(WriteLutImage(nullptr, &holder_, 2, 5, 8, outside), 0u);
}

TEST_F(SetupColourParts, AlignedNodesMapsAndCurves) {
  const uint8_t positions[] = {1, 0, 2, 3, 4, 5, 6, 7};
  std::vector<uint8_t> out(1024);
  ASSERT_EQ(WriteAlignedNodesImage(out.data(), &holder_, 2, 8, positions), 64u);
  EXPECT_EQ(out[8], 109);
  EXPECT_EQ(out[9], 108);
  EXPECT_EQ(WriteAlignedNodesImage(nullptr, &holder_, 3, 8, positions), 0u);
  const uint8_t outside[] = {8, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(WriteAlignedNodesImage(nullptr, &holder_, 2, 8, outside), 0u);
  EXPECT_EQ(WriteSecondaryImage(nullptr, &holder_, 2, 8, positions), 0u);  // none

  EXPECT_EQ(WriteInputMapImage(out.data(), 3, &holder_), 6u);
  EXPECT_EQ(U16(out.data() + 4), 6);
  EXPECT_EQ(WriteInputMapImage(nullptr, 257, &holder_), 0u);
  EXPECT_EQ(WriteCurveBImage(out.data(), &holder_), 514u);
  EXPECT_EQ(U16(out.data() + 512), 9);
  EXPECT_EQ(WriteCurveAImage(out.data(), &holder_), 512u);
  EXPECT_EQ(U16(out.data() + 510), 0xFF00);
  // 32 RGB nodes: node 1 sits at input 8, node 31 at 255.
  EXPECT_EQ(WriteNodeMapImage(out.data(), &holder_, 32), 64u);
  EXPECT_EQ(U16(out.data() + 2), 256 + 5);
  EXPECT_EQ(U16(out.data() + 62), 31 * 256);
  EXPECT_EQ(WriteNodeMapImage(nullptr, &holder_, 20), 0u);

  EXPECT_EQ(WriteDutyImage(nullptr, &holder_), 0u);
  uint8_t duty[] = {1, 2, 3};
  RUK_DUTY_CONVERTER converter{{duty, 3}};
  lut_.dutyConverter = &converter;
  EXPECT_EQ(WriteDutyImage(out.data(), &holder_), 3u);
  EXPECT_EQ(out[2], 3);
}

TEST_F(SetupColourParts, HoldersOfTheOtherKind) {
  RUK_GREY_TABLE grey{};
  RUK_COLOUR_TABLE_WRAPPER greyHolder{17, nullptr, &grey};
  int32_t kind = 0;
  const SEP_LUT* lut = nullptr;
  ASSERT_EQ(GetHolderRgbLut(&holder_, &kind, &lut), 0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(lut, &lut_);
  SetErrorCode(0);
  EXPECT_EQ(GetHolderRgbLut(&greyHolder, &kind, &lut), 1);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupLutErrNone);
  EXPECT_EQ(WriteCurveAImage(nullptr, &greyHolder), 0u);

  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(WriteGreyIndexImage(out, &greyHolder, 4, true), 4u);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(WriteGreyIndexImage(out, &greyHolder, 4, false), 0u);
  SetErrorCode(0);
  EXPECT_EQ(WriteGreyIndexImage(out, &holder_, 4, true), 0u);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupGreyErrNone);
}

TEST(SetupImageWriters, PhaseOffsets) {
  PHASE_TABLE phases{};
  phases.entry[2] = {0x12345, 0};
  phases.entry[3] = {7, 1};
  const uint8_t index[] = {2, 3, 16};
  uint16_t out[kRukInkMax] = {};
  ASSERT_EQ(GetPhaseOffset(out, &phases, index, 0), 0);
  EXPECT_EQ(out[0], 0x2345);
  SetErrorCode(0);
  EXPECT_EQ(GetPhaseOffset(out, &phases, index, 1), 1);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupPhaseErrY);
  EXPECT_EQ(GetPhaseOffset(out, &phases, index, 2), 1);  // no entry 16
}

TEST(SetupImageWriters, CurvesAndLevelRecords) {
  DOT_LEVEL_TABLE tables[2] = {};
  tables[0].rows = 255;
  tables[1].rows = 256;
  std::vector<uint8_t> out(512);
  EXPECT_EQ(WriteIdentityCurveImage(out.data(), tables, 2, 0), 0u);
  ASSERT_EQ(WriteIdentityCurveImage(out.data(), tables, 2, 1), 512u);
  EXPECT_EQ(U16(out.data() + 2), 16);
  EXPECT_EQ(U16(out.data() + 510), 255 * 16);
  EXPECT_EQ(WriteIdentityCurveImage(out.data(), tables, 2, 2), 0u);

  const uint32_t values[] = {5, 4, 0, 1, 1, 1};
  int32_t kind = -1;
  SETUP_LEVEL_RECORD r{2, 3, values, 6};
  EXPECT_EQ(WriteLevelRecordTriples(out.data(), &kind, &r), 12u);
  EXPECT_EQ(kind, 1);
  r.valueCount = 5;  // two triples need six values
  EXPECT_EQ(WriteLevelRecordTriples(out.data(), &kind, &r), 0u);
  r = SETUP_LEVEL_RECORD{5, 1, values, 6};
  EXPECT_EQ(WriteLevelRecordTriples(nullptr, &kind, &r), 30u);
}

// Screens whose width x height passes 32 bits are refused before anything
// is read: 65536 x 65536 is 0 in 32 bits.
TEST(SetupImageWriters, ScreenProductsPastThirtyTwoBits) {
  uint32_t cells[2] = {};
  const SCREEN huge{65536, 65536, 0, 0, cells, 65536};
  const SCREEN huge2 = huge;
  EXPECT_EQ(ScreenCells(huge), 0u);
  EXPECT_EQ(CompareScreens(&huge, &huge2), 1);
  EXPECT_EQ(WriteScreenBlock(nullptr, huge, 0), 0u);
  const SCREEN narrow{4, 2, 0, 0, cells, 2};  // rows shorter than the width
  EXPECT_EQ(ScreenCells(narrow), 0u);
  const SCREEN ok{4, 1, 0, 0, cells, 4};
  EXPECT_EQ(ScreenCells(ok), 4u);
}

class SetupLevelTables : public testing::RukPoolTest {};

// Ink 1 has five columns and goes out as the second variant at position
// 1; ink 2 has six columns and goes out first.
TEST_F(SetupLevelTables, ByOutputPositionCumulatedAndSplit) {
  testing::HandInkSet inks(2);
  inks.set.outputCount = 2;
  inks.set.outputCodes[0] = 2;
  inks.set.outputCodes[1] = 0x101;
  uint32_t five[] = {1, 2, 3, 4, 5};
  uint32_t six[] = {1, 2, 3, 4, 5, 6};
  DOT_LEVEL_SET set{};
  set.tables[0] = DOT_LEVEL_TABLE{1, 5, {1, 2, 3, 4, 5, 0}, five};
  set.tables[1] = DOT_LEVEL_TABLE{1, 6, {1, 2, 3, 4, 5, 6}, six};
  INK_LEVEL_OBJECT object{&set, nullptr, nullptr};
  const INK_LEVEL_OBJECT* levels[] = {&object};
  DOT_LEVEL_TABLE out[2 * kRukInkMax] = {};
  ASSERT_EQ(BuildInkLevelTables(levels, out, 2, 1, inks.get(), pool_), 0);
  // Position 0: six columns are not cumulated; variant 0 keeps amounts 3..5.
  EXPECT_EQ(out[0].columns, 3);
  EXPECT_EQ(out[0].amounts[0], 4u);
  EXPECT_EQ(out[0].amounts[2], 6u);
  EXPECT_EQ(out[0].levelValues[2], 3);
  // Position 1: suffix sums 15 14 12 9 5, variant 1 keeps 0..2 with levels 4, 5, 0.
  EXPECT_EQ(out[1].amounts[0], 15u);
  EXPECT_EQ(out[1].amounts[2], 12u);
  EXPECT_EQ(out[1].levelValues[0], 4);
  EXPECT_EQ(out[1].levelValues[2], 0);
  EXPECT_EQ(five[0], 1u);  // the object's tables stay as they were
  EXPECT_EQ(BuildInkLevelTables(levels, out, 3, 1, inks.get(), pool_), 1);
}

// One ink of three rows and three columns, one band plane. The curve
// object's total runs 0, 120, 240 and its current curve 0, 60, 240: row 1
// re-samples halfway between rows 0 and 1, (a0 + a1 + 1) / 2 cut: 10 20 30.
// The grey line table then takes row 1 a quarter of the way from row 1 to
// row 2, rounded half away from zero: 17.5 -> 18, 35, 52.5 -> 53; rows 0
// and 2 stay. The three columns are then cumulated.
class SetupResampledLevels : public testing::RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    planes_.count = 1;
    planes_.codes[0] = 1;
    inks_.set.outputCount = 1;
    inks_.set.outputCodes[0] = 1;
    inks_.set.planeList = &planes_;
    set_.tables[0] = DOT_LEVEL_TABLE{3, 3, {1, 2, 3, 0, 0, 0}, amounts_};
    work_.tables[0] = DOT_LEVEL_TABLE{3, 3, {}, work_amounts_};
    object_ = INK_LEVEL_OBJECT{&set_, nullptr, &work_};
    uint32_t* c0 = curve_values_;
    uint32_t* c1 = curve_values_ + 3;
    c0[0] = 0, c0[1] = 120, c0[2] = 240;
    c1[0] = 0, c1[1] = 60, c1[2] = 240;
    curves_.rows = 3;
    curves_.curves = curve_values_;
    curves_.current[0] = kCurveStateTarget;
    curves_.mainSet = &set_;
    curves_.inkSet = inks_.get();
  }
  int32_t Build(const uint8_t* line, size_t line_bytes, const LEVEL_CURVES* curves) {
    const INK_LEVEL_OBJECT* levels[] = {&object_};
    const LEVEL_CURVES* per_set[] = {curves};
    return BuildInkLevelTablesResampled(levels, out_, 1, line, line_bytes, 1, inks_.get(),
                                        per_set, pool_);
  }

  testing::HandInkSet inks_{1};
  RUK_INK_LIST planes_{};
  uint32_t amounts_[9] = {0, 0, 0, 20, 40, 60, 40, 80, 120};
  uint32_t work_amounts_[9] = {};
  uint32_t curve_values_[kRukInkMax * 3 * 3] = {};
  DOT_LEVEL_SET set_{};
  DOT_LEVEL_SET work_{};
  INK_LEVEL_OBJECT object_{};
  LEVEL_CURVES curves_{};
  DOT_LEVEL_TABLE out_[2 * kRukInkMax] = {};
  // Per row {fraction, row index, -, -}.
  const uint8_t line_[12] = {0, 0, 0, 0, 64, 1, 0, 0, 0, 2, 0, 0};
};

TEST_F(SetupResampledLevels, ResampledThroughTheCurveAndTheGreyLineThenCumulated) {
  ASSERT_EQ(Build(line_, sizeof line_, &curves_), 0);
  EXPECT_EQ(out_[0].columns, 3);
  EXPECT_EQ(std::vector<uint32_t>(out_[0].amounts, out_[0].amounts + 9),
            (std::vector<uint32_t>{0, 0, 0, 106, 88, 53, 240, 200, 120}));
  EXPECT_EQ(std::vector<uint32_t>(work_amounts_ + 3, work_amounts_ + 6),
            (std::vector<uint32_t>{18, 35, 53}))
      << "the grey line's rows pass through the work table";
  EXPECT_EQ(amounts_[3], 20u) << "the object's tables stay as they were";
}

TEST_F(SetupResampledLevels, Refusals) {
  // A curve object whose table of the ink is shorter than the copy would
  // re-sample fewer rows than the copy has; one with more rows would write
  // past it.
  uint32_t longer_amounts[12] = {};
  DOT_LEVEL_SET longer{};
  longer.tables[0] = DOT_LEVEL_TABLE{4, 3, {1, 2, 3, 0, 0, 0}, longer_amounts};
  LEVEL_CURVES longer_curves = curves_;
  longer_curves.mainSet = &longer;
  longer_curves.rows = 4;
  LEVEL_CURVES no_state = curves_;
  no_state.current[0] = 0;
  struct Case {
    const char* what;
    const LEVEL_CURVES* curves;
    size_t line_bytes;
  } cases[] = {
      {"no curve object", nullptr, sizeof line_},
      {"a curve table of other rows", &longer_curves, sizeof line_},
      {"no current curve", &no_state, sizeof line_},
      {"a grey line table without the last row", &curves_, sizeof line_ - 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(line_, c.line_bytes, c.curves), 1) << c.what;
  object_.workSet = nullptr;
  EXPECT_EQ(Build(line_, sizeof line_, &curves_), 1) << "no work set";
}

TEST(SetupImageLayout, InkCountsAndIntentClass) {
  struct Case {
    int inks;
    int32_t intentClass;
    int32_t entries;
    uint32_t code;
  };
  for (const Case& c : {Case{10, 0, 1, 7201}, Case{3, 0, 1, 7211}, Case{4, -1, 1, 7213},
                        Case{6, -1, 1, 0}, Case{1, 0, 1, 0}, Case{8, 0, 3, 7212}}) {
    testing::HandInkSet inks(c.inks);
    SetErrorCode(0);
    EXPECT_EQ(CheckSetupImageLayout(inks.get(), c.intentClass, c.entries), c.code) << c.inks;
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
}

class SetupImageJob : public testing::ResourceJobTest {};

TEST_F(SetupImageJob, InformationRecordOfTheMinimalJob) {
  Serve(testing::MinimalMap());
  ASSERT_EQ(StartJob(), 0u);
  RUK_SETUP_INFO info{};
  FillSetupInfo(&info, in_->inkSet, in_->gammaEnds, 3, in_->option.multi_duty);
  const uint8_t codes[8] = {1, 2, 3, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(info.inkCodes[i], codes[i]) << i;
    EXPECT_EQ(info.duty[i], 1024) << i;
  }
  EXPECT_EQ(info.gammaEnds[0], 100);
  EXPECT_EQ(info.gammaEnds[1], 100);
  EXPECT_EQ(info.channels, 3);
  EXPECT_EQ(info.gridWord, 64);
  EXPECT_EQ(info.inkCount, 4);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(info.planeCodes[p], InkSetGetPlaneCode(in_->inkSet, p)) << p;
  }
}

// Each entry's duty slot holds plain values or a duty record; job starts
// never get there with a mix (the halftone set-up refuses it first), so the
// builder is called on the loaded tables.
TEST_F(SetupImageJob, MixedDutySlotsAreRefused) {
  Serve(testing::MinimalMap());
  ASSERT_EQ(LoadTables(), 0u);
  job_.tableSet->entryCount = 2;
  in_->setup.dutySlot[1][0] = 5000;
  SetErrorCode(0);
  EXPECT_EQ(BuildSetupImage(&job_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupImageErrDutyMixed);
  job_.tableSet->entryCount = 1;
}

// The minimal job's screen is 4 pixels wide: the set-up image has no layout
// for it and the job start says so.
TEST_F(SetupImageJob, ScreenTooNarrowForTheImageRefusesTheJob) {
  Serve(testing::MinimalMap());
  EXPECT_EQ(StartJob(kRukModeHalftoneSetup | kRukModeSetupImage), 20209u);
  EXPECT_EQ(GetErrorCode(nullptr), kSetupScreenErrWidth);
}

// With a 16 x 16 screen the minimal job gets its set-up image: the header,
// the one screen's thresholds and the rounded amounts of its level tables.
testing::ResourceMap WideScreenMap() {
  testing::ResourceMap m = testing::MinimalMap();
  fixtures::ScreenFormA screen;
  screen.width = 16;
  screen.height = 16;
  for (int i = 0; i < 256; ++i) screen.values.push_back(static_cast<uint16_t>(16 * i));
  m[fixtures::kMinimalScreenId] = fixtures::ScreenFormABytes(screen);
  return m;
}

// Where the parts of the minimal job's colour table end: 64^3 LUT nodes of
// 4 bytes, the 2 x 2 x 2 aligned nodes, the input map, curves B and A and
// the 64-entry node map after the header.
constexpr size_t kColourPartsEnd = 368 + 1048576 + 32 + 512 + 514 + 512 + 128;

TEST_F(SetupImageJob, ImageOfAJobWithAWideScreen) {
  Serve(WideScreenMap());
  ASSERT_EQ(StartJob(kRukModeHalftoneSetup | kRukModeSetupImage), 0u) << GetErrorCode(nullptr);
  const RUK_SETUP_IMAGE* image = in_->setupImage;
  ASSERT_NE(image, nullptr);
  const uint8_t* p = image->image;
  EXPECT_EQ(GetU32LE(p), 4u);       // inks
  EXPECT_EQ(GetU32LE(p + 4), 1u);   // table entries
  EXPECT_EQ(GetU32LE(p + 8), 64u);  // grid
  EXPECT_EQ(GetU32LE(p + 12), 1u);  // screens
  EXPECT_EQ(U16(p + 16), 16);       // width of screen 0
  EXPECT_EQ(U16(p + 24), 16);       // its height
  // Every ink has the one level table of 256 rows of 3 columns.
  EXPECT_EQ(GetU32LE(p + 72), 1u);
  const size_t thresholds = kColourPartsEnd;
  const size_t levels = thresholds + 512;
  const size_t curves = levels + 256 * 3 * 2;
  EXPECT_EQ(image->size, curves + 4 * 512);
  // Aligned node 1 is (0, 0, 1): inks 1 and 2 full, ink 3 and black none.
  const uint8_t node1[] = {255, 255, 0, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(p[368 + 1048576 + 4 + k], node1[k]) << k;
  // Curve A ends at the full amount; the node map's node 1 is input 255.
  EXPECT_EQ(U16(p + 368 + 1048576 + 32 + 512 + 514 + 510), 0xFF00);
  EXPECT_EQ(U16(p + thresholds - 2), 256);
  // The thresholds in array order.
  EXPECT_EQ(U16(p + thresholds + 2 * 17) & 0xF, (16 * 17) & 0xF);
  // The inks' curves are the identity, v x 16.
  EXPECT_EQ(U16(p + curves + 2 * 255), 4080);
  EXPECT_EQ(U16(p + curves + 3 * 512 + 2), 16);
  const RUK_SETUP_INFO& info = *image->info;
  EXPECT_EQ(info.inkCount, 4);
  EXPECT_EQ(info.channels, 3);
  EXPECT_EQ(info.gammaEnds[0], 100);
  EXPECT_EQ(info.duty[7], 1024);
}

// Duty data of entry 0 (64 entries of 4 inks) follows the colour table's
// node map, scaled by the job's duty factor (1.0 here).
TEST_F(SetupImageJob, DutyDataFollowsTheColourTable) {
  DUTY_FACTOR_MODE record{};
  std::memcpy(record.name, kDutyFactorModeName, kDutyFactorNameBytes);
  record.factor = 1024;
  for (int32_t& w : record.reserved) w = -1;
  std::memcpy(option_.multi_duty, &record, sizeof record);
  Serve(WideScreenMap());
  Create(kRukModeHalftoneSetup | kRukModeSetupImage);
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  const RUK_DUTY_DATA data{256, bytes.data()};
  ASSERT_EQ(RUK_SetValue(in_, 1280, &data), 0u);
  SetErrorCode(0);
  ASSERT_EQ(RUK_StartJob(in_), 0u) << GetErrorCode(nullptr);
  const RUK_SETUP_IMAGE* image = in_->setupImage;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size, kColourPartsEnd + 256 + 512 + 1536 + 4 * 512);
  EXPECT_EQ(image->image[kColourPartsEnd + 1], 1);
  EXPECT_EQ(image->image[kColourPartsEnd + 255], 4);
  // What does not fit 64 entries is refused with the job.
  RUK_DeleteInstance(in_);
  in_ = nullptr;
  Create(kRukModeHalftoneSetup | kRukModeSetupImage);
  const RUK_DUTY_DATA odd{255, bytes.data()};
  ASSERT_EQ(RUK_SetValue(in_, 1280, &odd), 0u);
  EXPECT_EQ(RUK_StartJob(in_), 20209u);
}

}  // namespace
}  // namespace vorn::ht
