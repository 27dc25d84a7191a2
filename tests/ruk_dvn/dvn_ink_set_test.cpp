// Ink sets of the second generation: the rough output order of every
// ink-set id against the ink and output tables, and the sets and accessors
// the job's parts read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "tests/ruk_dvn/dvn_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

// One expected result: the ink-set id passed in and the codes that must come back, in that order.
// The length of the list counts too, since the whole vector is compared.
struct OrderRow {
  int32_t id;
  std::vector<int32_t> codes;
};

// The output codes of each id: its ink list, or its row of the output
// table (11, 44, 55, served with bits 0x22); the direct ids list 1..n.
const OrderRow kOrders[] = {
    {0, {0}},
    {1, {1, 2, 3, 0}},
    {2, {1, 2, 3}},
    {3, {1, 2, 3, 0, 4, 5}},
    {4, {1, 2, 3, 0, 4, 5, 6}},
    {5, {1, 2, 3, 0}},
    {6, {1, 2, 3, 0, 4, 5, 7}},
    {7, {1, 2, 3, 0, 8, 9, 10}},
    {8, {1, 2, 3, 0, 8, 9}},
    {9, {1, 2, 3, 0, 4, 5, 7, 11}},
    {10, {1, 2, 3, 12, 8, 9, 10, 13}},
    {11, {1, 2, 3, 0, 4, 5}},
    {12, {1, 2, 3, 0, 8, 14, 10}},
    {13, {1, 2, 3, 0, 8, 14}},
    {14, {1, 2, 3, 12, 8, 14, 10, 13}},
    {15, {1, 2, 3, 0, 4, 5, 14, 15}},
    {16, {1, 2, 3, 0, 4, 5, 7, 11, 14, 15}},
    {17, {1, 2, 3, 0, 15, 14, 10}},
    {18, {1, 2, 3, 12, 13}},
    {19, {1, 2, 3, 12, 15, 14, 10, 13}},
    {20, {1, 2, 3, 0, 4, 5, 14, 15, 16}},
    {24, {1, 2, 3, 0, 17}},
    {25, {1, 2, 3, 0, 4, 5, 17}},
    {26, {1, 2, 3, 0, 18}},
    {27, {1, 2, 3, 0, 8, 14, 9, 10}},
    {28, {1, 2, 3, 12, 4, 5, 13}},
    {29, {1, 2, 3, 0, 4, 5, 14, 7}},
    {30, {1, 2, 3, 0, 4, 5, 14, 7, 19}},
    {31, {1, 2, 3, 0, 4, 5, 14, 7, 16, 19}},
    {33, {1, 2, 3, 0, 15, 14, 10, 16}},
    {34, {1, 2, 3, 0, 16}},
    {35, {1, 2, 3, 0, 16, 10}},
    {36, {1, 2, 3, 0, 16, 20, 10}},
    {37, {1, 2, 3, 12, 4, 5, 7, 13}},
    {38, {1, 2, 3, 12, 4, 5, 7, 11, 14, 15, 9, 13}},
    {39, {1, 2, 3, 0, 4, 5, 7, 16}},
    {40, {1, 2, 3, 12, 4, 5, 7, 11, 13}},
    {41, {1, 2, 3, 12, 4, 5, 14, 15, 9, 13}},
    {42, {1, 2, 3, 12, 4, 5, 7, 21, 11, 13}},
    {43, {1, 2, 3, 0, 8, 7}},
    {44, {1, 2, 3, 0, 4, 5, 8, 7}},
    {45, {1, 2, 3, 0, 8, 14, 9, 7}},
    {46, {1, 2, 3, 0, 14, 15}},
    {47, {1, 2, 3, 0, 8, 15, 16}},
    {48, {1, 2, 3, 0, 4, 5, 7, 14, 8, 16}},
    {49, {1, 2, 3, 0, 4, 5, 22}},
    {50, {1, 2, 3, 0, 4, 5, 7, 11, 14, 15, 9, 23}},
    {51, {1, 2, 3, 12, 4, 5, 7, 11, 9, 13, 23}},
    {52, {1, 2, 3, 12, 21, 13}},
    {53, {1, 2, 3, 0, 24, 25}},
    {54, {1, 2, 3, 12, 7, 13}},
    {55, {1, 2, 3, 12, 4, 5, 7, 13}},
    {56, {1, 2, 3, 0, 4, 5, 7, 8, 16, 10}},
    {57, {1, 2, 3, 0, 14, 16}},
    {1008, {1, 2, 3, 4, 5, 6, 7, 8}},
    {1016, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
};

// Runs each row of the table through the entry point, then the refused calls. A refusal answers 0
// codes, so a caller tells it from success by the count alone.
TEST(DvnColourOrder, RoughOrderOfEveryIdFromATemporaryPool) {
  // Pins the number of rows, so that an id dropped from the table fails here instead of going
  // untested. Ids 21, 22, 23 and 32 have no row.
  ASSERT_EQ(std::size(kOrders), 56u);
  CountingHost host;
  for (const OrderRow& row : kOrders) {
    SCOPED_TRACE(row.id);
    uint8_t codes[kDvnInkMax];
    // 0xEE (238) is a marker that no expected list contains, the highest code there being 25.
    // Whatever still holds it after the call was not written.
    std::fill(std::begin(codes), std::end(codes), 0xEE);
    const int32_t n = RUK_DVN_GetOutputColorOrderRough(row.id, codes, host.callbacks());
    EXPECT_EQ(std::vector<int32_t>(codes, codes + std::max(n, 0)), row.codes);
    // Element n is the first one past the answer, for example codes[4] for id 1. kDvnInkMax must
    // therefore exceed the longest list, the 16 codes of id 1016.
    EXPECT_EQ(codes[n], 0xEE) << "nothing written past the codes";
    EXPECT_EQ(host.live(), 0) << "the temporary pool is released";
  }
  uint8_t codes[kDvnInkMax];
  // Four refusals follow: an id without a set, no output array, no callbacks, and a host whose
  // first allocation fails. The last must also leave the host balanced.
  EXPECT_EQ(RUK_DVN_GetOutputColorOrderRough(21, codes, host.callbacks()), 0);
  EXPECT_EQ(RUK_DVN_GetOutputColorOrderRough(1, nullptr, host.callbacks()), 0);
  EXPECT_EQ(RUK_DVN_GetOutputColorOrderRough(1, codes, nullptr), 0);
  host.FailAllocation(1);
  EXPECT_EQ(RUK_DVN_GetOutputColorOrderRough(1, codes, host.callbacks()), 0);
  ExpectBalanced(host);
}

class DvnInkSetTest : public RukPoolTest {
 protected:
  // code0 takes the place of output code 0: set 1 lists 1, 2, 3, 0 by default and 1, 2, 3, 9 with
  // code0 = 9.
  RUK_DVN_INK_SET* Create(int32_t id, int32_t bits, int32_t code0 = 0) {
    return InkSetCreate(id, bits, code0, pool_);
  }
};

// This helper and the two below walk a list up to its own count accessor. Inks, channels and
// outputs are counted separately and their lengths may differ within one set.
std::vector<int32_t> Orders(const RUK_DVN_INK_SET* s) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < InkSetGetCount(s); ++i) v.push_back(InkSetGetOrder(s, i));
  return v;
}

