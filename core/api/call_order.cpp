/*
 * Decides whether an operation id may run in the current state of a job and which state follows.
 * Each state has a rule function that maps an id to the next state or to kRefused, and Dispatch
 * picks the function by state_. CheckCallOrder asks without changing anything; CommitCallOrder
 * asks again and stores the answer, so a caller can check, do the work and move the state once the
 * work has succeeded.
 */
#include "core/api/call_order.h"

#include "vorn_result.h"

namespace vorn::core {

namespace {

// Shares the int32_t return of the rule functions with the State values, so it has to stay outside
// their range, which starts at 0.
constexpr int32_t kRefused = -1;

// Ids that every state but Idle accepts without a transition: value reads
// and print-mode queries.
bool IsQuery(int32_t id) {
  return id == kOpGetValue || id == kOpEnumPmIndex || id == kOpEnumPmInfoID || id == kOpGetPmInfoValue;
}

using S = CCallOrder::State;

int32_t IdleRules(int32_t id) { return id == kOpCreate ? S::kCreated : kRefused; }

int32_t CreatedRules(int32_t id) {
  if (id == kOpStartJob) return S::kInJob;
  if (IsQuery(id) || id == kOpSetValue) return S::kCreated;
  return kRefused;
}

int32_t InJobRules(int32_t id) {
  switch (id) {
    case kOpEndJob: return S::kCreated;
    case kOpStartPage: return S::kInPage;
    case kOpStartRepeatMode: return S::kInRepeat;
    default: break;
  }
  if (IsQuery(id) || id == kOpSetValue) return S::kInJob;
  return kRefused;
}

// kOpSetValue is refused while a page is open, unlike in the states between pages.
int32_t InPageRules(int32_t id) {
  if (id == kOpEndPage) return S::kInJob;
  if (IsQuery(id) || id == kOpBand || id == kOpGetIDFData1) return S::kInPage;
  return kRefused;
}

int32_t InRepeatRules(int32_t id) {
  if (id == kOpStartPage) return S::kInRepeatPage;
  if (IsQuery(id) || id == kOpSetValue) return S::kInRepeat;
  return kRefused;
}

int32_t InRepeatPageRules(int32_t id) {
  if (id == kOpEndPage) return S::kRepeatPageDone;
  if (IsQuery(id) || id == kOpBand) return S::kInRepeatPage;
  return kRefused;
}

// Repeat mode can be left from here but not from kInRepeat, so at least one page has to be ended
// before kOpEndRepeatMode is accepted.
int32_t RepeatPageDoneRules(int32_t id) {
  if (id == kOpDoRepeat) return S::kInRepeat;
  if (id == kOpEndRepeatMode) return S::kInJob;
  if (IsQuery(id) || id == kOpSetValue) return S::kRepeatPageDone;
  return kRefused;
}

}  // namespace

int32_t CCallOrder::Dispatch(int32_t id) const {
  switch (state_) {
    case kIdle: return IdleRules(id);
    case kCreated: return CreatedRules(id);
    case kInJob: return InJobRules(id);
    case kInPage: return InPageRules(id);
    case kInRepeat: return InRepeatRules(id);
    case kInRepeatPage: return InRepeatPageRules(id);
    case kRepeatPageDone: return RepeatPageDoneRules(id);
    default: return kRefused;
  }
}

uint32_t CCallOrder::CheckCallOrder(int32_t id) const {
  return Dispatch(id) == kRefused ? VORN_ERR_CALL_ORDER : VORN_OK;
}

uint32_t CCallOrder::CommitCallOrder(int32_t id) {
  const int32_t next = Dispatch(id);
  if (next == kRefused) return VORN_ERR_CALL_ORDER;
  state_ = next;
  return VORN_OK;
}

}  // namespace vorn::core
