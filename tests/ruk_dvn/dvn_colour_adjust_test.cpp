// The second generation's colour adjustment and duty scaling: the defaults
// and an area without INK flag A leave a table as it is in both value
// widths, the base tables of brightness and contrast, the 16-bit gamma
// expansion and channel lookup worked from the formulas, the gamma scale of
// this generation, the refusals with their codes, and the duty factor on
// 8- and 16-bit tables; the adjustment and the duty factor on a curve set.
#include "halftone/ruk_dvn/colour_adjust_dvn.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk_dvn/dvn_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::LUT_GRID_RECORD;
using ht::LUT_GRID_RECORD16;
using ht::RUK_COLOR_ADJ;

constexpr int32_t kGrid = 5;
constexpr int32_t kInks = 4;
constexpr int32_t kValues = kGrid * kGrid * kGrid * kInks;

// A source of kGrid nodes per axis at positions 0, 64, 128, 192, 255 (<< 8
// for 16-bit values) and random values, owned by the pool.
SEP_LUT_SOURCE RandomSource(int32_t elementSize, int32_t inputs, uint32_t seed,
                            ht::RUK_MEM_POOL* pool) {
  std::mt19937 rng(seed);
  SEP_LUT_SOURCE s{};
  s.elementSize = elementSize;
  s.chunkKind = 1;
  const int32_t positions[kGrid] = {0, 64, 128, 192, 255};
  size_t values = kInks;
  for (int a = 0; a < inputs; ++a) values *= kGrid;
  if (elementSize == 1) {
    auto* nodes = static_cast<uint8_t*>(ht::PoolAlloc(pool, values));
    for (size_t i = 0; i < values; ++i) nodes[i] = static_cast<uint8_t>(rng() & 0xFF);
    s.narrow = LUT_GRID_RECORD{nodes, kGrid, {}, kInks, inputs, 100, 0, -1, 1024, ht::kOverRangeFirstFour};
    for (int i = 0; i < kGrid; ++i) s.narrow.positions[i] = positions[i];
  } else {
    auto* nodes = static_cast<uint16_t*>(ht::PoolAlloc(pool, values * 2));
    for (size_t i = 0; i < values; ++i) nodes[i] = static_cast<uint16_t>(rng() % 65281);
    s.wide = LUT_GRID_RECORD16{nodes, kGrid, {}, kInks, inputs, 100, 0, -1, 1024, ht::kOverRangeFirstFour};
    for (int i = 0; i < kGrid; ++i) s.wide.positions[i] = positions[i] << 8;
  }
  return s;
}

std::vector<uint32_t> Values(const SEP_LUT_SOURCE& s, size_t count) {
  std::vector<uint32_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = s.elementSize == 1 ? s.narrow.nodes[i] : s.wide.nodes[i];
  return v;
}

class DvnColourAdjustTest : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    RUK_DVN_GetDefaultValue(&option_);
    tables_ = std::make_unique<COLOUR_ADJUST_TABLES>();
    SetEngineError(0);
  }
  int32_t Adjust(SEP_LUT_SOURCE* s, int32_t inkFlagA = 1) {
    const COLOUR_WORK_RECORD work{3, 64, 0, inkFlagA};
    return AdjustColourTable(s, tables_.get(), &halftone_, &option_, s->elementSize, &work, pool_);
  }

  RUK_DVN_HALFTONE halftone_{1, 0, 0, 0, 3, 720, 720, 2, 0, 1, 1};
  RUK_DVN_OPTION option_{};
  std::unique_ptr<COLOUR_ADJUST_TABLES> tables_;
};

