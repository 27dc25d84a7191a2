/*
 * Prepares the region state of one page: it copies the weave mode, allocates the page's tables and
 * settles how many passes each region gets. TX_LoadRegionMode has to come first, because the later
 * functions read the array sizes, role pointers and extra-pattern count it derives.
 * TX_LogicPrepareRegions then runs the alignment, the windows and, depending on the mode flags, a
 * bottom count or the list builders, with later steps reading the counts that earlier ones left in
 * the shared TX_REGION_STATE. A failure returns at once and leaves what was allocated in that
 * state, where TX_ReleasePageTables collects it.
 */
#include "weave/engine/tx_page_setup.h"

#include <algorithm>
#include <cstdint>

#include "weave/engine/tx_logic.h"
#include "weave/engine/tx_pass_lists.h"
#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_region_walk.h"
#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

using region_walk::Narrow;
using region_walk::Sum;
using region_walk::Wrap;

using region_walk::Op;

// ---- The region part's copy of the mode, its arrays and their release --------------------

int32_t TX_LoadRegionMode(TX_LOGIC_REGIONS* lr, const TX_WEAVE_MODE& mode) {
  TX_REGION_STATE& rs = lr->region;
  const TX_SERVICE& s = *lr->service;
  // The old tables go first, since clearing the state drops the pointers to them. The mode passed
  // in must not be the region's own copy, which is wiped before the argument is read.
  TX_ReleasePageTables(lr);
  rs = TX_REGION_STATE{};
  rs.mode = mode;
  // Pointer and count stay empty until the private array exists, so a failed allocation leaves no
  // pointer to the caller's patterns for the release to free.
  rs.mode.p_pattern = nullptr;
  rs.mode.pattern_num = 0;
  if (mode.pattern_num > 0) {
    rs.mode.p_pattern = TxAllocArray<TX_WEAVE_PATTERN>(s, mode.pattern_num);
    if (rs.mode.p_pattern == nullptr) return kLogicErrAlloc;
    rs.mode.pattern_num = mode.pattern_num;
  }
  const bool windows = std::any_of(mode.p_pattern, mode.p_pattern + rs.mode.pattern_num,
                                   [](const TX_WEAVE_PATTERN& p) { return p.p_window != nullptr; });
  if (windows) {
    rs.p_windows = TxAllocArray<TX_PATTERN_WINDOW>(s, rs.mode.pattern_num);
    if (rs.p_windows == nullptr) {
      rs.mode.pattern_num = 0;
      return kLogicErrAlloc;
    }
  }
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
    // A shallow copy: the feed, range and group arrays are still those of the mode passed in, so
    // code that rewrites feeds needs the private tables of TX_CopyCyclicFeeds.
    p = mode.p_pattern[i];
    if (p.p_window != nullptr) {
      // The resource's window stays as parsed; the page works on its own.
      rs.p_windows[i] = *p.p_window;
      p.p_window = &rs.p_windows[i];
    }
    p.cycle_feed = Narrow(Sum(p.p_feed, p.period));
    // The largest range end sizes the per-nozzle arrays: ends of 180, 192 and 176 give 192, which
    // fits nozzles 0 to 191.
    for (int32_t j = 0; j < p.period; ++j) rs.nozzle_num = std::max(rs.nozzle_num, p.p_nozzle_range[j].end);
    for (int k = 0; k < kRoleCount; ++k) {
      // The role points into the page's own pattern array. If two patterns carry the same role
      // code, the later one wins.
      if (kRoleCodes[k] == p.code) rs.p_role[k] = &p;
    }
    if (Op(p) == kOpExtra) ++rs.code5_count;
  }
  return kLogicOk;
}

// The pointers are overwritten without a release, so the state must have been loaded or released
// since the last call. A count of 0 skips its allocation.
int32_t TX_AllocPassArrays(TX_LOGIC_REGIONS* lr) {
  TX_REGION_STATE& rs = lr->region;
  TX_PASS_RECORD& pr = lr->pass;
  const TX_SERVICE& s = *lr->service;
  if (rs.code5_count > 0) {
    rs.p_code5_list = TxAllocArray<int32_t>(s, rs.code5_count);
    if (rs.p_code5_list == nullptr) return kLogicErrAlloc;
  }
  const int32_t n = rs.nozzle_num;
  if (n > 0) {
    pr.p_nozzle_index = TxAllocArray<int32_t>(s, n);
    pr.p_nozzle_chip = TxAllocArray<uint16_t>(s, n);
    pr.p_nozzle_mask = TxAllocArray<uint16_t>(s, n);
    pr.p_nozzle_kind = TxAllocArray<uint8_t>(s, n);
    if (pr.p_nozzle_index == nullptr || pr.p_nozzle_chip == nullptr || pr.p_nozzle_mask == nullptr ||
        pr.p_nozzle_kind == nullptr) {
      return kLogicErrAlloc;
    }
  }
  if (lr->chips.chip_count > 0) {
    pr.p_chip_count = TxAllocArray<uint16_t>(s, lr->chips.chip_count);
    if (pr.p_chip_count == nullptr) return kLogicErrAlloc;
  }
  return kLogicOk;
}

