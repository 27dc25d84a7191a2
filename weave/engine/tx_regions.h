// Weave regions of the logic engine: where the head stands for every pass of
// a page and which nozzles print which raster lines.
//
// The passes of a page fall into six regions (top, upper transition, middle,
// lower transition, switching, bottom), each driven by the pattern records of
// the weave mode in force. A page is aligned to its end once
// (TX_AlignPatterns or TX_AlignPatternsCyclic, which place the patterns and
// count the regions); then every pass number is resolved into the pass
// record (TX_ResolvePass), which runs the region operations of the pass
// (TX_RunRegionOperations) and, with folding, maps passes outside the middle
// region onto middle passes.
//
// Everything here works on TX_LOGIC_REGIONS, the part of the logic object
// that holds the region state, the chip layout and the pass record, together
// with the few values it borrows from the rest of the logic object. Nothing
// is allocated per pass: the pass record's arrays are sized at page set-up
// (tx_page_setup.h) and only cleared and rewritten.
//
// Positions are raster lines (signed 32-bit, growing down the page); nozzle n
// of a pass at position y prints line y + n x nozzle_pitch. Every write into
// the per-nozzle arrays stays within nozzles 0 to nozzle_num - 1.
#ifndef VORN_WEAVE_ENGINE_TX_REGIONS_H
#define VORN_WEAVE_ENGINE_TX_REGIONS_H

#include <cstdint>

#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_resource.h"
#include "weave/engine/tx_service.h"
#include "weave/engine/tx_tables.h"

