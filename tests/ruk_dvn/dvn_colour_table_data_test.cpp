// The colour-table data of a second-generation area: identity tables
// resampled onto the RGB and CMYK job grids in 8 and 16 bits, the inks
// raised by inputs beyond the full scale, the lane packing and the padded
// plain copy, the pre-table, grid table and tone tables worked by hand, the
// outputs of each white-print value, the area's duty record, and the
// refusals with their codes; the same for 16-bit (wlut) tables read into
// records of either element size; a table's mono section read as a curve
// set, resampled onto the input levels, its ink 10 and its refusals.
#include "halftone/ruk_dvn/colour_table_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halftone/engine/curves.h"
#include "halftone/engine/lut_build.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk_dvn/colour_source.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk_dvn/dvn_colour_fixture.h"
#include "tests/ruk_dvn/dvn_fixture.h"
#include "tests/support/sweep_share.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::RUK_MEM_POOL;

// Value k of a packed node: lanes at shifts 0, 16, 8, 24 (bytes) or 0, 16.
uint32_t Lane(const uint32_t* node, int32_t k, int32_t elementSize) {
  static constexpr int kByteShift[4] = {0, 16, 8, 24};
  if (elementSize == 1) return (node[k / 4] >> kByteShift[k % 4]) & 0xFFu;
  return (node[k / 2] >> (16 * (k % 2))) & 0xFFFFu;
}

// A table of the clut with cdbg 100/100 and gama 100 unless told.
struct TableDesc {
  fixtures::ClutChunk clut;
  std::optional<std::pair<int16_t, int16_t>> cdbg = std::pair<int16_t, int16_t>{100, 100};
  int16_t gama = 100;
};

fixtures::ColourTable TableOf(const TableDesc& s) {
  fixtures::ColourTable t;
  t.chunks.push_back({"clut", fixtures::ClutChunkBytes(s.clut)});
  if (s.cdbg) t.chunks.push_back({"cdbg", fixtures::EndPointChunkBytes("cdbg", s.cdbg->first, s.cdbg->second)});
  t.chunks.push_back({"gama", fixtures::GamaChunkBytes(s.gama)});
  return t;
}

// A table of the wlut (no cdbg: a 16-bit table needs none) and gama.
fixtures::ColourTable WideTableOf(const fixtures::WlutChunk& wlut, int16_t gama = 100) {
  fixtures::ColourTable t;
  t.chunks.push_back({"wlut", fixtures::WlutChunkBytes(wlut)});
  t.chunks.push_back({"gama", fixtures::GamaChunkBytes(gama)});
  return t;
}

// A clut of 2 nodes per input whose every output is value.
fixtures::ClutChunk FlatClut(uint8_t channels, const std::vector<uint8_t>& codes, uint8_t value) {
  fixtures::ClutChunk c = IdentityClut(channels, 2, codes);
  for (uint8_t& v : c.nodes) v = value;
  return c;
}

fixtures::WlutChunk FlatWlut(uint8_t channels, const std::vector<uint8_t>& codes, uint16_t value) {
  fixtures::WlutChunk w = IdentityWlut(channels, 2, codes);
  for (uint16_t& v : w.nodes) v = value;
  return w;
}

class DvnColourDataTest : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    RUK_DVN_GetDefaultValue(&option_);
    InitJobSetting(&setting_);
    for (auto& r : duty_) r = DvnDutyValues(1024);
    for (int a = 0; a < 2; ++a) std::copy(duty_[a].begin(), duty_[a].end(), records_[a].words);
    setup_.dutyRecords = records_;
    tables_ = std::make_unique<DvnColourTables>(pool_);
    SetEngineError(0);
  }
  const RUK_DVN_INK_SET* Inks(int32_t id) { return InkSetCreate(id, 2, 0, pool_); }
  SEP_LUT* Build(const RUK_DVN_COLOUR_TABLE* t, int32_t channels, int32_t grid,
                 int32_t elementSize, const RUK_DVN_INK_SET* inks, int32_t wPrint = 0,
                 int32_t area = 0) {
    setting_.InkElement = elementSize;
    for (int a = 0; a < 2; ++a) std::copy(duty_[a].begin(), duty_[a].end(), records_[a].words);
    const COLOUR_WORK_RECORD work{channels, grid, wPrint, 1};
    return BuildColourTableData(t, channels, &work, nullptr, &halftone_, &option_, &setup_,
                                &setting_, kDvnModeSlut, area, inks, pool_);
  }

  std::unique_ptr<DvnColourTables> tables_;
  RUK_DVN_HALFTONE halftone_{1, 0, 0, 0, 3, 720, 720, 2, 0, 1, 1};
  RUK_DVN_OPTION option_{};
  RUK_DVN_JOB_SETTING setting_{};
  DvnDutyRecord duty_[2];
  RUK_DVN_DUTY_RECORD records_[2];
  RUK_DVN_SETUP setup_{};
};