// The defaults, an area whose INK flag A is 0 and four-input tables keep
// every value; a brightness on a three-input table changes some.
TEST_F(DvnColourAdjustTest, WhatLeavesATableAsItIs) {
  struct Case {
    std::string what;
    RUK_COLOR_ADJ adjust;
    int32_t inputs, inkFlagA;
    bool same;
  };
  const Case cases[] = {
      {"defaults", {-1, 0, 0, 0, 0, 0, 0}, 3, 1, true},
      {"own gamma given", {100, 0, 0, 0, 0, 0, 0}, 3, 1, true},
      {"ink flag A 0", {-1, 20, -30, 40, 10, -10, 5}, 3, 0, true},
      {"four inputs", {-1, 20, 0, 0, 0, 0, 0}, 4, 1, true},
      {"brightness 20", {-1, 20, 0, 0, 0, 0, 0}, 3, 1, false},
      {"gamma 150", {150, 0, 0, 0, 0, 0, 0}, 3, 1, false},
      {"ink flag A 0 keeps the gamma", {150, 20, 0, 0, 0, 0, 0}, 3, 0, false},
  };
  for (int32_t elementSize : {1, 2}) {
    for (const Case& c : cases) {
      SEP_LUT_SOURCE s = RandomSource(elementSize, c.inputs, 7, pool_);
      const size_t count = c.inputs == 3 ? kValues : kValues * kGrid;
      const std::vector<uint32_t> before = Values(s, count);
      option_.color_adj = c.adjust;
      ASSERT_EQ(Adjust(&s, c.inkFlagA), 0) << c.what << " " << elementSize;
      EXPECT_EQ(Values(s, count) == before, c.same) << c.what << " " << elementSize;
      ht::PoolFree(pool_, elementSize == 1 ? static_cast<void*>(s.narrow.nodes) : s.wide.nodes);
    }
  }
}

TEST_F(DvnColourAdjustTest, BaseTablesOfBrightnessAndContrast) {
  struct Case {
    std::string what;
    RUK_COLOR_ADJ adjust;
    int32_t elementSize;
    std::vector<std::pair<int32_t, int32_t>> entries;
  };
  const Case cases[] = {
      // v 200, m 192, c 118.
      {"brightness -50", {-1, -50, 0, 0, 0, 0, 0}, 1, {{128, 37}, {192, 128}, {255, 254}}},
      {"contrast -50", {-1, 0, -50, 0, 0, 0, 0}, 1, {{0, 64}, {128, 128}, {255, 191}}},
      {"contrast -50", {-1, 0, -50, 0, 0, 0, 0}, 2, {{0, 1020}, {2040, 2040}, {4080, 3060}}},
      // v 200, m 3060, k 1185: below m the cubic, from m on the line.
      {"brightness -50", {-1, -50, 0, 0, 0, 0, 0}, 2, {{2048, 610}, {3060, 2039}, {4080, 4079}}},
      // v 200, m 1020, k 1184.
      {"brightness 50", {-1, 50, 0, 0, 0, 0, 0}, 2, {{510, 1020}, {2040, 3478}, {4080, 4080}}},
  };
  for (const Case& c : cases) {
    SEP_LUT_SOURCE s = RandomSource(c.elementSize, 3, 1, pool_);
    option_.color_adj = c.adjust;
    ASSERT_EQ(Adjust(&s), 0) << c.what;
    for (const auto& [i, v] : c.entries) {
      EXPECT_EQ(c.elementSize == 1 ? tables_->narrow.common[i] : tables_->base[i], v)
          << c.what << " " << c.elementSize << " entry " << i;
    }
  }
}

// Gamma 200 over the table's 100: G = (2000 << 11) / 1000 = 4096; the
// 8-bit map, smoothed, expanded by 16 and smoothed again.
TEST(DvnColourAdjustTables, WideGammaExpansion) {
  auto tables = std::make_unique<COLOUR_ADJUST_TABLES>();
  BuildWideAdjustTables(tables.get(), RUK_COLOR_ADJ{200, 0, 0, 0, 0, 0, 0}, 100);
  for (const auto& channel : tables->channel) {
    EXPECT_EQ(channel[1024], 255);
    EXPECT_EQ(channel[2048], 1024);
    EXPECT_EQ(channel[3000], 2199);
    EXPECT_EQ(channel[4079], 4078);
    EXPECT_EQ(channel[4080], 4080);
  }
  EXPECT_EQ(tables->base[2048], 2048);
  BuildWideAdjustTables(tables.get(), RUK_COLOR_ADJ{-1, 0, 0, 0, 50, 0, -50}, 100);
  EXPECT_EQ(tables->channel[0][0], 800);  // 16 x 50, then (800 + 800 + 801) / 3 from entry 1 on
  EXPECT_EQ(tables->channel[0][4080], 4080);
  EXPECT_EQ(tables->channel[2][0], 0);
  EXPECT_EQ(tables->channel[2][4080], 3280);
  EXPECT_EQ(tables->channel[1][1000], 1000);
}

