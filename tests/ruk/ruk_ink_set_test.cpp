// Ink sets from the built-in tables: the rows that exercise each rule of the
// builder (ranks, black code, split sets with their level, output and
// variant rows, direct sets), worked out by hand, and the accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "halftone/engine/ruk_ink_set.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Codes = std::vector<int32_t>;

using RukInkSet = RukPoolTest;

// Entries 0 .. count - 1 of one of the set's lists.
Codes Collect(const RUK_INK_SET* s, int32_t (*count)(const RUK_INK_SET*),
              int32_t (*get)(const RUK_INK_SET*, int32_t)) {
  Codes c;
  for (int32_t i = 0; i < count(s); ++i) c.push_back(get(s, i));
  return c;
}
Codes InkCodes(const RUK_INK_SET* s) { return Collect(s, InkSetGetCount, InkSetGetCode); }
Codes PlaneCodes(const RUK_INK_SET* s) { return Collect(s, InkSetGetPlaneCount, InkSetGetPlaneCode); }

struct Expected {
  int32_t id, bits, black;
  Codes inks, masks, ranks, outputs, variants, planes;
  int32_t kind;
};

TEST_F(RukInkSet, RowsOfEachRule) {
  const Expected cases[] = {
      // Four inks: the fourth (black) ranks first.
      {1, 2, 0, {1, 2, 3, 0}, {3, 3, 3, 3}, {1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0},
       {1, 2, 3, 0}, kInkSetKindTable},
      // Fewer than four inks rank in list order.
      {2, 1, 0, {1, 2, 3}, {1, 1, 1}, {0, 1, 2}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
       kInkSetKindTable},
      // The black code replaces code 0 in the outputs only; companions 4 and 5
      // follow inks 1 and 2 in the plane list.
      {3, 1, 12, {1, 2, 3, 0, 4, 5}, {1, 1, 1, 1, 1, 1}, {1, 2, 3, 0, 4, 5},
       {1, 2, 3, 12, 4, 5}, {1, 2, 3, 0, 4, 5}, {1, 4, 2, 5, 3, 0}, kInkSetKindTable},
      // A split set: level row, output row and variant row of (11, 34).
      {11, 34, 0, {1, 2, 3, 0}, {5, 5, 3, 3}, {1, 2, 3, 0}, {1, 2, 3, 0, 4, 5},
       {1, 2, 3, 0, 257, 258}, {1, 2, 3, 0}, kInkSetKindTable},
      {44, 34, 12, {1, 2, 3, 0, 8, 7}, {5, 5, 3, 3, 3, 3}, {1, 2, 3, 0, 4, 5},
       {1, 2, 3, 12, 4, 5, 8, 7}, {1, 2, 3, 0, 257, 258, 8, 7}, {1, 8, 2, 7, 3, 0},
       kInkSetKindTable},
      // Ink 18 of set 26 has no band plane.
      {26, 2, 0, {1, 2, 3, 0, 18}, {3, 3, 3, 3, 3}, {1, 2, 3, 0, 4}, {1, 2, 3, 0, 18},
       {1, 2, 3, 0, 18}, {1, 2, 3, 0}, kInkSetKindTable},
      // Direct sets: plain ranks, the plane list is the ink list.
      {1016, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       Codes(16, 1), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, kInkSetKindDirect},
      {1008, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8}, Codes(8, 3), {0, 1, 2, 3, 4, 5, 6, 7},
       {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8},
       kInkSetKindDirect},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << e.id << ", " << e.bits << ", " << e.black << ")");
    RUK_INK_SET* s = BuildInkSet(e.id, e.bits, e.black, pool_);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(InkCodes(s), e.inks);
    EXPECT_EQ(Collect(s, InkSetGetCount, InkSetGetValue), e.masks);
    EXPECT_EQ(Collect(s, InkSetGetCount, InkSetGetRank), e.ranks);
    EXPECT_EQ(Collect(s, InkSetGetOutputCount, InkSetGetOutputCode), e.outputs);
    EXPECT_EQ(Collect(s, InkSetGetVariantCount, InkSetGetVariantCode), e.variants);
    EXPECT_EQ(PlaneCodes(s), e.planes);
    EXPECT_EQ(InkSetGetKind(s), e.kind);
    // Entries beyond the counts keep their neutral values.
    const int32_t n = InkSetGetCount(s);
    if (n < kRukInkMax) {
      EXPECT_EQ(s->levelMask[n], 0);
      EXPECT_EQ(s->inkRank[n], -1);
    }
    if (s->outputCount < kRukInkMax) {
      EXPECT_EQ(s->outputCodes[s->outputCount], -1);
    }
    if (s->variantCount < kRukInkMax) {
      EXPECT_EQ(s->variantCodes[s->variantCount], -1);
    }
    EXPECT_EQ(InkSetFree(s, pool_), 0u);
  }
}