// Each node of the job grid carries the grid positions of its inputs, in
// the lanes of its element size, and the plain copy the same values.
void ExpectIdentityLut(const SEP_LUT* lut, int32_t channels, int32_t grid, int32_t elementSize,
                       int32_t outputs, int32_t percentage = 100) {
  ASSERT_NE(lut, nullptr);
  int32_t p[64];
  ASSERT_EQ(ht::GetNodePositions(p, grid, channels), 0);
  const int32_t shift = elementSize == 2 ? 8 : 0;
  const int32_t tolerance = elementSize == 2 ? 256 : 1;
  EXPECT_EQ(lut->dimension, channels);
  EXPECT_EQ(lut->elementSize, elementSize);
  EXPECT_EQ(lut->gridInfoCount, static_cast<uint32_t>(grid));
  EXPECT_EQ(lut->wordsPerNode, elementSize == 1 ? (outputs + 3) / 4 : (outputs + 1) / 2);
  for (int32_t i = 0; i < grid; ++i) ASSERT_EQ(lut->gridPositions[i], p[i] << shift) << i;
  EXPECT_EQ(lut->gridPositions[grid], -1);
  EXPECT_EQ(lut->percentages[0], percentage);
  EXPECT_EQ(lut->percentages[1], percentage);
  EXPECT_EQ(lut->plainGridPoints, grid);
  EXPECT_EQ(lut->plainRowBytes, lut->wordsPerNode * 4);
  int64_t nodes = 1;
  for (int a = 0; a < channels; ++a) nodes *= grid;
  int64_t wrong = 0;
  std::string first;
  // Under the sanitizers every 7th node (7 is prime to the grids, so every
  // position of every axis is still met).
  const int64_t step = kTestSweepShare > 1 ? 7 : 1;
  for (int64_t node = 0; node < nodes; node += step) {
    int32_t idx[4] = {};
    int64_t rest = node;
    for (int a = channels - 1; a >= 0; --a) {
      idx[a] = static_cast<int32_t>(rest % grid);
      rest /= grid;
    }
    const uint32_t* packed = lut->packedValues + node * lut->wordsPerNode;
    const uint8_t* plain = lut->plainValues + node * lut->plainRowBytes;
    for (int32_t k = 0; k < outputs; ++k) {
      const int32_t want = k < channels ? p[idx[k]] << shift : 0;
      const int32_t got = static_cast<int32_t>(Lane(packed, k, elementSize));
      const int32_t copy = elementSize == 1 ? plain[k] : plain[2 * k] | plain[2 * k + 1] << 8;
      if (std::abs(got - want) > tolerance || copy != got) {
        if (wrong++ == 0) {
          first = "node " + std::to_string(node) + " output " + std::to_string(k) + ": " +
                  std::to_string(got) + " (plain " + std::to_string(copy) + "), want " +
                  std::to_string(want);
        }
      }
    }
    for (int32_t b = outputs * elementSize; b < lut->plainRowBytes; ++b) wrong += plain[b] != 0;
  }
  EXPECT_EQ(wrong, 0) << first;
}

TEST_F(DvnColourDataTest, RgbIdentityOnTheJobGrids) {
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(TableOf({IdentityClut(3, 17, {1, 2, 3, 0})}));
  ASSERT_NE(t, nullptr);
  const RUK_DVN_INK_SET* inks = Inks(1);
  for (int32_t elementSize : {1, 2}) {
    SCOPED_TRACE(elementSize);
    ExpectIdentityLut(Build(t, 3, 64, elementSize, inks), 3, 64, elementSize, 4);
  }
  ExpectIdentityLut(Build(t, 3, 32, 1, inks), 3, 32, 1, 4);
}

TEST_F(DvnColourDataTest, CmykIdentityOnTheJobGrid) {
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(TableOf({IdentityClut(4, 9, {1, 2, 3, 0})}));
  ASSERT_NE(t, nullptr);
  for (int32_t elementSize : {1, 2}) {
    // Under the sanitizers only the 16-bit fill (the 8-bit one is the first
    // generation's, which its own CMYK test covers): 32^4 nodes each.
    if (elementSize == 1 && kTestSweepShare > 1) continue;
    SCOPED_TRACE(elementSize);
    ExpectIdentityLut(Build(t, 4, 32, elementSize, Inks(1)), 4, 32, elementSize, 4);
  }
}

// A 16-bit table: nodes (P[a] << 8, ...) within 256 in a 16-bit record; in
// an 8-bit record (the high bytes) the same bytes as the 8-bit table of the
// same values.
TEST_F(DvnColourDataTest, WideIdentityOnTheJobGrid) {
  const RUK_DVN_COLOUR_TABLE* wide = tables_->Parse(WideTableOf(IdentityWlut(3, 17, {1, 2, 3, 0})), 2);
  const RUK_DVN_COLOUR_TABLE* narrow = tables_->Parse(TableOf({IdentityClut(3, 17, {1, 2, 3, 0})}));
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  const RUK_DVN_INK_SET* inks = Inks(1);
  ExpectIdentityLut(Build(wide, 3, 64, 2, inks), 3, 64, 2, 4, -1);
  const SEP_LUT* lut = Build(wide, 3, 64, 1, inks);
  ExpectIdentityLut(lut, 3, 64, 1, 4, -1);
  const SEP_LUT* ref = Build(narrow, 3, 64, 1, inks);
  ASSERT_NE(ref, nullptr);
  const size_t words = size_t{64} * 64 * 64 * ref->wordsPerNode;
  EXPECT_TRUE(std::equal(lut->packedValues, lut->packedValues + words, ref->packedValues));
  // The kernels' curves of the 8-bit record: the identity pair, as cdbg
  // 100/100 gives the 8-bit table.
  EXPECT_TRUE(std::equal(std::begin(lut->toneTable), std::end(lut->toneTable), ref->toneTable));
  EXPECT_TRUE(std::equal(std::begin(lut->inverseToneTable), std::end(lut->inverseToneTable),
                         ref->inverseToneTable));
}

