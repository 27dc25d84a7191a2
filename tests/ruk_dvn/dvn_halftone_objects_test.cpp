// The method-1 objects of the second generation: the direct-ink table of
// both sample sizes with its clearing by conversion kind, the shared row
// choice of the threshold rows, the screen's level tables and per-ink
// dither states over hand-made level tables, and the threshold rows
// written into an area's colour table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/ruk/job/job_tables.h"
#include "halftone/ruk_dvn/dvn_band.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/halftone_objects.h"
#include "halftone/ruk_dvn/sml_tables.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk_dvn/dvn_fixture.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::DOT_LEVEL_TABLE;

class DvnHalftoneObjectsTest : public RukPoolTest {
 protected:
  RUK_DVN_INK_SET* Inks(int32_t id) {
    RUK_DVN_INK_SET* s = InkSetCreate(id, 2, 0, pool_);
    EXPECT_NE(s, nullptr) << "ink set " << id;
    return s;
  }
  // A table of the block's own value width unless valueBytes is given; a
  // refused block leaves no words per entry.
  uint32_t* Direct(const std::vector<uint8_t>& block, int32_t kind, const RUK_DVN_INK_SET* inks,
                   uint32_t* code, int32_t valueBytes = 0) {
    int32_t words = -1;
    const int32_t bytes = valueBytes != 0 ? valueBytes : block[1] == 2 ? 2 : 1;
    uint32_t* t = BuildDvnDirectInkTable(block.data(), block.size(), kind, bytes, inks, &words,
                                         code, pool_);
    const int32_t n = InkSetGetPlaneCount(inks);
    if (t != nullptr) {
      EXPECT_EQ(words, bytes == 2 ? (n + 1) / 2 : (n + 3) / 4);
    } else {
      EXPECT_EQ(words, 0);
    }
    return t;
  }
};

// {c, sample size, u16 e} and the values.
std::vector<uint8_t> Block(uint8_t c, uint8_t size, uint16_t e, std::vector<uint8_t> values) {
  std::vector<uint8_t> b{c, size, static_cast<uint8_t>(e & 0xFF), static_cast<uint8_t>(e >> 8)};
  b.insert(b.end(), values.begin(), values.end());
  return b;
}

TEST_F(DvnHalftoneObjectsTest, DirectInkTablePacksEntriesOfThePlaneList) {
  const RUK_DVN_INK_SET* four = Inks(1);
  ASSERT_EQ(InkSetGetPlaneCount(four), 4);
  uint32_t code = 1;
  const uint32_t* t =
      Direct(Block(4, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 0, four, &code);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(code, 0u);
  // Lanes 0, 16, 8, 24.
  EXPECT_EQ(t[0], 0x04020301u);
  EXPECT_EQ(t[1], 0x08060705u);
  EXPECT_EQ(t[2], 0x0C0A0B09u);
  for (int e = 3; e < 256; ++e) EXPECT_EQ(t[e], 0u) << e;

  // Two-byte samples, little-endian, two a word.
  t = Direct(Block(4, 2, 1, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}), 0, four, &code);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 0x04030201u);
  EXPECT_EQ(t[1], 0x08070605u);
  EXPECT_EQ(t[2], 0u) << "entry 1";

  // Into the other width: bytes x 256 two a word, 16-bit values' high bytes
  // four a word; the entries past the block's stay 0.
  t = Direct(Block(4, 1, 1, {1, 2, 0x80, 0xFF}), 0, four, &code, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 0x02000100u);
  EXPECT_EQ(t[1], 0xFF008000u);
  for (int w = 2; w < 512; ++w) ASSERT_EQ(t[w], 0u) << w;
  t = Direct(Block(4, 2, 1, {0xFF, 0x01, 0x00, 0x02, 0x34, 0x80, 0xFF, 0xFF}), 0, four, &code, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 0xFF028001u);
  EXPECT_EQ(t[1], 0u) << "entry 1";

  // Refusals: an ink count other than the plane list's, an entry count
  // outside 1..256, a block shorter than it declares.
  for (const auto& bad :
       {Block(3, 1, 1, {1, 2, 3}), Block(4, 1, 0, {}), Block(4, 1, 2, {1, 2, 3, 4})}) {
    code = 0;
    EXPECT_EQ(Direct(bad, 0, four, &code), nullptr);
    EXPECT_EQ(code, kDirectInkFailed);
  }
  // Shorter than its 4-byte head: refused before anything is read (each
  // block its own allocation of that size, so that a read past it is seen).
  for (const size_t n : {1, 2, 3}) {
    const std::vector<uint8_t> head(n, 4);
    code = 0;
    EXPECT_EQ(Direct(head, 0, four, &code, 1), nullptr) << n;
    EXPECT_EQ(code, kDirectInkFailed) << n;
  }
}

