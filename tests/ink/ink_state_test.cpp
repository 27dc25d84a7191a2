// The call-order table: every call in every state, its answer and the state
// it leaves the instance in.
#include <gtest/gtest.h>

#include "ink/korrin.h"
#include "ink/korrin_state.h"

namespace {

using namespace korrin;

using Check = int32_t (KorrinState::*)(Korrin&) const;

// The first five values double as column indexes into Row::next and as the loop range, so their
// order must match the table's columns. kRefused comes last, outside that range.
enum S { kInit, kJob, kPage, kRepMode, kRepPage, kRefused };

// kRefused would also land in the default branch and yield RepPage, so callers must test for it
// first.
const KorrinState& StateOf(S s) {
  switch (s) {
    case kInit: return KorrinState_Init::Instance();
    case kJob: return KorrinState_Job::Instance();
    case kPage: return KorrinState_Page::Instance();
    case kRepMode: return KorrinState_RepMode::Instance();
    default: return KorrinState_RepPage::Instance();
  }
}


TEST(KorrinStateTable, EveryCallInEveryState) {
  // Rows: calls; columns: Init, Job, Page, RepMode, RepPage. An entry is the
  // state after an allowed call, or kRefused.
  struct Row {
    const char* call;
    Check check;
    S next[5];
  } rows[] = {
      {"StartJob", &KorrinState::StartJob, {kJob, kRefused, kRefused, kRefused, kRefused}},
      {"EndJob", &KorrinState::EndJob, {kRefused, kInit, kRefused, kRefused, kRefused}},
      {"StartPage", &KorrinState::StartPage, {kRefused, kPage, kRefused, kRepPage, kRefused}},
      {"EndPage", &KorrinState::EndPage, {kRefused, kRefused, kJob, kRefused, kRepMode}},
      {"SetValue", &KorrinState::SetValue, {kInit, kJob, kPage, kRepMode, kRepPage}},
      {"GetValue", &KorrinState::GetValue, {kInit, kJob, kPage, kRepMode, kRepPage}},
      {"AddDotCount", &KorrinState::AddDotCount, {kRefused, kRefused, kPage, kRefused, kRepPage}},
      {"StartRepeatMode", &KorrinState::StartRepeatMode, {kRefused, kRepMode, kRefused, kRefused, kRefused}},
      {"EndRepeatMode", &KorrinState::EndRepeatMode, {kRefused, kRefused, kRefused, kJob, kRefused}},
  };
  for (const Row& r : rows) {
    for (int from = kInit; from <= kRepPage; ++from) {
      SCOPED_TRACE(std::string(r.call) + " in state " + std::to_string(from));
      // A fresh instance for each of the 45 cells keeps one call's transition from leaking into
      // the next. set_state puts it straight into the starting state, without the calls that
      // normally lead there.
      Korrin k;
      k.set_state(&StateOf(static_cast<S>(from)));
      // The inner parentheses are required, because a call binds tighter than the .* operator.
      const int32_t rc = (k.state().*r.check)(k);
      if (r.next[from] == kRefused) {
        EXPECT_EQ(rc, 4);
        // Each state is a shared object, so comparing addresses is enough to tell states apart. A
        // refused call must leave the state as it was.
        EXPECT_EQ(&k.state(), &StateOf(static_cast<S>(from)));
      } else {
        EXPECT_EQ(rc, 0);
        // EndPage shows why the target depends on the start: from Page it leads to Job, from
        // RepPage back to RepMode.
        EXPECT_EQ(&k.state(), &StateOf(r.next[from]));
      }
    }
  }
}

TEST(KorrinStateTable, InstancesShareStateObjectsWithoutDisturbingEachOther) {
  Korrin a, b;
  EXPECT_EQ(&a.state(), &KorrinState_Init::Instance());
  EXPECT_EQ(a.state().StartJob(a), 0);
  EXPECT_EQ(a.state().StartPage(a), 0);
  EXPECT_EQ(b.state().StartJob(b), 0);
  EXPECT_EQ(&a.state(), &KorrinState_Page::Instance());
  EXPECT_EQ(&b.state(), &KorrinState_Job::Instance());
  // The same call gives 4 for b in Job and 0 for a in Page, so the current state belongs to the
  // instance and not to the shared objects.
  EXPECT_EQ(b.state().AddDotCount(b), 4);
  EXPECT_EQ(a.state().AddDotCount(a), 0);
}

}  // namespace