// The chunk reading of a 16-bit table in both element sizes: the curve in
// the record's scale (0x4080 is 16512, or 64 as a byte), the node values as
// written or their high bytes, for three and four inputs; then the grid
// table of the record built from the three-input one, worked by hand.
TEST_F(DvnColourDataTest, WideChunkReadingAndGridTable) {
  const std::vector<uint16_t> curve = {0, 0x4080, 0xFF00};
  for (uint8_t channels : {3, 4}) {
    SCOPED_TRACE(channels);
    fixtures::WlutChunk w = IdentityWlut(channels, 3, {1, 2, 3, 0});
    w.curves.assign(channels, curve);
    for (size_t i = 0; i < w.nodes.size(); ++i) w.nodes[i] = static_cast<uint16_t>(0x80 + 0x101 * i);
    const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(WideTableOf(w), 2);
    ASSERT_NE(t, nullptr);
    SEP_LUT_SOURCE wide{}, narrow{};
    ASSERT_EQ(ReadColourChunk(&wide, t, channels, 2, 0, Inks(1), pool_), 0);
    ASSERT_EQ(ReadColourChunk(&narrow, t, channels, 1, 0, Inks(1), pool_), 0);
    EXPECT_EQ(wide.chunkKind, 2);
    EXPECT_EQ(SourceDimension(&wide), channels);
    EXPECT_EQ(SourceDimension(&narrow), channels);
    EXPECT_EQ(std::vector<int32_t>(wide.wide.positions, wide.wide.positions + 3),
              (std::vector<int32_t>{0, 16512, 65280}));
    EXPECT_EQ(std::vector<int32_t>(narrow.narrow.positions, narrow.narrow.positions + 3),
              (std::vector<int32_t>{0, 64, 255}));
    EXPECT_EQ(wide.wide.gridSize, 3);
    EXPECT_EQ(narrow.narrow.inkCount, 4);
    for (size_t i = 0; i < w.nodes.size(); ++i) {
      ASSERT_EQ(wide.wide.nodes[i], w.nodes[i]) << i;
      ASSERT_EQ(narrow.narrow.nodes[i], w.nodes[i] >> 8) << i;
    }
    if (channels == 4) continue;
    const SEP_LUT* lut16 = Build(t, 3, 32, 2, Inks(1));
    const SEP_LUT* lut8 = Build(t, 3, 32, 1, Inks(1));
    ASSERT_NE(lut16, nullptr);
    ASSERT_NE(lut8, nullptr);
    // 16 bits, entry v at x = v << 8, 16 fraction bits:
    // 32: (8192 x 65536 + 8256) / 16512; 64: x = 16384 is still below 16512;
    // 200: 65536 + (34688 x 65536 + 24384) / 48768.
    EXPECT_EQ(lut16->gridTable[32], 32514u);
    EXPECT_EQ(lut16->gridTable[64], 65028u);
    EXPECT_EQ(lut16->gridTable[200], 112151u);
    EXPECT_EQ(lut16->gridTable[255], 131072u);
    // 8 bits, 7 fraction bits: 32: (32 x 128 + 32) / 64; 64 the node;
    // 200: 128 + (136 x 128 + 95) / 191.
    EXPECT_EQ(lut8->gridTable[32], 64u);
    EXPECT_EQ(lut8->gridTable[64], 128u);
    EXPECT_EQ(lut8->gridTable[200], 219u);
    EXPECT_EQ(lut8->gridTable[255], 256u);
    // The pre-tables of the 32-node job grid (P = 0, 8, 17, ...): v = 4 is
    // half a cell; 12: (2 << s) - ((17 - 12) << s) / 9; 255 the last node.
    EXPECT_EQ(lut16->preTable[4], 32768u);
    EXPECT_EQ(lut16->preTable[12], 94664u);  // 131072 - 327680 / 9
    EXPECT_EQ(lut16->preTable[255], 31u << 16);
    EXPECT_EQ(lut8->preTable[4], 128u);
    EXPECT_EQ(lut8->preTable[12], 370u);  // 512 - 1280 / 9
    EXPECT_EQ(lut8->preTable[255], 31u << 8);
  }
}

// Three outputs: the plain rows hold a zero byte (8-bit) or halfword after them.
TEST_F(DvnColourDataTest, PlainRowsArePadded) {
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(TableOf({IdentityClut(3, 17, {1, 2, 3})}));
  ASSERT_NE(t, nullptr);
  for (int32_t elementSize : {1, 2}) {
    SCOPED_TRACE(elementSize);
    ExpectIdentityLut(Build(t, 3, 32, elementSize, Inks(2)), 3, 32, elementSize, 3);
  }
}

// Words per node of the data record: (outputs + 3) / 4 for 8-bit values,
// (outputs + 1) / 2 for 16-bit ones.
TEST_F(DvnColourDataTest, WordsPerNodeAccessors) {
  const std::vector<uint8_t> seven = {1, 8, 2, 9, 3, 0, 10};
  const RUK_DVN_COLOUR_TABLE* four = tables_->Parse(TableOf({IdentityClut(3, 2, {1, 2, 3, 0})}));
  const RUK_DVN_COLOUR_TABLE* sevenInks = tables_->Parse(TableOf({IdentityClut(3, 2, seven)}));
  const struct {
    const RUK_DVN_COLOUR_TABLE* table;
    int32_t inkSet, size, words;
  } cases[] = {{four, 1, 1, 1}, {four, 1, 2, 2}, {sevenInks, 7, 1, 2}, {sevenInks, 7, 2, 4}};
  for (const auto& c : cases) {
    const SEP_LUT* lut = Build(c.table, 3, 32, c.size, Inks(c.inkSet));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(GetFieldAt16(lut), c.words) << c.inkSet << " " << c.size;
    EXPECT_EQ(GetPositiveCount(lut), c.words) << c.inkSet << " " << c.size;
  }
  SEP_LUT empty{};
  EXPECT_EQ(GetFieldAt16(&empty), 0);
  EXPECT_EQ(GetPositiveCount(&empty), -1);
  EXPECT_EQ(GetFieldAt16(nullptr), 0);
  EXPECT_EQ(GetPositiveCount(nullptr), -1);
}

TEST(DvnColourValues, PackingAndToneRoutines) {
  const uint32_t bytes[4] = {1, 2, 3, 4};
  uint32_t word = 0;
  EXPECT_EQ(ht::PackBytesToWords(&word, bytes, 4), 1);
  EXPECT_EQ(word, 0x04020301u);
  const uint32_t halves[3] = {0x1111, 0x2222, 0x13333};
  uint32_t words[2] = {~0u, ~0u};
  EXPECT_EQ(ht::PackHalvesToWords(words, halves, 3), 2);
  EXPECT_EQ(words[0], 0x22221111u);
  EXPECT_EQ(words[1], 0x3333u);  // low 16 bits only, the other lane cleared
  EXPECT_EQ(ht::HalfRoundUp(3), 2);
  EXPECT_EQ(ht::HalfRoundUp(4), 2);

  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(ht::ToneTableValue(100, 100, 32 * i), 256u * i) << i;
  uint32_t tone[256];
  ASSERT_EQ(ht::BuildToneTable(tone, 100, 50), 0);
  EXPECT_EQ(tone[255], 0xFF00u);  // 130560 capped
  uint32_t inverse[ht::kCurveEntries];
  ASSERT_EQ(ht::BuildInverseCurve(inverse, 100, 100), 0);
  for (uint32_t x = 0; x <= 0xFF00; x += 0x100) ASSERT_EQ(ht::LookupCurve(inverse, x), x >> 8) << x;
}