TEST_F(DvnHalftoneObjectsTest, DirectInkClearingByConversionKind) {
  const RUK_DVN_INK_SET* s = Inks(7);
  const int32_t planes = InkSetGetPlaneCount(s);
  const int32_t ten = InkSetFindPlaneCode(s, 10);
  ASSERT_GE(ten, 0) << "ink set 7 has ink code 10";
  std::vector<uint8_t> values(static_cast<size_t>(planes));
  for (int32_t p = 0; p < planes; ++p) values[p] = static_cast<uint8_t>(0x10 + p);
  const auto block = Block(static_cast<uint8_t>(planes), 1, 1, values);
  for (int32_t kind : {0, 1, 2, 3, 4, 5}) {
    uint32_t code = 0;
    const uint32_t* t = Direct(block, kind, s, &code);
    ASSERT_NE(t, nullptr) << kind;
    for (int32_t p = 0; p < planes; ++p) {
      static constexpr int kShift[4] = {0, 16, 8, 24};
      const uint32_t v = (t[p / 4] >> kShift[p % 4]) & 0xFF;
      const bool cleared = (kind == 2 && p == ten) || ((kind == 4 || kind == 5) && p != ten);
      EXPECT_EQ(v, cleared ? 0u : values[p]) << "kind " << kind << " plane " << p;
    }
  }
}

TEST(DvnNearestTotalRow, NearerRowTiesUpwardsLastBeyond) {
  // One column: the plain table's totals 0, 10, ..., 70; the re-sampled
  // table's totals below.
  std::vector<uint32_t> plainAmounts{0, 10, 20, 30, 40, 50, 60, 70};
  std::vector<uint32_t> resampledAmounts{0, 4, 14, 20, 26, 40, 41, 42};
  DOT_LEVEL_TABLE plain{8, 1, {1}, plainAmounts.data()};
  DOT_LEVEL_TABLE resampled{8, 1, {1}, resampledAmounts.data()};
  const struct {
    int32_t threshold, row;
  } cases[] = {
      {0, 0},   // equal at row 0
      {1, 2},   // 10 lies between 4 and 14: 14 is nearer
      {2, 3},   // 20 equal
      {3, 4},   // 30 lies between 26 and 40: 26 is nearer
      {4, 5},   // 40 equal
      {5, 7},   // 50 beyond every total: the last row
      {8, -1},  // beyond the plain rows
      {-1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ht::NearestTotalRow(plain, c.threshold, resampled), c.row) << c.threshold;
  }
  // A tie goes to the upper row: 10 between 5 and 15.
  std::vector<uint32_t> tie{0, 5, 15, 30, 40, 50, 60, 70};
  DOT_LEVEL_TABLE tied{8, 1, {1}, tie.data()};
  EXPECT_EQ(ht::NearestTotalRow(plain, 1, tied), 2);
}

// Level tables of every ink of an area: 256 rows of three columns, an
// amount in column `used` of every row above 0.
struct AreaLevels {
  std::vector<uint32_t> amounts[kDvnInkMax];
  SML_OPTIONS options{0, 1, 3, 0};
  SML_TABLE tables[kDvnInkMax]{};
  RUK_DVN_SML_SOURCE source{};
  explicit AreaLevels(int32_t inks, int32_t used = 0, int32_t rows = 256) {
    for (int32_t i = 0; i < inks; ++i) {
      amounts[i].assign(static_cast<size_t>(rows) * 3, 0);
      for (int32_t r = 1; r < rows; ++r) amounts[i][static_cast<size_t>(r) * 3 + used] = 16 * r;
      SML_TABLE& t = tables[i];
      t.rows = rows;
      t.columns = 3;
      t.levelValues[0] = 1;
      t.levelValues[1] = 2;
      t.levelValues[2] = 3;
      t.amounts = amounts[i].data();
      t.options = &options;
      t.firstPercentage = t.secondPercentage = 100;
      t.firstBasePercentage = t.secondBasePercentage = 100;
    }
    source.tables = tables;
  }
};

class DvnScreenStatesTest : public DvnHalftoneObjectsTest {
 protected:
  void SetUp() override {
    DvnHalftoneObjectsTest::SetUp();
    inks_ = Inks(1);
    areas_.areaCount = 1;
    areas_.smlSources[0] = &levels_.source;
    band_ = CreateBandBuffer(4, 64, 1, 0, nullptr, -1, 0, pool_);
    noise_ = ht::CreateNoiseState(pool_);
    ASSERT_NE(band_, nullptr);
    ASSERT_NE(noise_, nullptr);
  }
  SCREEN_OBJECT* Screen(int32_t kind = 1, int32_t ditherMode = 1) {
    SCREEN_OBJECT* s = CreateScreenObject(&halftone_, kind, 64, ditherMode, inks_, pool_);
    EXPECT_NE(s, nullptr);
    return s;
  }
  int32_t States(SCREEN_OBJECT* s, int32_t kind = 1) {
    return SetScreenDitherStates(s, &halftone_, kind, 1, inks_, band_, noise_, pool_);
  }

