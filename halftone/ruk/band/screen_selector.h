// The screen selector: which set of the job's screens and phases a page
// line uses. The switching positions of a page (non-decreasing lines) split
// it into bands of lines: lines before the first position use set 0, lines
// from position k - 1 on set k.
#ifndef VORN_HALFTONE_RUK_BAND_SCREEN_SELECTOR_H
#define VORN_HALFTONE_RUK_BAND_SCREEN_SELECTOR_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/tables/screens.h"
#include "htif.h"

namespace vorn::ht {

// Codes recorded for a refused switch record.
inline constexpr uint32_t kSwitchErrCount = 8301;   // more positions than the sets allow
inline constexpr uint32_t kSwitchErrOrder = 8302;   // a negative or decreasing position
inline constexpr uint32_t kSwitchErrUpdate = 8303;  // another count on update

struct SWITCH_POSITIONS {
  int32_t count;
  int32_t* positions;  // count lines
};

struct SCREEN_SELECTOR {
  const SCREEN_SET* screenSet;
  SWITCH_POSITIONS* positions;  // NULL: none
};

// A selector without a screen set or positions; NULL for an exhausted pool.
SCREEN_SELECTOR* CreateScreenSelector(RUK_MEM_POOL* pool);
// 0, or 1 for a NULL selector.
int32_t SetSelectorScreenSet(SCREEN_SELECTOR* selector, const SCREEN_SET* screenSet);
// The page's positions from the switch record: 1 on success (a NULL record
// leaves the selector without positions), 0 on failure. With S screen sets
// the count must lie in 0 .. S - 1 unless S is 1 (8301), the first position
// must not be negative and none below the one before (8302).
int32_t CreateSwitchingPositions(SCREEN_SELECTOR* selector, const HT_SWITCH* record,
                                 RUK_MEM_POOL* pool);
// The stored positions overwritten from the record, each as it passes the
// checks of CreateSwitchingPositions (a failure leaves the earlier ones
// written); the count must be the stored one (8303). A selector without
// positions takes only a NULL record, one with positions refuses it. 1 on
// success, 0 on failure.
int32_t UpdateSwitchingPositions(SCREEN_SELECTOR* selector, const HT_SWITCH* record);
// The number of leading positions <= line (0 for NULL or no positions).
int32_t GetScreenSetIndex(const SWITCH_POSITIONS* positions, int32_t line);
// The screen (phase entry) of ink-list index ink in the set of the line; a
// screen set of one set always gives set 0. NULL for a NULL selector or
// screen set, a set index beyond the sets, or an ink outside 0..15.
const SCREEN* GetLineScreen(const SCREEN_SELECTOR* selector, int32_t line, int32_t ink);
const SCREEN_PHASE* GetLinePhase(const SCREEN_SELECTOR* selector, int32_t line, int32_t ink);

}  // namespace vorn::ht

#endif