TEST(DvnColourValues, PreTablesAndGridTablesByHand) {
  uint32_t map[256];
  ASSERT_EQ(ht::BuildInputMap(map, 64, 3), 0);
  EXPECT_EQ(map[3], 154u);  // 256 - 2 x 256 / 5
  EXPECT_EQ(map[5], 256u);
  EXPECT_EQ(map[255], 16128u);
  ASSERT_EQ(ht::BuildInputMap(map, 64, 3, 16), 0);
  EXPECT_EQ(map[3], 39322u);  // 65536 - 2 x 65536 / 5
  EXPECT_EQ(map[5], 65536u);
  EXPECT_EQ(map[255], 4128768u);

  int32_t p[17], wide[17];
  for (int32_t i = 0; i < 17; ++i) {
    p[i] = RampPosition(i, 17);
    wide[i] = p[i] << 8;
  }
  ASSERT_EQ(ht::BuildNodeMap(map, 17, p), 0);
  EXPECT_EQ(map[8], 64u);     // (8 x 128 + 8) / 16
  EXPECT_EQ(map[248], 1988u);  // 15 x 128 + (8 x 128 + 7) / 15
  EXPECT_EQ(map[255], 2048u);
  ASSERT_EQ(ht::BuildNodeMapWide(map, 17, wide), 0);
  EXPECT_EQ(map[8], 32768u);       // (8 x 65536 + 8) / 16
  EXPECT_EQ(map[248], 1017993u);   // 15 x 65536 + (8 x 65536 + 7) / 15
  EXPECT_EQ(map[255], 1048576u);
  wide[3] = wide[2] - 1;
  EXPECT_EQ(ht::BuildNodeMapWide(map, 17, wide), 1);
}

// (300, 0, 0, 0) raises the first four outputs by (255 + 45) / 255; the
// first generation's rule raises inks 0, 2, 4 and 5 of six.
TEST(DvnColourValues, InputsBeyondTheFullScaleRaiseTheFirstFourOutputs) {
  uint32_t tone[256], inverse[ht::kCurveEntries], map[256];
  ASSERT_EQ(ht::BuildToneTable(tone, 100, 100), 0);
  ASSERT_EQ(ht::BuildInverseCurve(inverse, 100, 100), 0);
  const int32_t ends[2] = {0, 255};
  ASSERT_EQ(ht::BuildNodeMap(map, 2, ends), 0);
  std::vector<uint8_t> nodes(16 * 6, 100);
  ht::LUT_GRID_RECORD grid{nodes.data(), 2, {0, 255}, 6, 4, 100, 0, -1, 1024, ht::kOverRangeFirstFour};
  uint32_t out[6];
  ASSERT_EQ(ht::InterpolateNode4(300, map, out, 0, 0, 0, inverse, &grid, tone), 0);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 6), (std::vector<uint32_t>{117, 117, 117, 117, 100, 100}));
  grid.overRangeInks = ht::kOverRangeListed;
  ASSERT_EQ(ht::InterpolateNode4(300, map, out, 0, 0, 0, inverse, &grid, tone), 0);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 6), (std::vector<uint32_t>{117, 100, 117, 100, 117, 117}));

  const int32_t wideEnds[2] = {0, 65280};
  ASSERT_EQ(ht::BuildNodeMapWide(map, 2, wideEnds), 0);
  std::vector<uint16_t> wideNodes(16 * 6, 25600);
  ht::LUT_GRID_RECORD16 wide{wideNodes.data(), 2, {0, 65280}, 6, 4, 100, 0, -1, 1024,
                             ht::kOverRangeFirstFour};
  ASSERT_EQ(ht::InterpolateNode4Wide(map, out, 300 * 256, 0, 0, 0, &wide), 0);
  // 25600 x 76800 / 65280; a value already at the full scale stays there.
  EXPECT_EQ(std::vector<uint32_t>(out, out + 6),
            (std::vector<uint32_t>{30117, 30117, 30117, 30117, 25600, 25600}));
}

// The 1024-word picks the outputs read and the white node's clearing of
// ink code 10 (plane 6 of ink set 7): at (255, 255, 255) for RGB, at paper
// white (0, 0, 0, 0) for CMYK.
TEST_F(DvnColourDataTest, WhitePrintOutputsOfInkTen) {
  const std::vector<uint8_t> codes = {1, 8, 2, 9, 3, 0, 10};
  const RUK_DVN_INK_SET* inks = Inks(7);
  const struct {
    int32_t w;
    uint32_t other, ten, tenAtWhite;
  } cases[] = {{0, 200, 200, 200}, {1, 200, 0, 0}, {2, 200, 0, 0}, {3, 200, 200, 0},
               {4, 0, 200, 200},   {5, 0, 200, 0}, {6, 200, 200, 200}};
  const RUK_DVN_COLOUR_TABLE* rgb = tables_->Parse(TableOf({FlatClut(3, codes, 200)}));
  const RUK_DVN_COLOUR_TABLE* cmyk = tables_->Parse(TableOf({FlatClut(4, codes, 200)}));
  ASSERT_NE(rgb, nullptr);
  ASSERT_NE(cmyk, nullptr);
  uint32_t tone[256], inverse[ht::kCurveEntries], map[256];
  ASSERT_EQ(ht::BuildToneTable(tone, 100, 100), 0);
  ASSERT_EQ(ht::BuildInverseCurve(inverse, 100, 100), 0);
  const int32_t ends[2] = {0, 255};
  ASSERT_EQ(ht::BuildNodeMap(map, 2, ends), 0);
  // The 16-bit table of the same values reads the same outputs.
  const RUK_DVN_COLOUR_TABLE* wideRgb = tables_->Parse(WideTableOf(FlatWlut(3, codes, 200 << 8)), 2);
  ASSERT_NE(wideRgb, nullptr);
  for (const auto& c : cases) {
    for (const auto& [table, size] : {std::pair{rgb, 1}, std::pair{wideRgb, 2}, std::pair{wideRgb, 1}}) {
      const SEP_LUT* lut = Build(table, 3, 32, size, inks, c.w);
      ASSERT_NE(lut, nullptr) << c.w;
      const uint32_t* white = lut->packedValues + (32 * 32 * 32 - 1) * lut->wordsPerNode;
      const int32_t shift = size == 2 ? 8 : 0;
      const std::string at = "w " + std::to_string(c.w) + (table == rgb ? " clut" : " wlut") +
                             " size " + std::to_string(size);
      EXPECT_EQ(Lane(lut->packedValues, 0, size), c.other << shift) << at;
      EXPECT_EQ(Lane(lut->packedValues, 6, size), c.ten << shift) << at;
      EXPECT_EQ(Lane(white, 0, size), c.other << shift) << at;
      EXPECT_EQ(Lane(white, 6, size), c.tenAtWhite << shift) << at;
    }
    // Four inputs read the same outputs; their fill on a grid of 2 nodes
    // clears the first node.
    SEP_LUT_SOURCE source{};
    ASSERT_EQ(ReadColourChunk(&source, cmyk, 4, 1, c.w, inks, pool_), 0);
    uint32_t nodes[16 * 2];
    ASSERT_EQ(ht::FillLut4(nodes, &source.narrow, 2, ends, tone, inverse, map), 0);
    EXPECT_EQ(Lane(nodes + 15 * 2, 0, 1), c.other) << "w " << c.w;
    EXPECT_EQ(Lane(nodes + 15 * 2, 6, 1), c.ten) << "w " << c.w;
    EXPECT_EQ(Lane(nodes, 6, 1), c.tenAtWhite) << "w " << c.w;
  }
}

