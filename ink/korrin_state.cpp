/*
 * Decides which calls are allowed at which point of a job. Each state overrides the calls it
 * accepts and inherits refusal for the others; a transition swaps the state pointer in Korrin.
 * Jobs contain pages, or a repeat mode that contains pages of its own. The methods only check and
 * move; they do no ink calculation.
 */
#include "ink/korrin_state.h"

#include "ink/korrin.h"

namespace korrin {

namespace {

// Switching inside a state's own method is fine, since states are shared constants that hold no
// data of the instance and are not destroyed by the switch.
int32_t MoveTo(Korrin& k, const KorrinState& next) {
  k.set_state(&next);
  return 0;
}

}  // namespace

// By default a call is refused; values may be set and read in every state.
int32_t KorrinState::StartJob(Korrin&) const { return kCallRefused; }
int32_t KorrinState::EndJob(Korrin&) const { return kCallRefused; }
int32_t KorrinState::StartPage(Korrin&) const { return kCallRefused; }
int32_t KorrinState::EndPage(Korrin&) const { return kCallRefused; }
int32_t KorrinState::SetValue(Korrin&) const { return 0; }
int32_t KorrinState::GetValue(Korrin&) const { return 0; }
int32_t KorrinState::AddDotCount(Korrin&) const { return kCallRefused; }
int32_t KorrinState::StartRepeatMode(Korrin&) const { return kCallRefused; }
int32_t KorrinState::EndRepeatMode(Korrin&) const { return kCallRefused; }

// The shared objects are made on first use (thread-safe statics) and live as
// long as the module.
const KorrinState& KorrinState_Init::Instance() {
  static const KorrinState_Init s;
  return s;
}
const KorrinState& KorrinState_Job::Instance() {
  static const KorrinState_Job s;
  return s;
}
const KorrinState& KorrinState_Page::Instance() {
  static const KorrinState_Page s;
  return s;
}
const KorrinState& KorrinState_RepMode::Instance() {
  static const KorrinState_RepMode s;
  return s;
}
const KorrinState& KorrinState_RepPage::Instance() {
  static const KorrinState_RepPage s;
  return s;
}

int32_t KorrinState_Init::StartJob(Korrin& k) const { return MoveTo(k, KorrinState_Job::Instance()); }

// A job ends only from here, so an open page or repeat mode has to be closed first.
int32_t KorrinState_Job::EndJob(Korrin& k) const { return MoveTo(k, KorrinState_Init::Instance()); }
int32_t KorrinState_Job::StartPage(Korrin& k) const { return MoveTo(k, KorrinState_Page::Instance()); }
int32_t KorrinState_Job::StartRepeatMode(Korrin& k) const { return MoveTo(k, KorrinState_RepMode::Instance()); }

int32_t KorrinState_Page::EndPage(Korrin& k) const { return MoveTo(k, KorrinState_Job::Instance()); }
// Dots are accepted without a change of state, so a page can take any number of counts.
int32_t KorrinState_Page::AddDotCount(Korrin&) const { return 0; }

// Pages in repeat mode need their own state so that EndPage returns to repeat mode and not to the
// plain job.
int32_t KorrinState_RepMode::StartPage(Korrin& k) const { return MoveTo(k, KorrinState_RepPage::Instance()); }
int32_t KorrinState_RepMode::EndRepeatMode(Korrin& k) const { return MoveTo(k, KorrinState_Job::Instance()); }

int32_t KorrinState_RepPage::EndPage(Korrin& k) const { return MoveTo(k, KorrinState_RepMode::Instance()); }
int32_t KorrinState_RepPage::AddDotCount(Korrin&) const { return 0; }

}  // namespace korrin