TEST(DvnColourAdjustTables, WideLookupAndMix) {
  std::vector<int32_t> t(ht::kWideToneEntries);
  for (int32_t i = 0; i < ht::kWideToneEntries; ++i) t[i] = i;
  for (int32_t v : {0, 1, 15, 16, 40000, 65279}) EXPECT_EQ(ht::WideChannelLookup(t.data(), v), v) << v;
  EXPECT_EQ(ht::WideChannelLookup(t.data(), 65280), 65280);
  t[100] = 200;
  // i 100, f 8: (16 x 8 x 101 x 10 + 5) / 160 - (8 x 16 x 200 x 10 + 5) / 160 + 3200.
  EXPECT_EQ(ht::WideChannelLookup(t.data(), 1608), 808 - 1600 + 3200);
  t[100] = 100;
  int32_t tables[3][ht::kWideToneEntries];
  for (auto& c : tables) std::copy(t.begin(), t.end(), c);
  int32_t out[3];
  // Red the smallest: green and blue move away from it by 150 / 100, blue
  // capped at 65280.
  ht::MixColourWide(50, 1000, 40000, 60000, tables, out);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{1000, 59500, 65280}));
}

TEST(DvnColourAdjustTables, LogAndGammaMaps) {
  const int32_t logs[][2] = {{2, 3466}, {3, 5493}, {5, 8047}, {7, 9730}, {12, 12425}};
  for (const auto& l : logs) EXPECT_EQ(ht::Log5000(l[0]), l[1]) << l[0];
  EXPECT_EQ(ht::GammaScale(180, 220, ht::kGammaPerMille), 1675);
  EXPECT_EQ(ht::GammaScale(180, 220, ht::kGammaPercent), 1658);
  for (int32_t g = 500; g <= 3000; g += 50) {
    const int32_t scale = ht::GammaScaleOfRatio(g, ht::kGammaPerMille);
    ASSERT_EQ(ht::GammaMap(0, scale), 0) << g;
    ASSERT_EQ(ht::GammaMap(255, scale), 255) << g;
  }
  const int32_t mid = ht::GammaMap(128, ht::GammaScaleOfRatio(1000, ht::kGammaPerMille));
  EXPECT_GE(mid, 127);
  EXPECT_LE(mid, 129);
}

TEST_F(DvnColourAdjustTest, RefusalsWithTheirCodes) {
  const struct {
    std::string what;
    RUK_COLOR_ADJ adjust;
    int32_t outputType;
    uint32_t code;
  } cases[] = {
      {"brightness 51", {-1, 51, 0, 0, 0, 0, 0}, 1, kColourAdjustRange},
      {"b_strength -51", {-1, 0, 0, 0, 0, 0, -51}, 1, kColourAdjustRange},
      {"gamma 49", {49, 0, 0, 0, 0, 0, 0}, 1, kColourAdjustGamma},
      {"gamma 301", {301, 0, 0, 0, 0, 0, 0}, 1, kColourAdjustGamma},
      {"mono job with r_strength 10", {-1, 0, 0, 0, 10, 0, 0}, 0, kColourAdjustMono},
      {"mono job with saturation 5", {-1, 0, 0, 5, 0, 0, 0}, 0, kColourAdjustMono},
      {"mono job with brightness 20", {-1, 20, 0, 0, 0, 0, 0}, 0, 0},
      {"limits", {300, 50, -50, 50, -50, 50, -50}, 1, 0},
  };
  for (const auto& c : cases) {
    SEP_LUT_SOURCE s = RandomSource(1, 3, 3, pool_);
    option_.color_adj = c.adjust;
    halftone_.output_type = c.outputType;
    SetEngineError(0);
    EXPECT_EQ(Adjust(&s), c.code == 0 ? 0 : 1) << c.what;
    EXPECT_EQ(GetEngineError(), c.code) << c.what;
  }
  // Refused before the inputs are looked at: a four-input table too.
  SEP_LUT_SOURCE four = RandomSource(1, 4, 3, pool_);
  option_.color_adj = {-1, 51, 0, 0, 0, 0, 0};
  EXPECT_EQ(Adjust(&four), 1);
}

