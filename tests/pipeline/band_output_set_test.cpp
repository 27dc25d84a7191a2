// Band output sets take their shape from Resize and keep what they hold.
#include "core/pipeline/band_output_set.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vorn_result.h"

using namespace vorn::core;

namespace {

// The tests shape a set with Resize, write marker values into it, resize again and check which
// markers survive and which entries read as zero. IsZero compares a record's whole memory with a
// zeroed one, so a leftover in a field no test names also shows.
bool IsZero(const HT_DO_OUTPUT& r) {
  static const HT_DO_OUTPUT zero{};
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

// Takes the layer count first, while Resize takes it last: Resize(2, 3, 0) is checked as (1, 2,
// 3).
void ExpectShape(const CBandOutputSet& set, size_t layers, size_t convs, size_t groups) {
  // A wrong layer count ends only this helper; the calling test goes on.
  ASSERT_EQ(set.layers.size(), layers);
  for (const CLayerOutput& l : set.layers) {
    EXPECT_EQ(l.convRecords.size(), convs);
    EXPECT_EQ(l.groupRecords.size(), groups);
    EXPECT_EQ(l.groupPlanes.size(), groups);
  }
}

TEST(BandOutputSet, StartsEmpty) {
  CBandOutputSet set;
  EXPECT_EQ(set.firstLine, 0);
  EXPECT_EQ(set.lineCount, 0);
  EXPECT_TRUE(set.layers.empty());
}

TEST(BandOutputSet, ZeroLayersCountAsOne) {
  CBandOutputSet set;
  ASSERT_EQ(set.Resize(2, 3, 0), VORN_OK);
  ExpectShape(set, 1, 2, 3);
  for (const auto& r : set.layers[0].convRecords) EXPECT_TRUE(IsZero(r));
  for (const auto& r : set.layers[0].groupRecords) EXPECT_TRUE(IsZero(r));
  for (uint8_t* p : set.layers[0].groupPlanes) EXPECT_EQ(p, nullptr);
}

TEST(BandOutputSet, ResizeKeepsWhatExistsAndZeroesWhatIsNew) {
  CBandOutputSet set;
  ASSERT_EQ(set.Resize(2, 2, 3), VORN_OK);
  uint8_t planes[3][4];
  // Each layer gets its own values, 10, 11 and 12 in vPos for instance, so swapped layers would be
  // noticed.
  for (int k = 0; k < 3; ++k) {
    CLayerOutput& l = set.layers[k];
    l.convRecords[1].vPos = 10 + k;
    l.groupRecords[0].inkNum = 20 + k;
    l.groupRecords[1].outputLineNum = 30 + k;
    l.groupPlanes[1] = planes[k];
  }
  // Three layers down to two: the last entry goes.
  ASSERT_EQ(set.Resize(2, 2, 2), VORN_OK);
  ExpectShape(set, 2, 2, 2);
  // Back to three, with more conversions and fewer groups.
  ASSERT_EQ(set.Resize(3, 1, 3), VORN_OK);
  ExpectShape(set, 3, 3, 1);
  // Only layers 0 and 1 lived through the shrink to two.
  for (int k = 0; k < 2; ++k) {
    const CLayerOutput& l = set.layers[k];
    EXPECT_EQ(l.convRecords[1].vPos, 10 + k);
    EXPECT_TRUE(IsZero(l.convRecords[2]));
    EXPECT_EQ(l.groupRecords[0].inkNum, 20 + k);
  }
  // Layer 2 held vPos 12 before it was dropped; growing back must not revive it.
  const CLayerOutput& fresh = set.layers[2];
  for (const auto& r : fresh.convRecords) EXPECT_TRUE(IsZero(r));
  EXPECT_TRUE(IsZero(fresh.groupRecords[0]));
  EXPECT_EQ(fresh.groupPlanes[0], nullptr);
  // A group that was dropped comes back zero.
  ASSERT_EQ(set.Resize(3, 2, 3), VORN_OK);
  // This record held outputLineNum 30 until the set went down to one group.
  EXPECT_TRUE(IsZero(set.layers[0].groupRecords[1]));
  EXPECT_EQ(set.layers[0].groupPlanes[1], nullptr);
}

TEST(BandOutputSet, CopyingALayerSharesThePlanes) {
  CBandOutputSet set;
  ASSERT_EQ(set.Resize(1, 1, 1), VORN_OK);
  uint8_t plane[8] = {};
  set.layers[0].groupPlanes[0] = plane;
  set.layers[0].groupRecords[0].outputData = plane;
  CLayerOutput copy = set.layers[0];
  // Records are copied by value, so this write must not reach the set, while both plane pointers
  // still lead to the same buffer.
  copy.groupRecords[0].vPos = 5;
  EXPECT_EQ(copy.groupPlanes[0], plane);
  EXPECT_EQ(copy.groupRecords[0].outputData, plane);
  EXPECT_EQ(set.layers[0].groupRecords[0].vPos, 0);
}

TEST(BandOutputSet, RefusesNegativeCounts) {
  CBandOutputSet set;
  ASSERT_EQ(set.Resize(1, 1, 2), VORN_OK);
  EXPECT_EQ(set.Resize(-1, 1, 1), VORN_ERR_PARAM);
  EXPECT_EQ(set.Resize(1, -1, 1), VORN_ERR_PARAM);
  EXPECT_EQ(set.Resize(1, 1, -1), VORN_ERR_PARAM);
  // Each refused call leaves the shape of the first Resize, even where its other counts were
  // valid.
  ExpectShape(set, 2, 1, 1);
}

}  // namespace