namespace vorn::tx {

inline constexpr int32_t kLogicOk = 0;
inline constexpr int32_t kLogicErrAlloc = 3003;      // a page table cannot be allocated
inline constexpr int32_t kLogicErrOffset = 3023;     // a start offset or a pattern span is negative
inline constexpr int32_t kLogicErrPhase = 3024;      // phase table A or B empty or not summing above 0
inline constexpr int32_t kLogicErrCyclic = 3025;     // a feed cycle the cyclic alignment cannot use

inline constexpr uint16_t kNoMask = 0xFFFF;

// ---- Pass record -----------------------------------------------------------------

struct TX_CHIP_KEYS {
  uint16_t group;
  uint16_t sub;
  int16_t first;
  int16_t end;
};

// The pass being resolved. Only kind2_pass and kind3_pass (and the chip keys,
// unless an operation sets them) carry over from pass to pass.
struct TX_PASS_RECORD {
  int32_t position;            // line of nozzle 0
  TX_CHIP_KEYS* p_chip_keys;   // [chip count]
  int16_t first_nozzle;        // nozzle_num when none
  int16_t end_nozzle;          // 0 when none
  int16_t nozzle_shift;        // folding: whole pitches from the final position to the marked one
  int16_t direction;
  int32_t kind2_pass;          // -1: none
  int32_t kind3_pass;
  uint16_t* p_chip_count;      // [chip count]
  int32_t* p_nozzle_index;     // [nozzle_num]
  uint16_t* p_nozzle_chip;     // [nozzle_num]
  uint16_t* p_nozzle_mask;     // [nozzle_num], kNoMask: none
  uint8_t* p_nozzle_kind;      // [nozzle_num], 0: idle
  uint8_t* p_nozzle_enable;    // [nozzle_num], only with a nozzle map
};

// ---- Lists of the switching and bottom regions --------------------------------------

struct TX_PASS_SLOT {
  int16_t first_nozzle;
  int16_t end_nozzle;
  uint8_t group;
  uint8_t sub;
};

struct TX_SWITCH_ENTRY {
  int32_t position;
  int16_t first_nozzle;
  int16_t split_row;
  int16_t work_split_row;
  int16_t end_nozzle;
  uint8_t group;
  uint8_t sub;
  uint16_t mask_no;  // kNoMask: none
};

struct TX_LAYER_SPLIT {
  uint8_t repeat_count;
  int16_t first_part;
  int16_t second_part;
  uint8_t first_kind;
  int32_t slot_first;
  int32_t split_cycle;
  uint8_t* p_clear;  // [bottom_passes]
};

// ---- Region state ----------------------------------------------------------------------

// Role codes that have a pattern pointer, in the order of TX_REGION_STATE::p_role.
inline constexpr int16_t kRoleCodes[] = {
    kOpTop,           kOpMiddle,         kOpBottom,           kOpDirection,         kOpSecondLayer,
    kOpLower,         kOpTakeOver,       kOpUpper,            kOpSwitching,         kOpSwitchReduction,
    kOpTopFirstLayer, kOpTopSecondLayer, kOpBottomFirstLayer, kOpBottomSecondLayer, kCodeChip1Middle};
inline constexpr int kRoleCount = static_cast<int>(sizeof(kRoleCodes) / sizeof(kRoleCodes[0]));

struct TX_REGION_STATE {
  TX_SWITCH_ENTRY* p_switch_list;  // [switch_passes]
  TX_PASS_SLOT* p_pass_list;       // [bottom_passes]
  TX_PASS_SLOT* p_work_list;       // page set-up only
  TX_PASS_SLOT* p_work_list2;
  int32_t top_passes;
  int32_t upper_passes;
  int32_t middle_passes;
  int32_t lower_passes;
  int32_t switch_passes;
  int32_t bottom_passes;
  int32_t extra_passes;
  int32_t upper_first;
  int32_t middle_first;
  int32_t lower_first;
  int32_t switch_first;
  int32_t bottom_first;
  TX_WEAVE_PATTERN* p_role[kRoleCount];  // the last pattern of each role code, or NULL
  TX_WEAVE_MODE mode;                    // p_pattern points at the page's own copy
  TX_PATTERN_WINDOW* p_windows;          // the copy's windows, [mode.pattern_num]
  int16_t* p_feed_tables;                // feeds the cyclic alignment rewrites (one block)
  int16_t* p_feed_excess;                // [excess_num]
  int16_t excess_num;
  int32_t* p_code5_list;                 // pattern indices, [code5_count]
  int16_t code5_count;                   // patterns with operation 5
  int16_t code5_listed;                  // entries filled by the region counts
  int16_t nozzle_num;
  int32_t top_print_limit;
  int32_t bottom_print_limit;
  int32_t page_end;
  TX_LAYER_SPLIT* p_layer_split;
  int16_t direction_period;
  int32_t page_shift;
  int32_t page_phase;
  int16_t window_select;
};

// ---- Chip layout ---------------------------------------------------------------------------

struct TX_CHIP_OVERLAP {
  uint16_t first;  // head nozzles that chip i and chip i + 1 both cover
  uint16_t end;
};

struct TX_LOGIC_CHIPS {
  int16_t chip_count;
  int16_t* p_start_row;          // [chip_count]
  TX_CHIP_OVERLAP* p_overlap;    // [chip_count - 1]
  int16_t** p_overlap_buffer;    // [chip_count - 1]: end - first entries, NULL for no overlap
};

// ---- The region part of the logic object ----------------------------------------------

struct TX_LOGIC_REGIONS {
  const TX_SERVICE* service;
  int16_t cycle_passes;             // Q of the logic block: the folding cycle
  int32_t op_limit;                 // offset of the lowest head (0 once normalised)
  TX_NOZZLE_TABLE* nozzle_table;    // borrowed; window mode records its nozzles there
  int16_t page_ink_count;
  const uint8_t* p_page_ink_order;  // [page_ink_count]
  TX_REGION_STATE region;
  TX_LOGIC_CHIPS chips;
  TX_PASS_RECORD pass;
};

// ---- Pattern arithmetic ------------------------------------------------------------------

// Position of pass r (r >= 0) of a pattern by the cyclic feed rule: whole
// cycles, then the feeds from feed_start (a start outside the cycle counts
// as 0) up to the pass's feed index.
int32_t TX_PatternPosition(const TX_WEAVE_PATTERN& p, int32_t r);
// Feed, group and sub index of pass r (non-negative).
int32_t TX_PatternFeedIndex(const TX_WEAVE_PATTERN& p, int32_t r);
int32_t TX_PatternGroupIndex(const TX_WEAVE_PATTERN& p, int32_t r);
int32_t TX_PatternSubIndex(const TX_WEAVE_PATTERN& p, int32_t r);

// The pattern of a role code (see kRoleCodes), NULL when the mode has none.
TX_WEAVE_PATTERN* TX_RolePattern(const TX_REGION_STATE& region, int16_t code);

// ---- Alignment and region counts -------------------------------------------------------

int32_t TX_AlignPatterns(TX_LOGIC_REGIONS* lr, int32_t page_end, int32_t ext, bool list);
// Copies the feeds first (TX_CopyCyclicFeeds) when that has not been done.
int32_t TX_AlignPatternsCyclic(TX_LOGIC_REGIONS* lr, int32_t page_end, int32_t ext, bool list);
int32_t TX_CountRegionPasses(TX_LOGIC_REGIONS* lr, int32_t ext, bool list, int16_t g, uint16_t h);

// The values the placement works with.
struct TX_PLACEMENT {
  int32_t page_end;
  int64_t a;   // a'
  int64_t sA;
  int64_t vA;
  int64_t xS;
  int64_t cS;
  int64_t vS;
};
void TX_PlacePatterns(TX_LOGIC_REGIONS* lr, const TX_PLACEMENT& v);
void TX_PlacePatternsSwitching(TX_LOGIC_REGIONS* lr, const TX_PLACEMENT& v);
// Middle-cycle index after the feed that carries the running feed sum past f.
int16_t TX_PhaseAfterFeed(const TX_LOGIC_REGIONS* lr, int32_t f);

// ---- Passes --------------------------------------------------------------------------------

int32_t TX_TotalPasses(const TX_REGION_STATE& region);
// Resolves pass p into lr->pass; false when the pass lies beyond the regions,
// a role pattern it needs is missing, or (folding) the reference position is
// not a whole number of pitches away.
bool TX_ResolvePass(TX_LOGIC_REGIONS* lr, int32_t p);
bool TX_RunRegionOperations(TX_LOGIC_REGIONS* lr, int32_t q, int32_t limit);
// Direction parity of a pass number (direction_period 0 counts as 1).
int32_t TX_DirectionParity(int32_t n, int16_t direction_period);

// ---- Region operations -----------------------------------------------------------------
//
// Each marks nozzles of lr->pass for pattern p and chip t. Ranges are always
// clipped to the nozzles 0 to nozzle_num - 1.

void TX_MarkOwnRange(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int32_t r, int t);
void TX_ResolveShared(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int32_t r, int t);
void TX_MarkPassSlot(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t);
void TX_MarkSwitchEntry(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t);
void TX_ClearLaterLines(TX_LOGIC_REGIONS* lr, int v, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkSharedLines(TX_LOGIC_REGIONS* lr, int v, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkSharedLinesLimited(TX_LOGIC_REGIONS* lr, int v, int32_t limit, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkSharedSlots(TX_LOGIC_REGIONS* lr, int v, const TX_WEAVE_PATTERN& p, int t);
void TX_TakeOverLines(TX_LOGIC_REGIONS* lr, int k, int32_t limit, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkLayerLines(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkLayerLinesUpper(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkLayerLinesAt(TX_LOGIC_REGIONS* lr, int k, int32_t r, bool pass_list, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkSplitLayer(TX_LOGIC_REGIONS* lr, int k, int32_t r, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkSwitchLayer(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkLayerAligned(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkOffsetLayer(TX_LOGIC_REGIONS* lr, int k, int32_t r, const TX_WEAVE_PATTERN& p, int t);
void TX_MarkWindowLayer(TX_LOGIC_REGIONS* lr, int k, int32_t pass, const TX_WEAVE_PATTERN& p, int t);

void TX_CopyChipKeys(TX_LOGIC_REGIONS* lr);
void TX_FillChipCounts(TX_LOGIC_REGIONS* lr);
void TX_SetChipCount(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t);
void TX_SetOverlapMasks(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t);
void TX_SetOverlapMasksShared(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t);

}  // namespace vorn::tx

#endif
