// The direct colour object of a second-generation area from an abwp table:
// the rows as read under neutral settings and without INK flag A, the
// highlight point worked by hand, rows past a short section's last, the
// toning circle's limit, the scale mode, codes 4 and 5 (toning by 1), the
// object's layout per ink count and job setting, and the refusals of the
// section.
#include "halftone/ruk_dvn/mono_curve.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/dvn_entries.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk_dvn/dvn_colour_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::RUK_ABWP_ADJ;

// An abwp table: row r holds value(r, column) for each code; reference
// gamma 100, range 65280, inkd 255, ctcn mode 1 without entries.
struct AbwpDesc {
  std::vector<uint8_t> codes = {1, 2, 3, 0};
  int32_t rows = 256;
  uint8_t range = 3;  // 65280
  uint8_t mode = 1;
  bool ctcn = true;
  std::vector<uint8_t> kinds;
  std::vector<std::array<int16_t, 4>> ranges;
  std::vector<std::array<int16_t, 6>> params;
  // Column 3 (ink code 0 of ink set 1) rises by 256 a row; the others 0.
  uint16_t (*value)(int32_t row, size_t column) = [](int32_t r, size_t c) {
    return static_cast<uint16_t>(c == 3 ? 256 * r : 0);
  };
};

fixtures::ColourTable AbwpTable(const AbwpDesc& s) {
  fixtures::AbwpChunk abwp;
  abwp.codes = s.codes;
  abwp.count = 100;
  abwp.range = s.range;
  abwp.bytes.assign(s.rows, 7);
  for (int32_t r = 0; r < s.rows; ++r) {
    for (size_t c = 0; c < s.codes.size(); ++c) abwp.rows.push_back(s.value(r, c));
  }
  fixtures::ColourTable t;
  t.chunks.push_back({"inkd", fixtures::InkdChunkBytes({{20}, {255}})});
  t.chunks.push_back({"abwp", fixtures::AbwpChunkBytes(abwp)});
  if (s.ctcn) {
    fixtures::CtcnChunk ctcn;
    ctcn.mode = s.mode;
    ctcn.kinds = s.kinds;
    ctcn.ranges = s.ranges;
    ctcn.params = s.params;
    t.chunks.push_back({"ctcn", fixtures::CtcnChunkBytes(ctcn)});
  }
  return t;
}

RUK_ABWP_ADJ Neutral() { return RUK_ABWP_ADJ{0, 0, 100, 0, 0, 0, 0, 0, 0}; }

class DvnMonoCurveTest : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    InitJobSetting(&setting_);
    tables_ = std::make_unique<DvnColourTables>(pool_);
  }
  const DIRECT_COLOUR_OBJECT* Build(const AbwpDesc& desc, const RUK_ABWP_ADJ& adjust,
                                    const RUK_DVN_INK_SET* inks = nullptr, int32_t inkFlagA = 1,
                                    int32_t version = kMonoCurveVersion) {
    const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(AbwpTable(desc), 2);
    EXPECT_NE(t, nullptr);
    const COLOUR_WORK_RECORD work{kColourObjectDirect, 256, 0, inkFlagA};
    if (inks == nullptr) inks = InkSetCreate(1, 2, 0, pool_);
    return BuildCurveColourTable(t, version, &work, &setting_, &adjust, inks, pool_);
  }

  RUK_DVN_JOB_SETTING setting_{};
  std::unique_ptr<DvnColourTables> tables_;
};

TEST_F(DvnMonoCurveTest, RowsAsReadUnderNeutralSettingsOrWithoutInkFlagA) {
  RUK_ABWP_ADJ highlight = Neutral();
  highlight.highlight_point = 1;
  const struct {
    std::string what;
    RUK_ABWP_ADJ adjust;
    int32_t inkFlagA;
  } cases[] = {{"neutral", Neutral(), 1}, {"highlight point, ink flag A 0", highlight, 0}};
  for (const auto& c : cases) {
    const DIRECT_COLOUR_OBJECT* o = Build(AbwpDesc{}, c.adjust, nullptr, c.inkFlagA);
    ASSERT_NE(o, nullptr) << c.what;
    ASSERT_EQ(o->rowCount, 256);
    for (int32_t r = 0; r < 256; ++r) {
      for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(DirectColourValue(*o, r, k), k == 3 ? 256u * r : 0u) << c.what << " " << r;
    }
  }
}