namespace {

// Patterns whose feeds the cyclic alignment rewrites.
bool FeedsRewritten(const TX_WEAVE_PATTERN& p) { return kRewrittenFeedCodes.Has(p.code); }

}  // namespace

// Both allocations are guarded by their pointers, so a repeated call neither allocates again nor
// copies feeds that have been rewritten since. Without a middle pattern there is no period to size
// the excess array, and the result is kLogicErrOffset.
int32_t TX_CopyCyclicFeeds(TX_LOGIC_REGIONS* lr) {
  TX_REGION_STATE& rs = lr->region;
  const TX_SERVICE& s = *lr->service;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  if (M == nullptr) return kLogicErrOffset;
  if (rs.p_feed_excess == nullptr) {
    rs.p_feed_excess = TxAllocArray<int16_t>(s, M->period);
    if (rs.p_feed_excess == nullptr) return kLogicErrAlloc;
    rs.excess_num = M->period;
  }
  if (rs.p_feed_tables != nullptr) return kLogicOk;
  int64_t total = 0;
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    if (FeedsRewritten(rs.mode.p_pattern[i])) total += rs.mode.p_pattern[i].period;
  }
  if (total == 0) return kLogicOk;
  // One block holds all the copies. With rewritten patterns of period 4 and 6 it has 10 entries,
  // and the second pattern's feeds begin at entry 4.
  rs.p_feed_tables = TxAllocArray<int16_t>(s, total);
  if (rs.p_feed_tables == nullptr) return kLogicErrAlloc;
  int16_t* next = rs.p_feed_tables;
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
    if (!FeedsRewritten(p)) continue;
    std::copy(p.p_feed, p.p_feed + p.period, next);
    p.p_feed = next;
    next += p.period;
  }
  return kLogicOk;
}

void TX_ReleasePageTables(TX_LOGIC_REGIONS* lr) {
  if (lr == nullptr || lr->service == nullptr) return;
  const TX_SERVICE& s = *lr->service;
  TX_REGION_STATE& rs = lr->region;
  TX_PASS_RECORD& pr = lr->pass;
  TxRelease(s, rs.p_switch_list);
  TxRelease(s, rs.p_pass_list);
  TxRelease(s, rs.p_work_list);
  TxRelease(s, rs.p_work_list2);
  TxRelease(s, rs.p_code5_list);
  TxRelease(s, rs.mode.p_pattern);
  TxRelease(s, rs.p_windows);
  rs.mode.pattern_num = 0;
  if (rs.p_layer_split != nullptr) TxRelease(s, rs.p_layer_split->p_clear);
  TxRelease(s, rs.p_layer_split);
  TxRelease(s, rs.p_feed_excess);
  rs.excess_num = 0;
  TxRelease(s, rs.p_feed_tables);
  TxRelease(s, pr.p_nozzle_index);
  TxRelease(s, pr.p_nozzle_chip);
  TxRelease(s, pr.p_nozzle_mask);
  TxRelease(s, pr.p_nozzle_kind);
  TxRelease(s, pr.p_nozzle_enable);
  TxRelease(s, pr.p_chip_count);
  // The roles point into the pattern array freed above and would dangle.
  for (auto& role : rs.p_role) role = nullptr;
}


// ---- The regions of the page: alignment, windows, bottom counts and lists -------------------

