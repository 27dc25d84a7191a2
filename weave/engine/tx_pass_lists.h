// Pass lists of the switching and bottom regions, the layer split of the
// bottom region and the pattern windows.
//
// Modes whose bottom region takes its nozzles from lists get, at page
// set-up, a switching list (one entry per switching pass) and a pass list
// (one slot per bottom pass). Both are built from a work list of the passes
// of the code-5 patterns: slot k x n + s belongs to pass k of code-5
// pattern s, and the row search (TX_FindSwitchSource) consumes its rows as
// bottom and switching passes take them over. The region operations then
// read the lists pass by pass.
//
// Nothing here allocates except the list builders' callers; no operation
// writes a slot or an entry at or beyond its list's count.
#ifndef VORN_WEAVE_ENGINE_TX_PASS_LISTS_H
#define VORN_WEAVE_ENGINE_TX_PASS_LISTS_H

#include <cstdint>

#include "weave/engine/tx_regions.h"

namespace vorn::tx {

// ---- Work list and row search ------------------------------------------------------

// Fills lr->region.p_work_list (extra_passes rows of n slots) from the n
// code-5 patterns named by `code5` (pattern indices), starting at pass b of
// each.
void TX_FillExtraSlots(TX_LOGIC_REGIONS* lr, const int32_t* code5, int32_t n, int32_t b);

// The work slot that starts at raster line `line` (group key 0: any group),
// walking the rows by the positions of X (the first code-5 pattern) from its
// pass b, shifted by `offset`. The slot found is consumed up to line `limit`:
// when its rows end before that, it is emptied and the search goes on at
// the line after it in the same group, until a slot takes the rest or none
// starts there. Returns the index of the first slot found and its row in
// *row, or -1 (and *row unchanged) when no slot starts at `line`.
int32_t TX_FindSwitchSource(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& X, int32_t n, int32_t b, int64_t line,
                            int64_t limit, uint8_t group, int64_t offset, int32_t* row);

// ---- Keys of the lists -----------------------------------------------------------------

// Group keys of the pass list and of the switching list from the middle
// patterns of chip 0 and chip 1; n is the block's cycle_passes.
void TX_FillPassSlotKeys(TX_LOGIC_REGIONS* lr, int32_t n);
void TX_FillSwitchKeys(TX_LOGIC_REGIONS* lr, int32_t n);

// ---- Layer split and overlaps ------------------------------------------------------------

// first_part, second_part and first_kind of lr->region.p_layer_split (which
// must exist) for a cycle of q passes.
void TX_SetLayerParts(TX_LOGIC_REGIONS* lr, int32_t q);
// Lowers the first nozzles of pass-list slots where the lower transition
// leaves lines unprinted.
void TX_LimitOverlaps(TX_LOGIC_REGIONS* lr);
// The first slot of a pass of Z in group g with a sub other than s, on the
// line phase of `line` and not empty, starts no later than that line.
void TX_LimitSlotStart(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& Z, int64_t line, uint8_t g, uint8_t s);

// ---- Windows ---------------------------------------------------------------------------------

// Pass numbering of every pattern window, then the lines each window bounds.
// Both work on the page's own copies of the windows.
void TX_ResetWindows(TX_LOGIC_REGIONS* lr);
int32_t TX_ComputeWindows(TX_LOGIC_REGIONS* lr, int32_t page_end, int32_t ext);

// ---- List builders of the page set-up -------------------------------------------------------

// Each fills the work list from pass `b` of the code-5 patterns and then
// the lists from it. The pass list is walked from the bottom pattern's
// first position + ext; with a switching pattern its passes take their rows
// first.
void TX_LogicBuildPassList(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& bottom, const TX_WEAVE_PATTERN* switching,
                           const int32_t* code5, int32_t n, int32_t b, int32_t ext, int32_t cycle_passes);
void TX_LogicBuildRepeatList(TX_LOGIC_REGIONS* lr, const int32_t* code5, int32_t n, int32_t b, int32_t ext,
                             int32_t cycle_passes);
void TX_LogicBuildSwitchList(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& switching, const int32_t* code5, int32_t n,
                             int32_t middle_passes, int32_t cycle_passes);

}  // namespace vorn::tx

#endif