// highlight_point 1 scales the curve by 0.9608: row 128 reads between rows
// 122 and 123 at 122.9824 (31483), row 255 between 245 and 246 (62721).
TEST_F(DvnMonoCurveTest, HighlightPointByHand) {
  RUK_ABWP_ADJ adjust = Neutral();
  adjust.highlight_point = 1;
  const DIRECT_COLOUR_OBJECT* o = Build(AbwpDesc{}, adjust);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(DirectColourValue(*o, 128, 3), 31483u);
  EXPECT_EQ(DirectColourValue(*o, 255, 3), 62721u);
  EXPECT_EQ(DirectColourValue(*o, 0, 3), 0u);
  EXPECT_EQ(DirectColourValue(*o, 255, 0), 0u);
}

// A 64-row section: rows whose curve points at or past row 63 read row 63.
TEST_F(DvnMonoCurveTest, RowsPastAShortSectionReadTheLast) {
  AbwpDesc desc;
  desc.rows = 64;
  RUK_ABWP_ADJ highlight = Neutral();
  highlight.highlight_point = 1;
  const DIRECT_COLOUR_OBJECT* o = Build(desc, highlight);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->rowCount, 64);
  EXPECT_EQ(DirectColourValue(*o, 63, 3), 15495u);  // 60.5304 x 256
  // Gamma 50 over 100: curve sqrt(i / 255); row 15 at 61.85, row 16 at 63.87.
  RUK_ABWP_ADJ gamma = Neutral();
  gamma.mono_gamma = 50;
  o = Build(desc, gamma);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(DirectColourValue(*o, 15, 3), 15832u);
  for (int32_t r = 16; r < 64; ++r) ASSERT_EQ(DirectColourValue(*o, r, 3), 16128u) << r;
}

TEST_F(DvnMonoCurveTest, ToningCircleAndScaleMode) {
  struct Case {
    std::string what;
    int32_t x, y;
    uint8_t mode;
    bool built;
  };
  const Case cases[] = {
      {"on the circle", 60, 45, 1, true},   {"outside the circle", 60, 46, 1, false},
      {"mode 3 toning", 10, 0, 3, false},   {"mode 3 without toning", 0, 0, 3, true},
      {"per mille toning", 0, -75, 2, true},
  };
  for (const Case& c : cases) {
    AbwpDesc desc;
    desc.mode = c.mode;
    RUK_ABWP_ADJ adjust = Neutral();
    adjust.circle_x = c.x;
    adjust.circle_y = c.y;
    EXPECT_EQ(Build(desc, adjust) != nullptr, c.built) << c.what;
  }
}

// With codes 4 and 5 among the planes the control points stay unread: the
// ctcn entries of kinds 4, 5 and 3 would scale the toning inks, but the
// rows keep their values.
TEST_F(DvnMonoCurveTest, CodesFourAndFiveToneByOne) {
  AbwpDesc desc;
  desc.codes = {1, 4, 2, 5, 3, 0};  // ink set 3's plane list
  desc.kinds = {4, 5, 3};
  desc.ranges = {{{-50, -20, 20, 50}}, {{-50, -20, 20, 50}}, {{-50, -20, 20, 50}}};
  desc.params = {{{50, 50, 0, 50, 50, 50}}, {{50, 50, 0, 50, 50, 50}}, {{50, 50, 0, 50, 50, 50}}};
  desc.value = [](int32_t r, size_t) { return static_cast<uint16_t>(40 * r); };
  RUK_ABWP_ADJ adjust = Neutral();
  adjust.circle_x = 30;
  adjust.circle_y = -40;
  const DIRECT_COLOUR_OBJECT* o = Build(desc, adjust, InkSetCreate(3, 2, 0, pool_));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->wordsPerRow, 3);
  for (int32_t r = 0; r < 256; ++r) {
    for (int32_t k = 0; k < 6; ++k) ASSERT_EQ(DirectColourValue(*o, r, k), 40u * r) << r << " " << k;
  }
}