namespace {

// Without a bottom region the last transition or middle count is cut back
// to the passes whose first row still lies before the page end.
void RecountWithoutBottom(TX_REGION_STATE& rs, int32_t page_end, int32_t ext, int32_t k0) {
  // The lower transition is cut if it has passes, else the middle. For the transition the
  // take-over ranges are tested as well; for the middle the direction pattern's ranges replace its
  // own where that role exists.
  const int64_t pitch = rs.mode.nozzle_pitch;
  TX_WEAVE_PATTERN* Z = nullptr;
  const TX_WEAVE_PATTERN* rows = nullptr;  // the pattern whose ranges give the first row
  int32_t* count = nullptr;
  if (rs.lower_passes != 0) {
    Z = TX_RolePattern(rs, kOpLower);
    count = &rs.lower_passes;
  } else if (rs.middle_passes != 0) {
    Z = TX_RolePattern(rs, kOpMiddle);
    count = &rs.middle_passes;
    rows = TX_RolePattern(rs, kOpDirection);
  }
  if (Z == nullptr) return;
  const TX_WEAVE_PATTERN* other = Z->code == kOpLower ? TX_RolePattern(rs, kOpTakeOver) : nullptr;
  if (rows == nullptr) rows = Z;
  if (ext != 0) {
    *count = Narrow(region_walk::CountUpTo(*Z, int64_t{Z->first_position} + ext,
                                           region_walk::StartIndex(Z->feed_start, Z->period), Z->last_position));
  }
  const auto at_or_after_end = [&](const TX_WEAVE_PATTERN& R, int32_t r) {
    const int64_t y = TX_PatternPosition(*Z, r);
    const int32_t fi = TX_PatternFeedIndex(R, r);
    return (int64_t{R.p_nozzle_range[fi].first} + k0) * pitch + y >= page_end;
  };
  // r is a pass index that goes down until a pass starts before the page end. From a count of 10,
  // with passes 10, 9 and 8 past the end, it stops at 7 and the count becomes 8. Index 0 ends the
  // loop, so the result is at least 1.
  int32_t r = *count;
  while (r > 0 && at_or_after_end(*rows, r) && (other == nullptr || at_or_after_end(*other, r))) --r;
  *count = r + 1;
}

// Windowed modes: the passes of the bottom's first layer (from its first
// position + r0) whose position and first row lie before the page end.
void CountWindowBottom(TX_REGION_STATE& rs, int32_t page_end, int32_t r0) {
  const TX_WEAVE_PATTERN* W = TX_RolePattern(rs, kOpBottomFirstLayer);
  if (W == nullptr) return;
  const int64_t pitch = rs.mode.nozzle_pitch;
  int32_t count = 0;
  for (region_walk::PassCursor c(*W, int64_t{W->first_position} + r0);
       c.y < page_end && int64_t{c.Range().first} * pitch + c.y < page_end; c.Next()) {
    ++count;
  }
  rs.bottom_passes = count;
}

// Folding modes: the middle pattern's passes from pass middle_passes on
// whose position and first row lie before the page end, less the middle and
// switching passes.
void CountFoldedBottom(TX_REGION_STATE& rs, int32_t page_end, int32_t r0, int32_t k0) {
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  if (M == nullptr) return;
  const TX_WEAVE_PATTERN* rows = TX_RolePattern(rs, kOpDirection);
  if (rows == nullptr) rows = M;
  const int64_t pitch = rs.mode.nozzle_pitch;
  region_walk::PassCursor c(*M, region_walk::PositionOf(*M, rs.middle_passes) + r0, rs.middle_passes);
  for (; c.y < page_end; c.Next()) {
    const int32_t fi = TX_PatternFeedIndex(*rows, Narrow(c.m));
    if ((int64_t{rows->p_nozzle_range[fi].first} + k0) * pitch + c.y >= page_end) break;
  }
  // c.m is the index of the first pass that no longer fits. With 20 middle and 4 switching passes
  // and a stop at 30, 6 bottom passes remain; a stop before 24 gives 0.
  rs.bottom_passes = Narrow(std::max<int64_t>(0, c.m - rs.switch_passes - rs.middle_passes));
}

// The pass list (and with a switching pattern the switching list) from the
// work list of the extra patterns, which is freed again afterwards.
int32_t BuildBottomLists(TX_LOGIC* logic, int32_t ext) {
  TX_LOGIC_REGIONS& lr = logic->lr;
  TX_REGION_STATE& rs = lr.region;
  const TX_SERVICE& s = *logic->service;
  rs.p_pass_list = TxAllocArray<TX_PASS_SLOT>(s, rs.bottom_passes);
  if (rs.p_pass_list == nullptr) return kLogicErrAlloc;
  if (rs.extra_passes <= 0) return kLogicErrNoExtra;
  const int32_t n = rs.code5_listed;
  rs.p_work_list = TxAllocArray<TX_PASS_SLOT>(s, int64_t{rs.extra_passes} * n);
  if (rs.p_work_list == nullptr) return kLogicErrAlloc;
  const int32_t Q = logic->block->cycle_passes;
  const TX_WEAVE_PATTERN* Z = TX_RolePattern(rs, kOpBottom);
  const TX_WEAVE_PATTERN* K = TX_RolePattern(rs, kOpSwitching);
  const int32_t* code5 = rs.p_code5_list;
  if (Z != nullptr) {
    if (K != nullptr) {
      if (rs.switch_passes > 0) {
        rs.p_switch_list = TxAllocArray<TX_SWITCH_ENTRY>(s, rs.switch_passes);
        if (rs.p_switch_list == nullptr) return kLogicErrAlloc;
      }
      // The switching list comes first: the pass list builder reloads the work list, takes out the
      // rows of the finished switching entries and may continue their keys.
      TX_LogicBuildSwitchList(&lr, *K, code5, n, rs.middle_passes, Q);
      TX_LogicBuildPassList(&lr, *Z, K, code5, n, rs.middle_passes, ext, Q);
    } else if (TX_RolePattern(rs, kOpLower) != nullptr) {
      TX_LogicBuildPassList(&lr, *Z, nullptr, code5, n, rs.lower_passes, ext, Q);
      TX_LimitOverlaps(&lr);
    } else if (rs.p_layer_split != nullptr) {
      TX_LogicBuildRepeatList(&lr, code5, n, rs.middle_passes, ext, Q);
    } else {
      TX_LogicBuildPassList(&lr, *Z, nullptr, code5, n, rs.middle_passes, ext, Q);
    }
  }
  TxRelease(s, rs.p_work_list);
  TxRelease(s, rs.p_work_list2);
  TxRelease(s, rs.p_code5_list);
  return kLogicOk;
}

// The bottom region ends with the last slot that prints a row before the
// page end (walked with the bottom pattern's feeds from its first position
// + r0); empty slots are skipped.
void ShortenBottom(TX_REGION_STATE& rs, int32_t page_end, int32_t r0, int32_t k0) {
  const TX_WEAVE_PATTERN* Z = TX_RolePattern(rs, kOpBottom);
  if (Z == nullptr || rs.p_pass_list == nullptr) return;
  const int64_t pitch = rs.mode.nozzle_pitch;
  int64_t last = -1;
  for (region_walk::PassCursor c(*Z, int64_t{Z->first_position} + r0);
       c.y <= Z->last_position && c.m < rs.bottom_passes; c.Next()) {
    const TX_PASS_SLOT& slot = rs.p_pass_list[c.m];
    if (slot.first_nozzle < slot.end_nozzle && (int64_t{slot.first_nozzle} + k0) * pitch + c.y < page_end) {
      last = c.m;
    }
  }
  // last is an index, so slot 7 as the last printing one gives 8 passes. One pass is kept even if
  // no slot prints.
  rs.bottom_passes = Narrow(last + 1 > 0 ? last + 1 : 1);
}

// The clear flags of the layer split: each slot of a group counts on the
// counter of its group and line phase (1, 2, ..., repeat_count, then 0
// again) and is cleared while that counter stays below repeat_count - 1.
int32_t SetLayerFlags(TX_LOGIC* logic) {
  TX_REGION_STATE& rs = logic->lr.region;
  TX_LAYER_SPLIT& split = *rs.p_layer_split;
  const TX_SERVICE& s = *logic->service;
  const TX_WEAVE_PATTERN* Z = TX_RolePattern(rs, kOpBottom);
  const int32_t pitch = rs.mode.nozzle_pitch;
  const int32_t B = rs.bottom_passes;
  if (B < 1 || rs.p_pass_list == nullptr || Z == nullptr || pitch < 1) return kLogicOk;
  split.p_clear = TxAllocArray<uint8_t>(s, B);
  if (split.p_clear == nullptr) return kLogicErrAlloc;
  int32_t slots[256] = {};
  for (int32_t m = 0; m < B; ++m) {
    if (rs.p_pass_list[m].group > 0) ++slots[rs.p_pass_list[m].group - 1];
  }
  // Groups count up to the first number without a slot: with groups 1, 2 and 4 in the list G is 2,
  // and slots of group 4 are skipped below.
  int32_t G = 0;
  while (G < 256 && slots[G] > 0) ++G;
  if (G == 0) return kLogicOk;
  auto* counter = TxAllocArray<int32_t>(s, int64_t{G} * pitch);
  if (counter == nullptr) return kLogicErrAlloc;
  const int32_t repeat = split.repeat_count;
  // The walk can start at 0 instead of the first position, because what matters is which passes
  // share a line phase, and a common shift does not change that.
  region_walk::PassCursor c(*Z, 0);
  for (int32_t m = 0; m < B; ++m, c.Next()) {
    const int32_t g = rs.p_pass_list[m].group;
    if (g < 1 || g > G) continue;
    int32_t& n = counter[int64_t{g - 1} * pitch + Wrap(c.y, pitch)];
    if (++n > repeat) n = 0;
    // With a repeat count of 3 the counter runs 1, 2, 3, 0, 1, 2 and the flags are 1, 0, 0, 1, 1,
    // 0.
    split.p_clear[m] = n < repeat - 1 ? 1 : 0;
  }
  s.free(counter);
  return kLogicOk;
}

}  // namespace

