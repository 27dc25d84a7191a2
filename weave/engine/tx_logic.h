// The logic engine object: for the current page, which weave mode is in
// force, which inks the page uses and how far apart their nozzle rows sit on
// the head, which pass the head is on and where it prints, and which nozzle
// rows of each chip print in that pass for each page ink.
//
// The region part (TX_LOGIC_REGIONS, tx_regions.h) resolves pass numbers
// into the pass record; this object owns it together with the page ink list,
// the ink order, the chip layout, the pass descriptor and the four table
// objects it takes over from the parsed resource.
//
// Nothing is allocated per pass: creation, page start and page set-up
// allocate, the pass stepping and the descriptor only rewrite.
#ifndef VORN_WEAVE_ENGINE_TX_LOGIC_H
#define VORN_WEAVE_ENGINE_TX_LOGIC_H

#include <cstdint>

#include "weave/engine/tx_regions.h"
#include "weave/engine/tx_resource.h"
#include "weave/engine/tx_service.h"
#include "weave/engine/tx_tables.h"

namespace vorn::tx {

inline constexpr int32_t kLogicErrCreate = 3001;       // the object or its page ink list
inline constexpr int32_t kLogicErrModeCopy = 3002;     // the private pattern copy
inline constexpr int32_t kLogicErrChipKeys = 3004;
inline constexpr int32_t kLogicErrChipLayout = 3005;
inline constexpr int32_t kLogicErrNextPass = 3012;
inline constexpr int32_t kLogicErrRestart = 3013;
inline constexpr int32_t kLogicErrStart = 3015;
inline constexpr int32_t kLogicErrBeginPass = 3016;
inline constexpr int32_t kLogicErrTailRegion = 3017;
inline constexpr int32_t kLogicErrTailPattern = 3018;
inline constexpr int32_t kLogicErrNoMode = 3019;
inline constexpr int32_t kLogicErrInkCode = 3020;
inline constexpr int32_t kLogicErrNoExtra = 3021;
inline constexpr int32_t kLogicErrTailAbove = 3022;
inline constexpr int32_t kLogicErrSwitchOnly = 3026;
inline constexpr int32_t kLogicErrLastLine = 3027;
inline constexpr int32_t kLogicErrEndFeedNegative = 3028;
inline constexpr int32_t kLogicErrEndFeed = 3029;
inline constexpr int32_t kLogicErrRestartAt = 3032;
inline constexpr int32_t kLogicErrLayerTable = 3034;
inline constexpr int32_t kLogicErrHeadStart = 3035;
inline constexpr int32_t kLogicErrFirstLine = 3036;
inline constexpr int32_t kLogicErrNoPrintingChip = 3037;
inline constexpr int32_t kLogicErrHeadSelect = 3038;
inline constexpr int32_t kLogicErrCheckKind = 3040;
inline constexpr int32_t kLogicErrTooManyInks = 3041;  // more than kLogicMaxInks page inks

inline constexpr int kLogicMaxInks = 32;

struct TX_INK_ORDER {
  int16_t head_count;
  int16_t group_rank[kLogicMaxInks];
  int16_t offset[kLogicMaxInks];  // raster lines, the largest 0
  int16_t top_head;               // smallest offset
  int16_t low_head;               // largest offset
  int16_t min_neg_base;
  int16_t page_ink_count;
  int16_t head_of[kLogicMaxInks];
  int16_t row_start[kLogicMaxInks];  // nozzle rows, head mode only
  int16_t max_start_ink;
  int16_t min_start_ink;
};

struct TX_PAGE_INKS {
  int16_t count;
  uint8_t* codes;          // [count]
  int16_t* reverse_order;  // [count]: ink_count - 1 - index in ink_list, 0 when absent
};

struct TX_PASS_INFO {
  int16_t chip;
  int16_t nozzle_count;
  int16_t prev_first;
  int16_t prev_end;
  int16_t next_first;
  int16_t next_end;
  int16_t nozzle_pitch;
  uint16_t group;
  uint16_t sub;
  int16_t* p_prev_overlap;
  int16_t* p_next_overlap;
  int16_t direction;
  int32_t position;  // line of row 0 of the chip for this ink
  int16_t first_row;
  int16_t end_row;
  int32_t* p_nozzle_index;
  uint16_t* p_nozzle_chip;
  uint16_t* p_nozzle_mask;
  uint8_t* p_nozzle_kind;  // into the enable array when a nozzle map is in force
  int16_t* p_table_index;
  int16_t* p_table_value;
  uint16_t nozzles_in_use;
  uint8_t layer_split;
  uint8_t layer_split_kind;
  int32_t layer_split_value;
  int16_t row_shift;
};

struct TX_LOGIC {
  int16_t correction;
  const TX_SERVICE* service;
  int32_t page_tail;
  TX_LOGIC_BLOCK* block;
  TX_INK_ORDER ink_order;
  TX_PAGE_INKS* page_inks;
  int32_t pass_position;
  int32_t pass_number;
  int32_t pattern_shift;
  TX_LOGIC_REGIONS lr;  // region state, chip layout and pass record
  uint8_t page_ink_rows[kLogicMaxInks];  // reverse block order of the page inks, lent to lr
  TX_PASS_INFO info;
  TX_NOZZLE_TABLE* nozzle_table;
  TX_ROW_TABLE_A* row_table_a;
  TX_ROW_TABLE_B* row_table_b;
  TX_ROW_MASK_TABLE* row_mask;
};

// ---- Life cycle and page ----------------------------------------------------------

// Takes the four table objects out of the resource. On failure *out stays
// NULL and nothing is left allocated (the tables already taken are freed).
int32_t TX_CreateLogic(TX_LOGIC** out, int16_t correction, const TX_SERVICE* service, TX_RESOURCE* resource);
void TX_DeleteLogic(TX_LOGIC* logic);
// More than 32 page inks (or a negative count): 3041. The page ink list's
// arrays cannot be allocated: 3001.
int32_t TX_LogicStartPage(TX_LOGIC* logic, int32_t page_end, int16_t ink_count, const uint8_t* codes,
                          uint32_t reserved, int32_t* start_offset);
int32_t TX_LogicSelectMode(TX_LOGIC* logic, int32_t index);
int32_t TX_LogicStartPasses(TX_LOGIC* logic, int32_t index, int32_t* position);
int32_t TX_LogicRestartPasses(TX_LOGIC* logic, int32_t index, int32_t value, int32_t* position);
int32_t TX_LogicRestartAt(TX_LOGIC* logic, int32_t page_end);
void TX_LogicResetRegions(TX_LOGIC* logic);

// ---- Passes and the descriptor ----------------------------------------------------------

int32_t TX_LogicGetPassPosition(const TX_LOGIC* logic);
int32_t TX_LogicBeginPass(TX_LOGIC* logic);
int32_t TX_LogicNextPass(TX_LOGIC* logic, int32_t* position, uint8_t* done);
bool TX_LogicIsLastPass(const TX_LOGIC* logic);
// A chip or page ink outside the page gives an empty descriptor.
void TX_LogicGetPassInfo(TX_LOGIC* logic, int16_t chip, int16_t ink, TX_PASS_INFO** out);
int16_t TX_LogicGetPitch(const TX_LOGIC* logic);
bool TX_LogicIsMarkedPass(const TX_LOGIC* logic, int32_t pass);
bool TX_FindMarkedPass(const TX_LOGIC* logic, int16_t code, int32_t index);
void TX_LogicGetKindPasses(const TX_LOGIC* logic, int32_t* kind2, int32_t* kind3);
int32_t TX_LogicGetEndFeed(TX_LOGIC* logic, int32_t* feed);
int32_t TX_LogicGetLastLine(TX_LOGIC* logic, int32_t* line);
int32_t TX_LogicGetFirstPrintLine(TX_LOGIC* logic, int32_t* line);
int32_t TX_LogicGetHeadStart(TX_LOGIC* logic, int32_t* head_start, int32_t* first_line);
int32_t TX_LogicGetPageTail(TX_LOGIC* logic, int32_t* position, int32_t* remaining);
void TX_LogicSetPrintLimits(TX_LOGIC* logic, int32_t top, int32_t bottom);

// ---- Inks, heads and switching -------------------------------------------------------------

int16_t TX_LogicGetTopInkOffset(const TX_LOGIC* logic);
int16_t TX_LogicGetInkOffset(const TX_LOGIC* logic, int16_t ink);
int16_t TX_LogicGetInkGroup(const TX_LOGIC* logic, int16_t ink);
int16_t TX_LogicGetLowestHead(const TX_LOGIC* logic);
void TX_LogicHeadShiftFromUnits(TX_LOGIC* logic, int16_t count, const uint8_t* codes, const int16_t* shifts,
                                const int16_t* units);
bool TX_LogicUsesMaskNo(const TX_LOGIC* logic, uint16_t mask_no);
int16_t TX_LogicGetSwitchCount(const TX_LOGIC* logic);
int16_t TX_LogicGetFirstSwitchCode(const TX_LOGIC* logic);
int16_t TX_LogicGetSwitchSpan(const TX_LOGIC* logic, int16_t mask_no);
void TX_LogicNumberSwitchCodes(TX_LOGIC* logic, uint16_t first);
int32_t TX_LogicGetLayerTable(const TX_LOGIC* logic, uint32_t* value);
int32_t TX_LogicGetHeadSelect(const TX_LOGIC* logic, int32_t* value);
bool TX_LogicIsSingleHead(const TX_LOGIC* logic);
int32_t TX_HeadNozzleSpan(const TX_LOGIC* logic);
// Job start: every row that a weave mode of the resource prints must land
// on a chip of the head. 2010 (kResErrValue), with a text for the service's
// errorText that names the mode, the pattern and the chip, for
// - a pattern whose nozzle range reaches past the head's rows (the chips'
//   nozzles less their overlaps); patterns that mark no rows of their own
//   (negative codes, the overlap operations of kOverlapOps, kOpBottomPlaced,
//   operations the runner does not know) are not held to it;
// - on a head of several chips, a chip after the first that no overlap
//   operation of the mode gives its share of the rows: the chip before it
//   would print no row at all. A windowed mode runs no overlap operation.
int32_t TX_LogicCheckHeadRows(const TX_LOGIC* logic);

bool TX_LogicHasEndMode(const TX_LOGIC* logic);
bool TX_LogicModeFlag0(const TX_LOGIC* logic);
bool TX_LogicModeSign(const TX_LOGIC* logic);
bool TX_LogicHasPatternCode0(const TX_LOGIC* logic);
bool TX_LogicHasPatternCode2(const TX_LOGIC* logic);

// ---- Nozzle table forwarding -----------------------------------------------------------------

bool TX_LogicHasNozzleMap(const TX_LOGIC* logic);
bool TX_LogicHasInkSubstitution(const TX_LOGIC* logic);
int16_t TX_LogicGetSubstitutionCount(const TX_LOGIC* logic);
uint8_t TX_LogicGetSubstitutedInk(const TX_LOGIC* logic, int16_t index);
// Hands the table the block's ink_list and then builds the substitution of
// the page's codes; the table's code (8009, 8011) on failure.
int32_t TX_LogicSetInkSubstitution(TX_LOGIC* logic, int16_t count, const uint8_t* codes);
// The table's slot values, set for every page code i to i x step + base;
// NULL when the table has none.
uint32_t* TX_LogicFeedNozzleTable(TX_LOGIC* logic, uint32_t step, uint32_t base);
// Kind other than 0: 3040. Kind 0 hands windowed modes' range provider to
// the table (its code), else 0.
int32_t TX_LogicCheckNozzleTable(TX_LOGIC* logic, int32_t kind, const TX_RANGE_PROVIDER* provider);

}  // namespace vorn::tx

#endif