TEST_F(DvnColourAdjustTest, DutyFactorOnBothWidths) {
  const RUK_DVN_INK_SET* table = InkSetCreate(1, 2, 0, pool_);
  const RUK_DVN_INK_SET* direct = InkSetCreate(1008, 2, 0, pool_);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(direct, nullptr);
  const DvnDutyRecord doubled = DvnDutyFactorRecord(2048);
  const DvnDutyRecord same = DvnDutyFactorRecord(1024);
  const DvnDutyRecord plain = DvnDutyValues(1024);
  const DvnDutyRecord refused = DvnDutyFactorRecord(100);

  SEP_LUT_SOURCE narrow = RandomSource(1, 3, 5, pool_);
  narrow.narrow.nodes[0] = 100;
  narrow.narrow.nodes[1] = 200;
  SEP_LUT_SOURCE wide = RandomSource(2, 3, 5, pool_);
  wide.wide.nodes[0] = 40000;
  wide.wide.nodes[1] = 100;
  const std::vector<uint32_t> narrowBefore = Values(narrow, kValues);
  const std::vector<uint32_t> wideBefore = Values(wide, kValues);
  for (const DvnDutyRecord* unchanged : {&same, &plain}) {
    ASSERT_EQ(ScaleColourTable(&narrow, unchanged->data(), 1, table), 0);
    ASSERT_EQ(ScaleColourTable(&wide, unchanged->data(), 2, table), 0);
  }
  EXPECT_EQ(Values(narrow, kValues), narrowBefore);
  EXPECT_EQ(Values(wide, kValues), wideBefore);
  ASSERT_EQ(ScaleColourTable(&narrow, doubled.data(), 1, table), 0);
  ASSERT_EQ(ScaleColourTable(&wide, doubled.data(), 2, table), 0);
  EXPECT_EQ(narrow.narrow.nodes[0], 200);
  EXPECT_EQ(narrow.narrow.nodes[1], 255);
  EXPECT_EQ(wide.wide.nodes[0], 65280);
  EXPECT_EQ(wide.wide.nodes[1], 200);
  EXPECT_EQ(ScaleColourTable(&narrow, refused.data(), 1, table), 1);
  EXPECT_EQ(ScaleColourTable(&wide, refused.data(), 2, table), 1);

  // Four inputs keep their values and take the factor as position scale;
  // with a direct ink set only 1024 passes.
  for (int32_t elementSize : {1, 2}) {
    SEP_LUT_SOURCE four = RandomSource(elementSize, 4, 9, pool_);
    const std::vector<uint32_t> before = Values(four, kValues * kGrid);
    ASSERT_EQ(ScaleColourTable(&four, doubled.data(), elementSize, table), 0);
    EXPECT_EQ(Values(four, kValues * kGrid), before);
    EXPECT_EQ(elementSize == 1 ? four.narrow.positionScale : four.wide.positionScale, 2048);
    EXPECT_EQ(ScaleColourTable(&four, same.data(), elementSize, direct), 0);
    EXPECT_EQ(elementSize == 1 ? four.narrow.positionScale : four.wide.positionScale, 1024);
    EXPECT_EQ(ScaleColourTable(&four, doubled.data(), elementSize, direct), 1) << elementSize;
    EXPECT_EQ(ScaleColourTable(&four, refused.data(), elementSize, direct), 1) << elementSize;
  }
}