// The area's own duty record scales its table.
TEST_F(DvnColourDataTest, TheAreasDutyRecordScales) {
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(TableOf({FlatClut(3, {1, 2, 3, 0}, 100)}));
  ASSERT_NE(t, nullptr);
  duty_[1] = DvnDutyFactorRecord(2048);
  const RUK_DVN_COLOUR_TABLE* wide = tables_->Parse(WideTableOf(FlatWlut(3, {1, 2, 3, 0}, 100 << 8)), 2);
  ASSERT_NE(wide, nullptr);
  for (int32_t area : {0, 1}) {
    const SEP_LUT* lut = Build(t, 3, 32, 1, Inks(1), 0, area);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(Lane(lut->packedValues + 1000, 2, 1), area == 0 ? 100u : 200u) << area;
    // The 16-bit fill truncates each of its four weighted terms: up to 3 low.
    for (int32_t size : {1, 2}) {
      lut = Build(wide, 3, 32, size, Inks(1), 0, area);
      ASSERT_NE(lut, nullptr);
      const uint32_t want = (area == 0 ? 100u : 200u) << (size == 2 ? 8 : 0);
      const uint32_t got = Lane(lut->packedValues + 1000, 2, size);
      EXPECT_TRUE(got <= want && got + (size == 2 ? 3 : 0) >= want)
          << "wlut, area " << area << ", size " << size << ": " << got;
    }
  }
}

TEST_F(DvnColourDataTest, RefusalsWithTheirCodes) {
  struct Case {
    std::string what;
    TableDesc desc;
    int32_t channels;
    uint32_t code;  // 0: refused without a code, kDone: built
    void (*mutate)(ht::RUK_COLOUR_TABLE*);
  };
  constexpr uint32_t kDone = 1;
  const fixtures::ClutChunk rgb = IdentityClut(3, 5, {1, 2, 3, 0});
  auto with = [&rgb](auto change) {
    TableDesc s{rgb};
    change(s);
    return s;
  };
  const Case cases[] = {
      {"as written", {rgb}, 3, kDone, nullptr},
      {"three outputs for four planes", {IdentityClut(3, 5, {1, 2, 3})}, 3, 0, nullptr},
      {"outputs in another order", {IdentityClut(3, 5, {2, 1, 3, 0})}, 3, 0, nullptr},
      {"four inputs for three channels", {IdentityClut(4, 3, {1, 2, 3, 0})}, 3, kColourDataDimension, nullptr},
      {"three inputs for four channels", {rgb}, 4, kColourDataDimension, nullptr},
      {"gamma 49", with([](TableDesc& s) { s.gama = 49; }), 3, 0, nullptr},
      {"gamma 50", with([](TableDesc& s) { s.gama = 50; }), 3, kDone, nullptr},
      {"gamma 300", with([](TableDesc& s) { s.gama = 300; }), 3, kDone, nullptr},
      {"gamma 301", with([](TableDesc& s) { s.gama = 301; }), 3, 0, nullptr},
      {"grid 1", {rgb}, 3, 0, [](ht::RUK_COLOUR_TABLE* t) { t->clut.grid = 1; }},
      {"grid 33", {rgb}, 3, 0, [](ht::RUK_COLOUR_TABLE* t) { t->clut.grid = 33; }},
      {"no cdbg", with([](TableDesc& s) { s.cdbg.reset(); }), 3, kColourDataNoPercentage0, nullptr},
      {"cdbg 255 missing", with([](TableDesc& s) { s.cdbg = {{100, -1}}; }), 3,
       kColourDataNoPercentage255, nullptr},
  };
  const RUK_DVN_INK_SET* inks = Inks(1);
  for (const Case& c : cases) {
    RUK_DVN_COLOUR_TABLE* t = tables_->Parse(TableOf(c.desc));
    ASSERT_NE(t, nullptr) << c.what;
    if (c.mutate != nullptr) c.mutate(t->table);
    SetEngineError(0);
    const SEP_LUT* lut = Build(t, c.channels, 32, 1, inks);
    EXPECT_EQ(lut != nullptr, c.code == kDone) << c.what;
    EXPECT_EQ(GetEngineError(), c.code == kDone ? 0u : c.code) << c.what;
  }
}

