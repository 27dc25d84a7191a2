// The page set-up of the logic engine. Before the first pass of a page, and
// again whenever the pass sequence restarts, the region part takes its own
// copy of the weave mode with its role pointers and nozzle count, the pass
// record's arrays and, in cyclic modes, private feed tables; then the
// patterns are aligned to the page end (tx_regions.h), the windows computed
// and, where the bottom region takes its nozzles from lists, the pass list
// and the switching list built (tx_pass_lists.h). TX_ReleasePageTables
// frees what the set-up allocated.
#ifndef VORN_WEAVE_ENGINE_TX_PAGE_SETUP_H
#define VORN_WEAVE_ENGINE_TX_PAGE_SETUP_H

#include <cstdint>

#include "weave/engine/tx_regions.h"
#include "weave/engine/tx_resource.h"

namespace vorn::tx {

struct TX_LOGIC;

// ---- The region part's copy of the mode, its arrays and their release --------------------

// Clears the region state, copies the mode and its pattern records (with
// their windows, which the page set-up rewrites) into the page's own copy,
// sums every pattern's cycle_feed, sets nozzle_num, the role pointers and
// the number of extra (code-5) patterns. 0 or 3003.
int32_t TX_LoadRegionMode(TX_LOGIC_REGIONS* lr, const TX_WEAVE_MODE& mode);
// The code-5 list, the four per-nozzle arrays and the per-chip counts. 0 or 3003.
int32_t TX_AllocPassArrays(TX_LOGIC_REGIONS* lr);
// Cyclic modes: the zeroed feed-excess array (middle period) and private
// copies of the feeds of every pattern the cyclic alignment rewrites
// (kRewrittenFeedCodes). 0 or 3003.
int32_t TX_CopyCyclicFeeds(TX_LOGIC_REGIONS* lr);

// Frees the page's tables and clears their pointers; NULL is ignored.
void TX_ReleasePageTables(TX_LOGIC_REGIONS* lr);

// ---- The regions of the page: alignment, windows, bottom counts and lists -------------------

// Sets the regions up for the page end: the pass arrays, the alignment, the
// windows; with allocation also the layer split record, the bottom count of
// windowed and folding modes, the recount without a bottom region, or the
// pass list (and switching list) with the shortening of the bottom and the
// layer split's clear flags. 3003 for an allocation, 3021 for a pass list
// without extra passes, or the code of the alignment or the nozzle table.
int32_t TX_LogicPrepareRegions(TX_LOGIC* logic, int32_t page_end, bool allocate);

}  // namespace vorn::tx

#endif