// A curve set of three points, at 0, 64 and 255 unless told (<< 8 for
// 16-bit values), of four inks: {0, 10, 255, 0}, {100, 20, 200, 64}, {255,
// 30, 0, 128} (x 256 for 16-bit values), of the reference gamma, owned by
// the pool.
SEP_LUT_SOURCE CurveSetSource(int32_t elementSize, ht::RUK_MEM_POOL* pool,
                              std::array<int32_t, 3> points = {0, 64, 255},
                              int32_t referenceGamma = 100) {
  static constexpr uint32_t kRows[3][4] = {{0, 10, 255, 0}, {100, 20, 200, 64}, {255, 30, 0, 128}};
  const int32_t shift = elementSize == 2 ? 8 : 0;
  auto* values = static_cast<uint32_t*>(ht::PoolAlloc(pool, sizeof kRows));
  for (int i = 0; i < 12; ++i) values[i] = kRows[i / 4][i % 4] << shift;
  SEP_LUT_SOURCE s{};
  s.elementSize = elementSize;
  s.chunkKind = 1;
  s.curves = ht::GREY_AXIS_TABLE{
      values, 3, {points[0] << shift, points[1] << shift, points[2] << shift}, 4, referenceGamma,
      0, -1};
  return s;
}

std::vector<uint32_t> CurveValues(const SEP_LUT_SOURCE& s) {
  return std::vector<uint32_t>(s.curves.values, s.curves.values + 12);
}

// The curve set's middle point moves, the two ends are kept.
//
// Contrast -50: 8 bits: the first generation's grey-axis curve ((i - 128)
// x 50 + 12800) / 100 = i / 2 + 64, smoothed in place with three taps,
// gives 95 at 64; between the points 64 and 255: (v2 x 31 + v1 x 160) /
// 191. 16 bits: the base table (50 i + 102000) / 100 at 16384 >> 4 = 1024
// is 1532, x 16 = 24512; between 16384 and 65280: (v2 x 8128 + v1 x 40768)
// / 48896.
//
// Gamma 180 on a table of gamma 220, points 0, 6 and 16, 8 bits: g = 180 x
// 1000 / 220 = 818, G = (818 << 11) / 1000 = 1675, c = 27706 G - 63855256
// = -17447706. GammaMap(v) is m / 2 for the smallest odd m with
// Log5000(m) > (Log5000(v) x 1675 + 17447706) / 2048:
//   v 1: 8519.4 -> m 7 (9730), 3;     v 2: 11354.1 -> m 11 (11989), 5;
//   v 3: 13011.9 -> m 15 (13540), 7;  v 4: 14188.9 -> m 19 (14722), 9;
//   v 5: 15100.8 -> m 21 (15223), 10; v 6: 15846.7 -> m 25 (16094), 12;
//   v 7: 16477.3 -> m 27 (16479), 13.
// Smoothed in place from i = 1: (0 + 3 + 5) / 3 = 2, (2 + 5 + 7) / 3 = 4,
// (4 + 7 + 9) / 3 = 6, (6 + 9 + 10) / 3 = 8, (8 + 10 + 12) / 3 = 10, and
// at 6 (10 + 12 + 13) / 3 = 11; between the points 6 and 16: (v1 x 5 + v2 x
// 5) / 10. (The first generation's G = 81 x 2048 / 100 = 1658 maps 5 to 11
// and 7 to 14, so the point would move to 12 and take (v1 x 4 + v2 x 6) /
// 10 = 193, 26, 80, 102.)
TEST_F(DvnColourAdjustTest, CurveSetMiddlePointsMoveThroughTheAdjustment) {
  const struct {
    int32_t size;
    RUK_COLOR_ADJ adjust;
    std::array<int32_t, 3> points;
    int32_t referenceGamma;
    std::vector<uint32_t> middle;
  } cases[] = {
      // 23905 / 191, 4130 / 191, 32000 / 191, 14208 / 191
      {1, {-1, 0, -50, 0, 0, 0, 0}, {0, 64, 255}, 100, {125, 21, 167, 74}},
      // 1574256640 / 48896, 271155200 / 48896, 2087321600 / 48896, 934281216 / 48896
      {2, {-1, 0, -50, 0, 0, 0, 0}, {0, 64, 255}, 100, {32196, 5545, 42689, 19107}},
      // 1775 / 10, 250 / 10, 1000 / 10, 960 / 10
      {1, {180, 0, 0, 0, 0, 0, 0}, {0, 6, 16}, 220, {177, 25, 100, 96}},
  };
  for (const auto& c : cases) {
    option_.color_adj = c.adjust;
    SEP_LUT_SOURCE s = CurveSetSource(c.size, pool_, c.points, c.referenceGamma);
    const std::vector<uint32_t> before = CurveValues(s);
    ASSERT_EQ(Adjust(&s), 0) << c.size;
    const std::vector<uint32_t> after = CurveValues(s);
    EXPECT_EQ(std::vector<uint32_t>(after.begin(), after.begin() + 4),
              std::vector<uint32_t>(before.begin(), before.begin() + 4)) << c.size;
    EXPECT_EQ(std::vector<uint32_t>(after.begin() + 4, after.begin() + 8), c.middle) << c.size;
    EXPECT_EQ(std::vector<uint32_t>(after.begin() + 8, after.end()),
              std::vector<uint32_t>(before.begin() + 8, before.end())) << c.size;
  }
  // The defaults, and an area without INK flag A, leave it.
  for (int32_t size : {1, 2}) {
    option_.color_adj = {-1, 0, 0, 0, 0, 0, 0};
    SEP_LUT_SOURCE s = CurveSetSource(size, pool_);
    const std::vector<uint32_t> before = CurveValues(s);
    ASSERT_EQ(Adjust(&s), 0);
    EXPECT_EQ(CurveValues(s), before) << size;
    option_.color_adj = {-1, 0, -50, 0, 0, 0, 0};
    ASSERT_EQ(Adjust(&s, 0), 0);
    EXPECT_EQ(CurveValues(s), before) << size;
  }
}