TEST_F(DvnMonoCurveTest, ObjectLayout) {
  const struct {
    int32_t inkSet;
    std::vector<uint8_t> codes;
    int32_t words, inkElement, jobParam10;
  } cases[] = {{1, {1, 2, 3, 0}, 2, 1, 0}, {2, {1, 2, 3}, 2, 2, 1}, {3, {1, 4, 2, 5, 3, 0}, 3, 2, 0}};
  for (const auto& c : cases) {
    AbwpDesc desc;
    desc.codes = c.codes;
    setting_.InkElement = c.inkElement;
    setting_.JobParam10 = c.jobParam10;
    const DIRECT_COLOUR_OBJECT* o = Build(desc, Neutral(), InkSetCreate(c.inkSet, 2, 0, pool_));
    ASSERT_NE(o, nullptr) << c.inkSet;
    EXPECT_EQ(o->wordsPerRow, c.words);
    EXPECT_EQ(o->elementSize, c.inkElement);
    for (uint32_t i = 0; i < kDirectGridMapEntries; ++i) {
      ASSERT_EQ(o->gridMap[i], c.jobParam10 == 1 ? i << 16 : 0u) << c.inkSet << " " << i;
    }
  }
  uint32_t map[kDirectGridMapEntries];
  EXPECT_EQ(FillIdentityMap(map), 0);
  EXPECT_EQ(map[63], 63u << 16);
  EXPECT_EQ(FillIdentityMap(nullptr), 1);
}

TEST_F(DvnMonoCurveTest, SectionsThatAreRefused) {
  ht::RUK_INK_LIST fourNotFive{4, {1, 2, 3, 4}};
  ht::RUK_INK_SET withFour = *InkSetCreate(1, 2, 0, pool_);
  withFour.planeList = &fourNotFive;
  struct Case {
    std::string what;
    AbwpDesc desc;
    const RUK_DVN_INK_SET* inks;
    int32_t version;
  };
  auto with = [](auto change) {
    AbwpDesc s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"range 255", with([](AbwpDesc& s) { s.range = 2; }), nullptr, 1},
      {"codes in another order", with([](AbwpDesc& s) { s.codes = {2, 1, 3, 0}; }), nullptr, 1},
      {"three outputs for four planes", with([](AbwpDesc& s) { s.codes = {1, 2, 3}; }), nullptr, 1},
      {"no ctcn", with([](AbwpDesc& s) { s.ctcn = false; }), nullptr, 1},
      {"code 4 without 5", with([](AbwpDesc& s) { s.codes = {1, 2, 3, 4}; }), &withFour, 1},
      {"version 2", AbwpDesc{}, nullptr, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.desc, Neutral(), c.inks, 1, c.version), nullptr) << c.what;
  const RUK_DVN_COLOUR_TABLE* t = tables_->Parse(AbwpTable(AbwpDesc{}), 2);
  MONO_CURVE_CONTEXT context{};
  ASSERT_EQ(ReadMonoCurveContext(t, InkSetCreate(1, 2, 0, pool_), pool_, &context), 1);
  EXPECT_EQ(context.rowCount, 256);
  EXPECT_EQ(context.columnCount, 4);
  EXPECT_EQ(context.referenceGamma, 100);
  EXPECT_EQ(context.inkdValue, 255);
  EXPECT_EQ(context.range, 65280);
  EXPECT_EQ(context.ctcnWidth, 4);
  EXPECT_EQ(context.scaleMode, 1);
  EXPECT_EQ(context.data[255], 7);
  EXPECT_EQ(std::vector<int32_t>(context.columns, context.columns + 5), (std::vector<int32_t>{0, -1, 1, -1, 2}));
  EXPECT_EQ(BuildMonoToneTable(nullptr, nullptr, pool_), 1);
  EXPECT_EQ(BuildMonoToneTable(&context, nullptr, pool_), 1);
}

}  // namespace
}  // namespace vorn::testing