TEST_F(RukInkSet, Refusals) {
  struct Case {
    int32_t id, bits, black;
  };
  const Case refused[] = {
      {11, 2, 0},     // an output row serves flagged bits only
      {11, 66, 0},    // no level row for these flags
      {1, 34, 0},     // flags without a level row
      {21, 1, 0},     // ids 21 to 23 and 32 have no row
      {23, 2, 0},  {32, 2, 0}, {58, 1, 0}, {-1, 1, 0},
      {1008, 34, 0},  // direct sets have no split form
      {1016, 1, 12},  // nor a black code
  };
  for (const Case& c : refused) {
    EXPECT_EQ(BuildInkSet(c.id, c.bits, c.black, pool_), nullptr) << c.id << ", " << c.bits;
  }
  EXPECT_EQ(BuildInkSet(1, 1, 0, nullptr), nullptr);
  EXPECT_EQ(InkSetFree(nullptr, pool_), 3301u);
}

// Every table set lists each ink once and gives each ink of its ink list a
// band plane, except the three sets whose extra inks have none.
TEST_F(RukInkSet, PlaneListsHoldTheInksOfTheSet) {
  int built = 0;
  for (int32_t id = 0; id < 64; ++id) {
    RUK_INK_SET* s = BuildInkSet(id, 1, 0, pool_);
    if (s == nullptr) s = BuildInkSet(id, 34, 0, pool_);
    if (s == nullptr) continue;
    ++built;
    Codes inks = InkCodes(s), planes = PlaneCodes(s);
    std::sort(inks.begin(), inks.end());
    std::sort(planes.begin(), planes.end());
    EXPECT_EQ(std::adjacent_find(inks.begin(), inks.end()), inks.end()) << id;
    EXPECT_TRUE(std::includes(inks.begin(), inks.end(), planes.begin(), planes.end())) << id;
    const bool short_planes = id == 25 || id == 26 || id == 28;
    EXPECT_EQ(planes.size() < inks.size(), short_planes) << id;
    EXPECT_EQ(InkSetGetCode(s, 0), id == 0 ? 0 : 1) << "codes 1, 2 and 3 open every set";
    InkSetFree(s, pool_);
  }
  EXPECT_EQ(built, 54);
}

TEST_F(RukInkSet, Accessors) {
  RUK_INK_SET* s = BuildInkSet(11, 34, 0, pool_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(InkSetFindCode(s, 0), 3);
  EXPECT_EQ(InkSetFindCode(s, 258), 1) << "a variant finds its base ink";
  EXPECT_EQ(InkSetFindCode(s, 4), -1);
  EXPECT_EQ(InkSetFindRank(s, 0), 3);
  EXPECT_EQ(InkSetFindRank(s, 4), -1);
  EXPECT_EQ(InkSetGetVariantBit(s, 257), 1);
  EXPECT_EQ(InkSetGetVariantBit(s, 1), 0);
  EXPECT_EQ(InkSetGetVariantBit(s, 259), -1) << "not in the variant list";
  EXPECT_EQ(InkSetGetVariantBase(s, 5), 1);
  EXPECT_EQ(InkSetGetVariantBase(s, 6), -1);
  EXPECT_EQ(InkSetFindVariant(s, 258), 5);
  EXPECT_EQ(InkSetFindVariant(s, 4), -1);
  for (int32_t i : {-1, 4}) {
    EXPECT_EQ(InkSetGetCode(s, i), -1);
    EXPECT_EQ(InkSetGetValue(s, i), 0);
    EXPECT_EQ(InkSetGetRank(s, i), -1);
    EXPECT_EQ(InkSetGetPlaneCode(s, i), -1);
  }
  EXPECT_EQ(InkSetGetOutputCode(s, 6), -1);
  EXPECT_EQ(InkSetGetVariantCode(s, -1), -1);

  RUK_INK_SET* planes = BuildInkSet(3, 1, 0, pool_);
  EXPECT_EQ(InkSetFindPlaneCode(planes, 4), 1);
  EXPECT_EQ(InkSetFindPlaneCode(planes, 0x105), 3) << "by the low byte";
  EXPECT_EQ(InkSetFindPlaneCode(planes, 9), -1);

  const RUK_INK_SET* none = nullptr;
  EXPECT_EQ(InkSetGetCount(none), 0);
  EXPECT_EQ(InkSetGetCode(none, 0), -1);
  EXPECT_EQ(InkSetFindCode(none, 1), -1);
  EXPECT_EQ(InkSetGetValue(none, 0), 0);
  EXPECT_EQ(InkSetGetRank(none, 0), -1);
  EXPECT_EQ(InkSetFindRank(none, 0), -1);
  EXPECT_EQ(InkSetGetPlaneCount(none), 0);
  EXPECT_EQ(InkSetGetPlaneCode(none, 0), -1);
  EXPECT_EQ(InkSetFindPlaneCode(none, 1), -1);
  EXPECT_EQ(InkSetGetOutputCount(none), 0);
  EXPECT_EQ(InkSetGetOutputCode(none, 0), -1);
  EXPECT_EQ(InkSetGetVariantCount(none), 0);
  EXPECT_EQ(InkSetGetVariantCode(none, 0), -1);
  EXPECT_EQ(InkSetGetVariantBit(none, 1), -1);
  EXPECT_EQ(InkSetGetVariantBase(none, 0), -1);
  EXPECT_EQ(InkSetFindVariant(none, 1), -1);
  EXPECT_EQ(InkSetGetKind(none), 0);
}

}  // namespace
}  // namespace vorn::testing