  StandInKernelTables kernels_;
  RUK_DVN_HALFTONE halftone_{1, 0, 0, 0, 5, 360, 360, 2, 0, 1, 1};
  RUK_DVN_INK_SET* inks_ = nullptr;
  AreaLevels levels_{4};
  RUK_DVN_AREA_TABLES areas_{};
  ht::BAND_BUFFER* band_ = nullptr;
  ht::LINE_NOISE_STATE* noise_ = nullptr;
};

TEST_F(DvnScreenStatesTest, LevelTablesCopiedPerRecordAndMode) {
  SCREEN_OBJECT* s = Screen();
  ASSERT_EQ(SetScreenLevels(s, &areas_, inks_, pool_), 0);
  const LEVEL_TABLE_SET& set = *s->data->levelTables;
  // Without bSMB tables record 1 takes the SMB tables; one area serves both
  // halves.
  for (int r = 0; r < 2; ++r) {
    for (int h = 0; h < 2; ++h) EXPECT_EQ(set.sourceLists[r][h], levels_.tables) << r << h;
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(set.sourceCopies[0][i], nullptr);
    EXPECT_NE(set.sourceCopies[0][i]->amounts, levels_.tables[i].amounts) << "a copy";
    EXPECT_EQ(set.sourceCopies[0][i]->amounts[3 * 255], 16u * 255);
    EXPECT_EQ(set.working[1][i]->rows, 256);
  }
  EXPECT_EQ(set.sourceCopies[0][4], nullptr);

  // Dither mode 2: the working tables are wide and zeroed.
  SCREEN_OBJECT* wide = Screen(1, 2);
  ASSERT_EQ(SetScreenLevels(wide, &areas_, inks_, pool_), 0);
  const SML_TABLE* w = wide->data->levelTables->working[0][2];
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->rows, kSmlWideRows);
  EXPECT_EQ(w->amounts[3 * 255], 0u);

  // Two areas whose tables differ in shape are refused.
  AreaLevels other(4, 0, 128);
  RUK_DVN_SML_SOURCE two[2] = {levels_.source, other.source};
  areas_.areaCount = 2;
  areas_.smlSources[0] = two;
  EXPECT_EQ(SetScreenLevels(Screen(), &areas_, inks_, pool_), 1);
  areas_.smlSources[0] = nullptr;
  EXPECT_EQ(SetScreenLevels(Screen(), &areas_, inks_, pool_), 1) << "no tables";
}

TEST_F(DvnScreenStatesTest, RatioCodesPickTheKernel) {
  const struct {
    int32_t h, v, ratio;
  } cases[] = {{360, 360, 1}, {720, 360, 2}, {1440, 360, 3},
               {360, 720, 4}, {720, 240, 0}, {360, 1440, 0}};
  const ht::DIFFUSION_KERNEL byRatio[5] = {nullptr, ht::DiffusionKernel2BitS0R1,
                                           ht::DiffusionKernel2BitS0R2, ht::DiffusionKernel2BitS0R3,
                                           ht::DiffusionKernel2BitS0R4};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.h << "/" << c.v);
    halftone_.h_resolution = c.h;
    halftone_.v_resolution = c.v;
    SCREEN_OBJECT* s = Screen();
    ASSERT_EQ(SetScreenLevels(s, &areas_, inks_, pool_), 0);
    EXPECT_EQ(States(s), c.ratio == 0 ? 1 : 0);
    for (int k = 0; k < kDvnInkMax; ++k) {
      const DITHER_STATE* st = s->data->ditherStates[k];
      if (c.ratio == 0 || k >= 4) {
        EXPECT_EQ(st, nullptr) << k;
        continue;
      }
      ASSERT_NE(st, nullptr) << k;
      EXPECT_EQ(st->kernel, byRatio[c.ratio]);
      EXPECT_EQ(st->phase, 0xFFFFFFFFu);
      EXPECT_EQ(st->halftoneKind, 5u);
    }
  }
}