// A 16-bit table is refused as an 8-bit one, in either element size; it
// needs no cdbg percentages.
TEST_F(DvnColourDataTest, WideRefusalsWithTheirCodes) {
  constexpr uint32_t kDone = 1;
  const fixtures::WlutChunk rgb = IdentityWlut(3, 5, {1, 2, 3, 0});
  const struct {
    const char* what;
    fixtures::WlutChunk wlut;
    int32_t channels;
    uint32_t code;  // 0: refused without a code, kDone: built
    int32_t grid;   // written over the parsed grid when not 0
  } cases[] = {
      {"as written", rgb, 3, kDone, 0},
      {"three outputs for four planes", IdentityWlut(3, 5, {1, 2, 3}), 3, 0, 0},
      {"outputs in another order", IdentityWlut(3, 5, {2, 1, 3, 0}), 3, 0, 0},
      {"four inputs for three channels", IdentityWlut(4, 3, {1, 2, 3, 0}), 3, kColourDataDimension, 0},
      {"three inputs for four channels", rgb, 4, kColourDataDimension, 0},
      {"grid 1", rgb, 3, 0, 1},
      {"grid 33", rgb, 3, 0, 33},
  };
  const RUK_DVN_INK_SET* inks = Inks(1);
  for (const auto& c : cases) {
    RUK_DVN_COLOUR_TABLE* t = tables_->Parse(WideTableOf(c.wlut), 2);
    ASSERT_NE(t, nullptr) << c.what;
    if (c.grid != 0) t->table->wlut.grid = c.grid;
    for (int32_t size : {1, 2}) {
      SetEngineError(0);
      const SEP_LUT* lut = Build(t, c.channels, 32, size, inks);
      EXPECT_EQ(lut != nullptr, c.code == kDone) << c.what << ", size " << size;
      EXPECT_EQ(GetEngineError(), c.code == kDone ? 0u : c.code) << c.what << ", size " << size;
    }
  }
  for (int16_t gama : {49, 301}) {
    SetEngineError(0);
    EXPECT_EQ(Build(tables_->Parse(WideTableOf(rgb, gama), 2), 3, 32, 2, inks), nullptr) << gama;
    EXPECT_EQ(GetEngineError(), 0u);
  }
}

TEST_F(DvnColourDataTest, PlainCopyRefusesWhatIsNoJobGrid) {
  uint32_t packed[4] = {};
  const struct {
    int32_t dimension;
    uint32_t grid;
    uint32_t code;
  } cases[] = {{2, 32, kColourDataPlainDimension}, {5, 32, kColourDataPlainDimension},
               {3, 17, kColourDataPlainGrid},      {4, 64, kColourDataPlainGrid},
               {3, 0, kColourDataPlainGrid}};
  for (const auto& c : cases) {
    SEP_LUT lut{};
    lut.packedValues = packed;
    lut.elementSize = 1;
    lut.dimension = c.dimension;
    lut.gridInfoCount = c.grid;
    SetEngineError(0);
    EXPECT_EQ(CopyPlainValues(&lut, 4, pool_), c.code) << c.dimension << " " << c.grid;
    EXPECT_EQ(GetEngineError(), c.code);
    EXPECT_EQ(lut.plainValues, nullptr);
  }
}

// ---- Curve sets: a table's mono section read and resampled ----

// Three points at 0, 64 and 255 of inks 1, 2, 3, 0 (the clut names them).
constexpr uint8_t kCurvePoints[3] = {0, 64, 255};
constexpr uint8_t kCurveRows[3][4] = {{0, 10, 255, 0}, {100, 20, 200, 64}, {255, 30, 0, 128}};

// A kind-1 table: the identity clut of the codes beside an "mlut" of the
// curve and rows of `columns` values: value j of row r is kCurveRows[r][j]
// for r < 3 and j < 4, else 50 + j.
fixtures::ColourTable CurveSetTable(const std::vector<uint8_t>& codes, uint8_t columns,
                                    const std::vector<uint8_t>& curve = {0, 64, 255}) {
  fixtures::MlutChunk m{1, columns, 0, curve, {}};
  for (size_t r = 0; r < curve.size(); ++r) {
    for (uint8_t j = 0; j < columns; ++j) {
      m.data.push_back(j < 4 && r < 3 ? kCurveRows[r][j] : static_cast<uint8_t>(50 + j));
    }
  }
  fixtures::ColourTable t = TableOf({IdentityClut(3, 2, codes)});
  t.chunks.push_back({"mlut", fixtures::MlutChunkBytes(m)});
  return t;
}

TEST_F(DvnColourDataTest, CurveSetReadInEitherElementSize) {
  const RUK_DVN_COLOUR_TABLE* narrow = tables_->Parse(CurveSetTable({1, 2, 3, 0}, 4));
  ASSERT_NE(narrow, nullptr);
  // The same curve set in 16 bits: a wlut beside a wmlt of the values << 8.
  fixtures::WmltChunk w{1, 4, 0, 3, {0, 64 << 8, 0xFF00}, {}};
  for (const auto& row : kCurveRows) {
    for (uint8_t v : row) w.data.push_back(static_cast<uint16_t>(v << 8));
  }
  fixtures::ColourTable wt = WideTableOf(IdentityWlut(3, 2, {1, 2, 3, 0}));
  wt.chunks.push_back({"wmlt", fixtures::WmltChunkBytes(w)});
  const RUK_DVN_COLOUR_TABLE* wide = tables_->Parse(wt, 2);
  ASSERT_NE(wide, nullptr);
  for (const auto& [table, size] : {std::pair{narrow, 1}, std::pair{narrow, 2},
                                    std::pair{wide, 1}, std::pair{wide, 2}}) {
    const std::string at =
        std::string(table == narrow ? "mlut" : "wmlt") + ", size " + std::to_string(size);
    SEP_LUT_SOURCE source{};
    ASSERT_EQ(ReadCurveSetChunk(&source, table, size, 0, Inks(1), pool_), 0) << at;
    ASSERT_TRUE(IsCurveSet(&source)) << at;
    EXPECT_EQ(SourceDimension(&source), 3) << at;
    EXPECT_EQ(source.elementSize, size) << at;
    EXPECT_EQ(source.chunkKind, table->kind) << at;
    const CURVE_SET& c = source.curves;
    EXPECT_EQ(c.entryCount, 3) << at;
    EXPECT_EQ(c.inkCount, 4) << at;
    EXPECT_EQ(c.referenceGamma, 100) << at;
    EXPECT_EQ(c.clearInk, -1) << at << ": no ink code 10";
    const int32_t shift = size == 2 ? 8 : 0;
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(c.positions[i], kCurvePoints[i] << shift) << at << ", point " << i;
      for (int32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(c.values[4 * i + j], uint32_t{kCurveRows[i][j]} << shift)
            << at << ", point " << i << ", ink " << j;
      }
    }
  }
}

