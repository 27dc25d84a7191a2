// Ink densities in percent (1591) and in 1/1024 (1555) with their three
// summaries, and texts cut to their allowed length.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "manager_fixture.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn_test;

TEST(FixedPoint, PercentAndQ10) {
  const struct {
    int32_t v, q10, percent;
  } cases[] = {
      {50, 512, 5},     // 512.5 -> 512; 4.88 + 0.5 -> 5
      {80, 819, 8},     // 819.7 -> 819
      {60, 614, 6},     // 614.9 -> 614
      {100, 1024, 10},  // 9.77 + 0.5 -> 10
      {0, 0, 0},
      {-50, -511, -4},  // -511.5 and -4.38 truncate toward zero
      {1024, 10486, 100},
      {INT_MAX, INT_MAX, 209715200},  // saturates instead of overflowing
      {INT_MIN, INT_MIN, -209715199},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentToQ10(c.v), c.q10) << c.v;
    EXPECT_EQ(Q10ToPercent(c.v), c.percent) << c.v;
  }
}

class InkDensities : public ManagerFixture {
 protected:
  void Inks(const std::vector<int32_t>& all, const std::vector<int32_t>& color) {
    ASSERT_EQ(store.SetValue(786, all.data(), static_cast<int32_t>(all.size()), 0), VORN_OK);
    ASSERT_EQ(store.SetValue(787, color.empty() ? nullptr : color.data(), static_cast<int32_t>(color.size()), 0),
              VORN_OK);
  }
};

TEST_F(InkDensities, BothUnitsAndTheSummariesStayTogether) {
  ASSERT_EQ(Init(PagePrintModeResource()), VORN_OK) << manager.GetMessage();
  Inks({201, 218}, {201});
  ASSERT_EQ(Set(1591, {50, 80}), VORN_OK);
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{50, 80}));
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{512, 819}));
  EXPECT_EQ(Int(1592), 50);
  EXPECT_EQ(Int(1593), 80);
  EXPECT_EQ(Int(1594), 100);  // ink 219 is not in the set

  // One ink's density: only its entries change.
  ASSERT_EQ(Set(1593, {60}), VORN_OK);
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{50, 60}));
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{512, 614}));
  EXPECT_EQ(Int(1593), 60);
  EXPECT_EQ(Int(1592), 50);

  // In 1/1024: the percentages follow, the summaries from them.
  ASSERT_EQ(Set(1555, {1024, 307}), VORN_OK);
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{1024, 307}));
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{100, 30}));  // 29.98 + 0.5
  EXPECT_EQ(Int(1592), 100);
  EXPECT_EQ(Int(1593), 30);

  // The colour inks at once.
  Inks({201, 202, 218}, {201, 202});
  ASSERT_EQ(Set(1591, {10, 20, 30}), VORN_OK);
  EXPECT_EQ(Int(1592), 15);
  ASSERT_EQ(Set(1592, {40}), VORN_OK);
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{40, 40, 30}));
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{410, 410, 307}));
  EXPECT_EQ(Int(1592), 40);

  EXPECT_EQ(manager.SetValueCore(1592, nullptr, 0, 0), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Set(1594, {}), VORN_ERR_PARAM_NOT_SUPPORT);
}

TEST_F(InkDensities, Ink224IsAlwaysFullAndUnusedSlotsAreSkipped) {
  ASSERT_EQ(Init(PagePrintModeResource()), VORN_OK);
  Inks({201, -1, 224, -1}, {201});
  ASSERT_EQ(Set(1591, {50, 50}), VORN_OK);
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{50, 100}));
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{512, 1024}));
  ASSERT_EQ(Set(1555, {256, 256}), VORN_OK);
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{25, 100}));
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{256, 1024}));
  // No values: both lists are emptied, then 224 is not set either.
  ASSERT_EQ(Set(1591, {}), VORN_OK);
  EXPECT_EQ(Ints(1555), std::vector<int32_t>{});
}

TEST_F(InkDensities, ValuesOutsideTheRangeAreClamped) {
  PrintModeBuilder b = PagePrintModeResource();
  b.Param(IntListParam(1555, {}).Ranges({{0, 2048}}));
  b.Param(IntParam(1593, 100).Ranges({{0, 200}, {10, 150}}));
  ASSERT_EQ(Init(b), VORN_OK);
  Inks({201, 218}, {201});
  ASSERT_EQ(Set(1591, {250, 300}), VORN_OK);
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{2048, 2048}));
  EXPECT_EQ(Int(1593), 200);
}

TEST_F(InkDensities, NoColourInksNoAverage) {
  ASSERT_EQ(Init(PagePrintModeResource()), VORN_OK);
  Inks({201, 218}, {});
  ASSERT_EQ(store.SetValue(1592, std::vector<int32_t>{77}.data(), 1, 0), VORN_OK);
  ASSERT_EQ(Set(1591, {50, 80}), VORN_OK);
  EXPECT_EQ(Int(1592), 77);
  EXPECT_EQ(Int(1593), 80);
  ASSERT_EQ(Set(1555, {512, 512}), VORN_OK);
  EXPECT_EQ(Int(1592), 77);
  ASSERT_EQ(Set(1592, {30}), VORN_OK);  // no colour ink to set
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{50, 50}));
}

TEST_F(InkDensities, TextsCutToTheirMaximum) {
  ASSERT_EQ(Init(PagePrintModeResource()), VORN_OK);
  const std::string long_text(70, 'x');
  ASSERT_EQ(SetText(1285, long_text), VORN_OK);
  std::vector<uint8_t> stored = Bytes(1285);
  ASSERT_EQ(stored.size(), 64u);
  EXPECT_EQ(stored.back(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data())), std::string(63, 'x'));
  ASSERT_EQ(SetText(1280, "short"), VORN_OK);
  EXPECT_EQ(Bytes(1280).size(), 6u);

  // 1302 keeps its count less one in 2344 when the text fits; a text too
  // long for the checked write is stored cut and leaves 2344 alone.
  ASSERT_EQ(SetText(1302, "Paper A"), VORN_OK);
  EXPECT_EQ(Int(2344), 7);
  ASSERT_EQ(SetText(1302, long_text), VORN_OK);
  EXPECT_EQ(Bytes(1302).size(), 64u);
  EXPECT_EQ(Int(2344), 7);
}

}  // namespace
