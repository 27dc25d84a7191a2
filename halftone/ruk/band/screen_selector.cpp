/*
 * Keeps a page's screen-switching lines and answers which screen and phase apply to a line and
 * ink. A selector comes from the pool empty, and its screen set must be attached before a switch
 * record, because the record's count is judged against that set. Creating and updating positions
 * share the same count and order checks. Both lookups go through LineSet, so a line's screen and
 * phase come from the same set index.
 */
#include "halftone/ruk/band/screen_selector.h"

#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// The count against the selector's sets: 8301 recorded on refusal.
bool CountAllowed(const SCREEN_SELECTOR* selector, int32_t count) {
  if (selector->screenSet == nullptr) return false;
  const int32_t sets = selector->screenSet->sets;
  // A single set takes any non-negative count, since LineSet then ignores the positions. With 3
  // sets, 0 to 2 positions pass and 3 are refused.
  if (count < 0 || (sets != 1 && count > sets - 1)) {
    SetErrorCode(kSwitchErrCount);
    return false;
  }
  return true;
}

// Copies the record's positions into out, each once it has passed the
// order check: false with 8302 recorded at the first refused one.
bool CopyOrdered(int32_t* out, const HT_SWITCH* record) {
  for (int32_t k = 0; k < record->num; ++k) {
    const int32_t p = record->Data[k];
    // The comparison is with the entry just written to out. Equal neighbours pass: 100, 100 leaves
    // set 1 without a line.
    if (p < (k == 0 ? 0 : out[k - 1])) {
      SetErrorCode(kSwitchErrOrder);
      return false;
    }
    out[k] = p;
  }
  return true;
}

// The set index of the line in a screen set; -1 beyond its sets.
int32_t LineSet(const SCREEN_SELECTOR* selector, int32_t line) {
  if (selector == nullptr || selector->screenSet == nullptr) return -1;
  const SCREEN_SET* s = selector->screenSet;
  if (s->sets == 1) return 0;
  const int32_t k = GetScreenSetIndex(selector->positions, line);
  return k < s->sets && k < kScreenSetsMax ? k : -1;
}

}  // namespace

SCREEN_SELECTOR* CreateScreenSelector(RUK_MEM_POOL* pool) {
  return static_cast<SCREEN_SELECTOR*>(PoolAlloc(pool, sizeof(SCREEN_SELECTOR)));
}

int32_t SetSelectorScreenSet(SCREEN_SELECTOR* selector, const SCREEN_SET* screenSet) {
  if (selector == nullptr) return 1;
  selector->screenSet = screenSet;
  return 0;
}

int32_t CreateSwitchingPositions(SCREEN_SELECTOR* selector, const HT_SWITCH* record,
                                 RUK_MEM_POOL* pool) {
  if (selector == nullptr) return 0;
  if (record == nullptr) {
    selector->positions = nullptr;
    return 1;
  }
  if (!CountAllowed(selector, record->num)) return 0;
  const size_t bytes =
      sizeof(SWITCH_POSITIONS) + sizeof(int32_t) * static_cast<size_t>(record->num);
  auto* s = static_cast<SWITCH_POSITIONS*>(PoolAlloc(pool, bytes));
  if (s == nullptr) return 0;
  s->count = record->num;
  s->positions = reinterpret_cast<int32_t*>(s + 1);
  // The positions are attached only after the whole record has passed, so a refused record leaves
  // the selector's earlier ones in force.
  if (!CopyOrdered(s->positions, record)) return 0;
  selector->positions = s;
  return 1;
}

int32_t UpdateSwitchingPositions(SCREEN_SELECTOR* selector, const HT_SWITCH* record) {
  if (selector == nullptr) return 0;
  SWITCH_POSITIONS* s = selector->positions;
  if (s == nullptr || record == nullptr) return s == nullptr && record == nullptr ? 1 : 0;
  if (record->num != s->count) {
    SetErrorCode(kSwitchErrUpdate);
    return 0;
  }
  // The screen set may have been exchanged since the positions were made, so the count is judged
  // again.
  if (!CountAllowed(selector, record->num)) return 0;
  return CopyOrdered(s->positions, record) ? 1 : 0;
}

int32_t GetScreenSetIndex(const SWITCH_POSITIONS* positions, int32_t line) {
  if (positions == nullptr) return 0;
  int32_t k = 0;
  while (k < positions->count && positions->positions[k] <= line) ++k;
  return k;
}

const SCREEN* GetLineScreen(const SCREEN_SELECTOR* selector, int32_t line, int32_t ink) {
  const int32_t k = LineSet(selector, line);
  return k < 0 ? nullptr : GetSetScreen(selector->screenSet->tables[k], ink);
}

const SCREEN_PHASE* GetLinePhase(const SCREEN_SELECTOR* selector, int32_t line, int32_t ink) {
  const int32_t k = LineSet(selector, line);
  return k < 0 ? nullptr : GetPhaseEntry(selector->screenSet->phases[k], ink);
}

}  // namespace vorn::ht