// Level x between the points x0 <= x <= x1 of values v0, v1 takes (v1 (x
// - x0) + v0 (x1 - x)) / (x1 - x0).
TEST_F(DvnColourDataTest, CurveSetResampledOntoTheInputLevels) {
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(CurveSetTable({1, 2, 3, 0}, 4));
  ASSERT_NE(t, nullptr);
  const struct {
    int32_t size, entry;
    uint32_t values[4];
  } cases[] = {
      {1, 0, {0, 10, 255, 0}},     // on point 0
      {1, 1, {1, 10, 254, 1}},     // 100 / 64, (20 + 630) / 64, (200 + 255 x 63) / 64
      {1, 32, {50, 15, 227, 32}},  // 3200 / 64, (640 + 320) / 64, (6400 + 8160) / 64
      {1, 64, {100, 20, 200, 64}},   // on point 1
      {1, 100, {129, 21, 162, 76}},  // (255 x 36 + 100 x 155) / 191 = 24680 / 191, ...
      {1, 255, {255, 30, 0, 128}},
      // 16 bits: points 0, 16384 and 65280, the level e at e << 8.
      {2, 32, {12800, 3840, 58240, 8192}},  // (25600 + 0) / 2, (5120 + 2560) / 2, ...
      {2, 100, {33078, 5602, 41549, 19472}},  // (65280 x 9216 + 25600 x 39680) / 48896, ...
      {2, 255, {65280, 7680, 0, 32768}},
  };
  for (int32_t size : {1, 2}) {
    SEP_LUT_SOURCE source{};
    ASSERT_EQ(ReadCurveSetChunk(&source, t, size, 0, Inks(1), pool_), 0) << size;
    const uint32_t* packed = ResampleCurveSet(&source, pool_);
    ASSERT_NE(packed, nullptr) << size;
    const int32_t words = size == 1 ? 1 : 2;
    for (const auto& c : cases) {
      if (c.size != size) continue;
      for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Lane(packed + c.entry * words, k, size), c.values[k])
            << "size " << size << ", entry " << c.entry << ", ink " << k;
      }
    }
    // Lanes at shifts 0, 16, 8, 24: 50, 15, 227, 32; and 12800 | 3840 << 16.
    EXPECT_EQ(packed[32 * words], size == 1 ? 0x200FE332u : 0x0F003200u) << size;
  }
}

// The 1024-word on ink code 10 (plane 6 of ink set 7, 56 in every row):
// dropped, kept alone, or cleared at level 255 only.
TEST_F(DvnColourDataTest, CurveSetOutputsOfInkTen) {
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(CurveSetTable({1, 8, 2, 9, 3, 0, 10}, 7));
  ASSERT_NE(t, nullptr);
  const struct {
    int32_t w;
    uint32_t first, ten254, ten255;
  } cases[] = {{0, 255, 56, 56}, {1, 255, 0, 0}, {2, 255, 0, 0}, {3, 255, 56, 0},
               {4, 0, 56, 56},   {5, 0, 56, 0},  {6, 255, 56, 56}};
  for (const auto& c : cases) {
    SEP_LUT_SOURCE source{};
    ASSERT_EQ(ReadCurveSetChunk(&source, t, 1, c.w, Inks(7), pool_), 0) << c.w;
    EXPECT_EQ(source.curves.clearInk, 6);
    const uint32_t* packed = ResampleCurveSet(&source, pool_);
    ASSERT_NE(packed, nullptr) << c.w;
    EXPECT_EQ(Lane(packed + 255 * 2, 0, 1), c.first) << "w " << c.w;
    EXPECT_EQ(Lane(packed + 254 * 2, 6, 1), c.ten254) << "w " << c.w;
    EXPECT_EQ(Lane(packed + 255 * 2, 6, 1), c.ten255) << "w " << c.w;
  }
}

TEST_F(DvnColourDataTest, CurveSetRefusals) {
  std::vector<uint8_t> points64, points65;
  for (int i = 0; i < 63; ++i) points64.push_back(static_cast<uint8_t>(4 * i));
  points64.push_back(255);
  points65 = points64;
  points65.insert(points65.begin() + 1, 1);
  const struct {
    const char* what;
    fixtures::ColourTable table;
    int32_t size, gamma;  // gamma: written over the parsed one when not 0
    bool read;
  } cases[] = {
      {"as written", CurveSetTable({1, 2, 3, 0}, 4), 1, 0, true},
      {"64 points", CurveSetTable({1, 2, 3, 0}, 4, points64), 1, 0, true},
      {"65 points", CurveSetTable({1, 2, 3, 0}, 4, points65), 1, 0, false},
      {"more columns than planes", CurveSetTable({1, 2, 3, 0}, 5), 1, 0, true},
      {"three columns for four planes", CurveSetTable({1, 2, 3, 0}, 3), 1, 0, false},
      {"outputs in another order", CurveSetTable({2, 1, 3, 0}, 4), 1, 0, false},
      {"no mono section", TableOf({IdentityClut(3, 2, {1, 2, 3, 0})}), 1, 0, false},
      {"gamma 49", CurveSetTable({1, 2, 3, 0}, 4), 1, 49, false},
      {"gamma 301", CurveSetTable({1, 2, 3, 0}, 4), 1, 301, false},
      {"element size 3", CurveSetTable({1, 2, 3, 0}, 4), 3, 0, false},
  };
  for (const auto& c : cases) {
    RUK_DVN_COLOUR_TABLE* t = tables_->Parse(c.table);
    ASSERT_NE(t, nullptr) << c.what;
    if (c.gamma != 0) t->table->gama = c.gamma;
    SEP_LUT_SOURCE source{};
    EXPECT_EQ(ReadCurveSetChunk(&source, t, c.size, 0, Inks(1), pool_), c.read ? 0 : 1) << c.what;
    EXPECT_EQ(IsCurveSet(&source), c.read) << c.what;
  }
  // Levels without a point on each side.
  uint32_t values[2 * 4] = {};
  SEP_LUT_SOURCE one{};
  one.elementSize = 1;
  one.curves = ht::GREY_AXIS_TABLE{values, 1, {0}, 4, 100, 0, -1};
  EXPECT_EQ(ResampleCurveSet(&one, pool_), nullptr) << "one point";
  SEP_LUT_SOURCE late = one;
  late.curves.entryCount = 2;
  late.curves.positions[0] = 16;
  late.curves.positions[1] = 255;
  EXPECT_EQ(ResampleCurveSet(&late, pool_), nullptr) << "first point at 16";
  late.curves.positions[0] = 0;
  EXPECT_NE(ResampleCurveSet(&late, pool_), nullptr);
  EXPECT_EQ(ResampleCurveSet(nullptr, pool_), nullptr);
  SEP_LUT_SOURCE lut{};
  EXPECT_EQ(ResampleCurveSet(&lut, pool_), nullptr) << "no curve set";
}