std::vector<int32_t> Channels(const RUK_DVN_INK_SET* s) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < InkSetGetChannelCount(s); ++i) v.push_back(InkSetGetChannel(s, i));
  return v;
}

std::vector<int32_t> Outputs(const RUK_DVN_INK_SET* s) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < InkSetGetOutputCount(s); ++i) v.push_back(InkSetGetOutputCode(s, i));
  return v;
}

TEST_F(DvnInkSetTest, TableSetsWithOrderOutputsAndChannels) {
  const RUK_DVN_INK_SET* s = Create(1, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(InkSetGetKind(s), ht::kInkSetKindTable);
  EXPECT_EQ(Orders(s), (std::vector<int32_t>{1, 2, 3, 0}));
  // The inverse of InkSetGetOrder: code 0 stands last in 1, 2, 3, 0, hence position 3.
  EXPECT_EQ(InkSetFindOrder(s, 0), 3);
  EXPECT_EQ(InkSetGetOrder(s, 4), -1) << "i = N";
  EXPECT_EQ(InkSetGetOrder(s, -1), -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(InkSetGetValue(s, i), 1);
  EXPECT_EQ(Outputs(s), (std::vector<int32_t>{1, 2, 3, 0}));
  EXPECT_EQ(Channels(s), (std::vector<int32_t>{1, 2, 3, 0}));
  EXPECT_EQ(Outputs(Create(1, 1, 9)), (std::vector<int32_t>{1, 2, 3, 9}));

  // With split bits an ink can own two channels. The second is listed after all the first ones as
  // 256 + code, so 257 and 258 belong to inks 1 and 2, while the outputs give them codes of their
  // own, 4 and 5.
  const RUK_DVN_INK_SET* split = Create(11, 0x22);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ((std::vector<int32_t>{InkSetGetValue(split, 0), InkSetGetValue(split, 1),
                                  InkSetGetValue(split, 2), InkSetGetValue(split, 3)}),
            (std::vector<int32_t>{5, 5, 3, 3}));
  EXPECT_EQ(Outputs(split), (std::vector<int32_t>{1, 2, 3, 0, 4, 5}));
  EXPECT_EQ(Channels(split), (std::vector<int32_t>{1, 2, 3, 0, 257, 258}));
  // The flag is the part above the low byte: 258 = 0x102 gives 1 and 2 gives 0. A channel the set
  // lacks gives -1, which keeps it apart from an unflagged one.
  EXPECT_EQ(InkSetGetChannelFlag(split, 258), 1);
  EXPECT_EQ(InkSetGetChannelFlag(split, 2), 0);
  EXPECT_EQ(InkSetGetChannelFlag(split, 259), -1);
  EXPECT_EQ(InkSetChannelInkIndex(split, 5), 1) << "channel 258 is ink 2's second";
  // Searches by channel value and answers the position in the channel list, where 257 follows the
  // four plain channels.
  EXPECT_EQ(InkSetFindChannel(split, 257), 4);

  // Planes are not inks: this set has seven inks on five planes, so anything laid out per plane
  // must use the plane count.
  const RUK_DVN_INK_SET* seven = Create(25, 2);
  EXPECT_EQ(InkSetGetCount(seven), 7);
  EXPECT_EQ(InkSetGetPlaneCount(seven), 5);

  EXPECT_EQ(Create(11, 2), nullptr) << "an output row needs flagged bits";
  EXPECT_EQ(Create(3, 0x22), nullptr) << "no level-mask row";
  EXPECT_EQ(Create(21, 1), nullptr);
}

// A direct set numbers its order from 0, giving 0 to 15 here, whereas the rough output order of
// the same id runs from 1 to 16. It takes neither a replacement for code 0 nor split bits.
TEST_F(DvnInkSetTest, DirectSets) {
  const RUK_DVN_INK_SET* s = Create(1016, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(InkSetGetCount(s), 16);
  EXPECT_EQ(InkSetGetKind(s), ht::kInkSetKindDirect);
  std::vector<int32_t> order(16);
  for (int32_t i = 0; i < 16; ++i) order[i] = i;
  EXPECT_EQ(Orders(s), order);
  EXPECT_EQ(Create(1016, 1, 3), nullptr);
  EXPECT_EQ(Create(1016, 0x22), nullptr);
}

// The refused calls come first and must leave the set intact, because the last call still has to
// free it from its own pool with result 0.
TEST_F(DvnInkSetTest, FreeUsesThisEnginesCodes) {
  RUK_DVN_INK_SET* s = Create(1, 1);
  EXPECT_EQ(ht::dvn::InkSetFree(nullptr, pool_), 320001u);
  ht::RUK_MEM_POOL* otherPool = NewPool(host_);
  EXPECT_EQ(ht::dvn::InkSetFree(s, otherPool), 300002u) << "a block of another pool";
  EXPECT_EQ(ht::dvn::InkSetFree(s, nullptr), 300001u);
  EXPECT_EQ(ht::dvn::InkSetFree(s, pool_), 0u);
  // The second pool was made by this test, so it is destroyed here.
  ht::PoolDestroy(otherPool);
}

}  // namespace
}  // namespace vorn::testing