TEST_F(DvnScreenStatesTest, KindsFourAndSixAndMissingLevelsGiveNoState) {
  SCREEN_OBJECT* s = Screen();
  EXPECT_EQ(States(s), 1) << "no level tables yet";
  ASSERT_EQ(SetScreenLevels(s, &areas_, inks_, pool_), 0);
  EXPECT_EQ(States(s, 4), 1);
  EXPECT_EQ(States(s, 6), 1);
  // The dither set is the smallest first used column: column 1 takes the
  // set-1 kernel.
  AreaLevels setOne(4, 1);
  areas_.smlSources[0] = &setOne.source;
  SCREEN_OBJECT* one = Screen();
  ASSERT_EQ(SetScreenLevels(one, &areas_, inks_, pool_), 0);
  ASSERT_EQ(States(one), 0);
  EXPECT_EQ(one->data->ditherStates[0]->kernel, ht::DiffusionKernel2BitS1R1);
  // Halftone type 3 has no inks of mode 2.
  halftone_.ht_type = 3;
  EXPECT_EQ(States(Screen()), 1);
}

TEST_F(DvnScreenStatesTest, PhaseAndPageStartReachEveryState) {
  SCREEN_OBJECT* s = Screen();
  ASSERT_EQ(SetScreenLevels(s, &areas_, inks_, pool_), 0);
  ASSERT_EQ(States(s), 0);
  EXPECT_EQ(SetScreenDitherPhase(s, 7), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s->data->ditherStates[k]->phase, 7u) << k;
  EXPECT_EQ(SetScreenDitherPhase(nullptr, 7), 1);
  // The page start re-seeds every state's current line with +-16.
  for (int k = 0; k < 4; ++k) {
    ht::ERROR_LINES* lines = s->data->ditherStates[k]->state->errorLines;
    lines->line[lines->current][0] = 99;
  }
  EXPECT_EQ(StartScreenPage(s, noise_), 0);
  for (int k = 0; k < 4; ++k) {
    const ht::ERROR_LINES* lines = s->data->ditherStates[k]->state->errorLines;
    const int32_t v = lines->line[lines->current][0];
    EXPECT_TRUE(v == 16 || v == -16) << k;
  }
}

// An area's RGB colour object holding only what the threshold rows write.
struct ThresholdArea {
  SEP_LUT lut{};
  RUK_DVN_COLOUR_PAIR pair{&lut, kColourObjectRgb};
  RUK_DVN_COLOUR_PAIR* pairs[3] = {&pair, &pair, &pair};
};

TEST_F(DvnHalftoneObjectsTest, ThresholdRowsFromTheCalibratedTables) {
  const RUK_DVN_INK_SET* inks = Inks(1);
  AreaLevels levels(4);
  SML_CALIBRATION* record = CreateCalibrationRecord(levels.tables, inks, pool_);
  ASSERT_NE(record, nullptr);
  levels.source.calibration = record;
  RUK_DVN_SML_SOURCE sources[3] = {levels.source, levels.source, levels.source};
  ThresholdArea area;
  RUK_DVN_AREA_TABLES tables{};
  tables.colourObjects = area.pairs;
  tables.smlSources[0] = sources;
  tables.areaCount = 1;
  RUK_DVN_SETUP setup{};
  InitSetupDefaults(&setup);
  setup.classThresholds[0][0] = 40;
  // Target A is the reference itself: the calibrated table is the table,
  // so row 40 answers row 40.
  ASSERT_EQ(SetInkThresholdRows(&tables, &setup, inks, pool_), 0);
  const int32_t out = InkSetFindPlaneCode(inks, InkSetGetChannel(inks, 0) & 0xFF);
  EXPECT_EQ(area.lut.inkThreshold[out], 40u);
  for (int p = 0; p < kDvnInkMax; ++p) {
    if (p != out) {
      EXPECT_EQ(area.lut.inkThreshold[p], 0u) << p;
    }
  }
  // A threshold beyond the rows is refused.
  setup.classThresholds[0][0] = 300;
  EXPECT_EQ(SetInkThresholdRows(&tables, &setup, inks, pool_), 1);
  // Areas from 2 on take no threshold; direct objects are passed over.
  setup.classThresholds[0][0] = 0;
  setup.classThresholds[1][1] = 40;
  ThresholdArea third;
  third.lut.inkThreshold[0] = 5;
  DIRECT_COLOUR_OBJECT direct{};
  RUK_DVN_COLOUR_PAIR directPair{&direct, kColourObjectDirect};
  RUK_DVN_COLOUR_PAIR* pairs[3] = {&directPair, &area.pair, &third.pair};
  tables.colourObjects = pairs;
  tables.areaCount = 3;
  ASSERT_EQ(SetInkThresholdRows(&tables, &setup, inks, pool_), 0);
  const int32_t out1 = InkSetFindPlaneCode(inks, InkSetGetChannel(inks, 1) & 0xFF);
  EXPECT_EQ(area.lut.inkThreshold[out1], 40u);
  EXPECT_EQ(third.lut.inkThreshold[0], 0u);
}

}  // namespace
}  // namespace vorn::testing