// With allocate false the counts, the alignment and the windows are worked out again on the tables
// already held, and the function returns before the bottom is recounted or any list is built.
int32_t TX_LogicPrepareRegions(TX_LOGIC* logic, int32_t page_end, bool allocate) {
  TX_LOGIC_REGIONS& lr = logic->lr;
  TX_REGION_STATE& rs = lr.region;
  const TX_SERVICE& s = *logic->service;
  const TX_LOGIC_BLOCK& b = *logic->block;
  rs.top_passes = rs.upper_passes = rs.middle_passes = rs.lower_passes = rs.switch_passes = rs.bottom_passes = 0;
  rs.extra_passes = 0;
  lr.pass.kind2_pass = lr.pass.kind3_pass = -1;
  rs.bottom_print_limit = page_end;
  rs.page_end = page_end;
  if (allocate) {
    if (TX_AllocPassArrays(&lr) != kLogicOk) return kLogicErrAlloc;
    if (TX_LogicHasNozzleMap(logic) && rs.nozzle_num > 0) {
      lr.pass.p_nozzle_enable = TxAllocArray<uint8_t>(s, rs.nozzle_num);
      if (lr.pass.p_nozzle_enable == nullptr) return kLogicErrAlloc;
    }
    if (logic->nozzle_table != nullptr) {
      if (int32_t rc = TX_NozzleTableBuildMaps(logic->nozzle_table, rs.nozzle_num); rc != 0) return rc;
    }
  }
  const TX_INK_ORDER& io = logic->ink_order;
  const int32_t ext = std::min<int32_t>(io.offset[io.top_head], 0);
  if ((rs.mode.mode_flags & 0x40) == 0) {
    if (int32_t rc = TX_AlignPatterns(&lr, page_end, ext, allocate); rc != kLogicOk) return rc;
  } else {
    if (int32_t rc = TX_AlignPatternsCyclic(&lr, page_end, ext, allocate); rc != kLogicOk) return rc;
  }
  // The windows follow the alignment because they use its pass counts. The reset sets where a
  // window's passes start, the computation its first and end line.
  if ((rs.mode.mode_flags & 0x200) != 0) {
    TX_ResetWindows(&lr);
    if (int32_t rc = TX_ComputeWindows(&lr, page_end, ext); rc != kLogicOk) return rc;
  }
  if (!allocate) return kLogicOk;
  const bool inks = io.page_ink_count > 0;
  const int32_t r0 = inks ? io.offset[io.head_of[io.min_start_ink]] : 0;
  const int32_t k0 = inks ? io.row_start[io.min_start_ink] : 0;

  // The record has to exist before the lists are built, since its presence selects the repeat list
  // there.
  if (b.layer_split_present != 0) {
    rs.p_layer_split = TxAllocArray<TX_LAYER_SPLIT>(s, 1);
    if (rs.p_layer_split == nullptr) return kLogicErrAlloc;
    rs.p_layer_split->repeat_count = b.layer_split_repeat;
    TX_SetLayerParts(&lr, b.cycle_passes);
  }

  const uint32_t flags = rs.mode.mode_flags;
  // Windowed and folding modes count their bottom passes along a pattern, so they return without
  // building lists.
  if ((flags & 0x200) != 0 && rs.bottom_passes != 0) {
    CountWindowBottom(rs, page_end, r0);
    return kLogicOk;
  }
  if ((flags & 0x100) != 0 && rs.bottom_passes != 0) {
    CountFoldedBottom(rs, page_end, r0, k0);
    return kLogicOk;
  }
  if (rs.bottom_passes == 0) {
    RecountWithoutBottom(rs, page_end, ext, k0);
    return kLogicOk;
  }
  if (int32_t rc = BuildBottomLists(logic, ext); rc != kLogicOk) return rc;
  // The bottom is shortened first, so that the clear flags are sized and counted for the passes
  // that remain.
  ShortenBottom(rs, page_end, r0, k0);
  if (rs.p_layer_split != nullptr) return SetLayerFlags(logic);
  return kLogicOk;
}

}  // namespace vorn::tx