// Each method's reader takes the channel code and grid of the conversion's
// method, the area's 1024-word and INK flag A; its refusals are its base
// + 1 (a NULL argument, a negative area), + 2 (no 1024-words) and + 3 (a
// method without a channel code), and leave the work record as it was. A
// table without parsed sections answers the abwp query with no map.
TEST_F(DvnColourDataTest, ColourSourceReadersAndTheirCodes) {
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(TableOf({IdentityClut(3, 17, {1, 2, 3, 0})}));
  ASSERT_NE(t, nullptr);
  const RUK_DVN_COLOUR_TABLE unparsed{nullptr, 1, -1, {}};
  int32_t wPrint[2] = {3, 5};
  setup_.wPrintOutput = wPrint;
  const RUK_DVN_INK_FLAGS flags{0, 1, 1};
  RUK_DVN_METHOD method{kDvnKindRgb, 1, nullptr, nullptr, nullptr};
  RUK_DVN_CONVERSION conversion{nullptr, nullptr, &method, nullptr};
  const COLOUR_STEP_ARGS good{t, &flags, &conversion, &halftone_, &option_, &setup_,
                              &setting_, 1, Inks(1), pool_};
  using Reader = uint32_t (*)(COLOUR_WORK_RECORD*, const COLOUR_STEP_ARGS&);
  const std::pair<Reader, uint32_t> readers[] = {
      {ReadColourSourceM1, 1020000}, {ReadColourSourceM2, 1110000}, {ReadColourSourceM4, 1220000}};
  for (const auto& [read, base] : readers) {
    SCOPED_TRACE(base);
    struct Read {
      int32_t kind;
      const RUK_DVN_COLOUR_TABLE* table;
      const RUK_DVN_INK_FLAGS* flags;
      int32_t channels, grid, flagA;
    };
    for (const Read& c : {Read{kDvnKindRgb, t, &flags, 3, 64, 0},
                          Read{kDvnKindCmyk, t, nullptr, 4, 32, 1},
                          Read{kDvnKindDirect, &unparsed, &flags, 17, 256, 0},
                          Read{kDvnKindDirect, t, nullptr, 17, 256, 1}}) {
      method.kind = c.kind;
      COLOUR_STEP_ARGS a = good;
      a.colourTable = c.table;
      a.inkFlags = c.flags;
      COLOUR_WORK_RECORD work{-9, -9, -9, -9};
      ASSERT_EQ(read(&work, a), 0u) << c.kind;
      EXPECT_EQ(work.channels, c.channels);
      EXPECT_EQ(work.gridSize, c.grid);
      EXPECT_EQ(work.wPrintOutput, 5);
      EXPECT_EQ(work.inkFlagA, c.flagA);
    }
    method.kind = kDvnKindRgb;
    RUK_DVN_SETUP noWords = setup_;
    noWords.wPrintOutput = nullptr;
    RUK_DVN_METHOD screen{kDvnKindScreen, 1, nullptr, nullptr, nullptr};
    RUK_DVN_METHOD screenDirect{kDvnKindScreenDirect, 1, nullptr, nullptr, nullptr};
    RUK_DVN_CONVERSION ofScreen{nullptr, nullptr, &screen, nullptr};
    RUK_DVN_CONVERSION ofScreenDirect{nullptr, nullptr, &screenDirect, nullptr};
    RUK_DVN_CONVERSION noMethod{nullptr, nullptr, nullptr, nullptr};
    const auto edited = [&good](auto edit) {
      COLOUR_STEP_ARGS a = good;
      edit(a);
      return a;
    };
    struct Refusal {
      const char* what;
      COLOUR_STEP_ARGS args;
      uint32_t code;
    };
    const Refusal refusals[] = {
        {"no colour table", edited([](auto& a) { a.colourTable = nullptr; }), 1},
        {"no conversion", edited([](auto& a) { a.conversion = nullptr; }), 1},
        {"no halftone", edited([](auto& a) { a.halftone = nullptr; }), 1},
        {"no option", edited([](auto& a) { a.option = nullptr; }), 1},
        {"no set-up", edited([](auto& a) { a.setup = nullptr; }), 1},
        {"negative area", edited([](auto& a) { a.area = -1; }), 1},
        {"no 1024-words", edited([&](auto& a) { a.setup = &noWords; }), 2},
        {"screen method", edited([&](auto& a) { a.conversion = &ofScreen; }), 3},
        {"direct screen method", edited([&](auto& a) { a.conversion = &ofScreenDirect; }), 3},
        {"conversion without a method", edited([&](auto& a) { a.conversion = &noMethod; }), 3},
    };
    for (const Refusal& r : refusals) {
      COLOUR_WORK_RECORD work{-9, -9, -9, -9};
      EXPECT_EQ(read(&work, r.args), base + r.code) << r.what;
      EXPECT_EQ(work.channels, -9) << r.what;
      EXPECT_EQ(work.gridSize, -9) << r.what;
    }
    EXPECT_EQ(read(nullptr, good), base + 1) << "no work record";
  }
}

}  // namespace
}  // namespace vorn::testing
