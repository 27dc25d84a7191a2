// The call-order machine against every state and every operation id.
#include "core/api/call_order.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "vorn_result.h"

namespace {

using vorn::core::CCallOrder;
using S = CCallOrder::State;

// Transition table worked out from the job and page order: for each state,
// the ids it accepts and the state each leads to. Every other id of 0..31
// (and a few outside) is refused.
const std::map<int, std::map<int, int>> kTable = {
    {S::kIdle, {{0, S::kCreated}}},
    {S::kCreated,
     {{2, S::kInJob}, {12, S::kCreated}, {13, S::kCreated}, {14, S::kCreated}, {15, S::kCreated}, {16, S::kCreated}}},
    {S::kInJob,
     {{4, S::kCreated}, {5, S::kInPage}, {8, S::kInRepeat}, {12, S::kInJob}, {13, S::kInJob}, {14, S::kInJob},
      {15, S::kInJob}, {16, S::kInJob}}},
    {S::kInPage,
     {{6, S::kInJob}, {11, S::kInPage}, {12, S::kInPage}, {14, S::kInPage}, {15, S::kInPage}, {16, S::kInPage},
      {20, S::kInPage}}},
    {S::kInRepeat,
     {{5, S::kInRepeatPage}, {12, S::kInRepeat}, {13, S::kInRepeat}, {14, S::kInRepeat}, {15, S::kInRepeat},
      {16, S::kInRepeat}}},
    {S::kInRepeatPage,
     {{6, S::kRepeatPageDone}, {11, S::kInRepeatPage}, {12, S::kInRepeatPage}, {14, S::kInRepeatPage},
      {15, S::kInRepeatPage}, {16, S::kInRepeatPage}}},
    {S::kRepeatPageDone,
     {{9, S::kInRepeat}, {10, S::kInJob}, {12, S::kRepeatPageDone}, {13, S::kRepeatPageDone},
      {14, S::kRepeatPageDone}, {15, S::kRepeatPageDone}, {16, S::kRepeatPageDone}}},
};

// Shortest id sequence from Idle to each state.
const std::map<int, std::vector<int>> kPathTo = {
    {S::kIdle, {}},
    {S::kCreated, {0}},
    {S::kInJob, {0, 2}},
    {S::kInPage, {0, 2, 5}},
    {S::kInRepeat, {0, 2, 8}},
    {S::kInRepeatPage, {0, 2, 8, 5}},
    {S::kRepeatPageDone, {0, 2, 8, 5, 6}},
};

CCallOrder MachineIn(int state) {
  CCallOrder m;
  for (int id : kPathTo.at(state)) EXPECT_EQ(m.CommitCallOrder(id), 0u);
  EXPECT_EQ(m.state(), state);
  return m;
}

TEST(CallOrder, EveryStateAgainstEveryId) {
  std::vector<int> ids;
  for (int id = -1; id <= 32; ++id) ids.push_back(id);
  ids.push_back(0x7FFFFFFF);
  for (const auto& [state, rules] : kTable) {
    for (int id : ids) {
      SCOPED_TRACE(testing::Message() << "state " << state << " id " << id);
      CCallOrder m = MachineIn(state);
      auto it = rules.find(id);
      if (it == rules.end()) {
        EXPECT_EQ(m.CheckCallOrder(id), VORN_ERR_CALL_ORDER);
        EXPECT_EQ(m.CommitCallOrder(id), VORN_ERR_CALL_ORDER);
        EXPECT_EQ(m.state(), state);  // a refusal changes nothing
      } else {
        EXPECT_EQ(m.CheckCallOrder(id), 0u);
        EXPECT_EQ(m.state(), state);  // a check never moves
        EXPECT_EQ(m.CommitCallOrder(id), 0u);
        EXPECT_EQ(m.state(), it->second);
      }
    }
  }
}

TEST(CallOrder, JobsRepeatModeAndTwoJobsInARow) {
  CCallOrder m;
  ASSERT_EQ(m.CommitCallOrder(0), 0u);
  for (int job = 0; job < 2; ++job) {
    for (int id : {2, 5, 11, 11, 6, 8, 5, 6, 9, 5, 6, 10, 4}) {
      ASSERT_EQ(m.CommitCallOrder(id), 0u) << "job " << job << " id " << id;
    }
    EXPECT_EQ(m.state(), S::kCreated);
  }
  // A second page of a repeat needs DoRepeat first; EndJob needs the repeat closed.
  for (int id : {2, 8, 5, 6}) ASSERT_EQ(m.CommitCallOrder(id), 0u);
  EXPECT_EQ(m.CheckCallOrder(5), VORN_ERR_CALL_ORDER);
  EXPECT_EQ(m.CheckCallOrder(4), VORN_ERR_CALL_ORDER);
}

}  // namespace