// The duty factor 2048 doubles a curve set's values, capped at 255 or
// 65280: min((v x 2048 + 512) >> 10, full).
TEST_F(DvnColourAdjustTest, DutyFactorOnACurveSet) {
  const RUK_DVN_INK_SET* inks = InkSetCreate(1, 2, 0, pool_);
  const DvnDutyRecord doubled = DvnDutyFactorRecord(2048);
  const DvnDutyRecord same = DvnDutyFactorRecord(1024);
  const DvnDutyRecord refused = DvnDutyFactorRecord(100);
  const struct {
    int32_t size;
    std::vector<uint32_t> doubledValues;
  } cases[] = {
      {1, {0, 20, 255, 0, 200, 40, 255, 128, 255, 60, 0, 255}},
      {2, {0, 5120, 65280, 0, 51200, 10240, 65280, 32768, 65280, 15360, 0, 65280}},
  };
  for (const auto& c : cases) {
    SEP_LUT_SOURCE s = CurveSetSource(c.size, pool_);
    const std::vector<uint32_t> before = CurveValues(s);
    ASSERT_EQ(ScaleColourTable(&s, same.data(), c.size, inks), 0);
    EXPECT_EQ(CurveValues(s), before) << c.size;
    EXPECT_EQ(ScaleColourTable(&s, refused.data(), c.size, inks), 1) << c.size;
    EXPECT_EQ(CurveValues(s), before) << c.size;
    ASSERT_EQ(ScaleColourTable(&s, doubled.data(), c.size, inks), 0);
    EXPECT_EQ(CurveValues(s), c.doubledValues) << c.size;
  }
}

}  // namespace
}  // namespace vorn::testing
