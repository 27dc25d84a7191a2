// The logic engine object: creation, page start with the ink order, mode
// selection, the pass sequence, the pass descriptor and the page-end and
// head queries.
#include "weave/engine/tx_logic.h"

#include <algorithm>
#include <cstdint>

#include "weave/engine/tx_page_setup.h"
#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_region_walk.h"
#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

using region_walk::CeilDiv;
using region_walk::Narrow;
using region_walk::Wrap;

namespace {


// Keeps the low 16 bits, so a value out of range wraps and does not saturate: 40000 becomes
// -25536.
int16_t I16(int64_t v) { return static_cast<int16_t>(v); }

const TX_CHIP_LAYOUT& Chips(const TX_LOGIC* logic) { return logic->block->chip_layout; }

// A chip outside the layout, or a layout without a nozzle table, counts as 0 nozzles, which leads
// callers to an empty row range rather than a read past the array.
int16_t ChipNozzles(const TX_LOGIC* logic, int32_t c) {
  const TX_CHIP_LAYOUT& cl = Chips(logic);
  return (c >= 0 && c < cl.chip_count && cl.nozzles != nullptr) ? cl.nozzles[c] : 0;
}

// Index of a code in the block's ink_list, -1 when absent.
int32_t InkListIndex(const TX_LOGIC_BLOCK& b, uint8_t code) {
  for (int32_t j = 0; j < b.ink_count; ++j) {
    if (b.ink_list[j] == code) return j;
  }
  return -1;
}

// Looks up in two steps: the slot, 0 to 3, selects an entry of mode_slot_map, and that entry
// selects the mode. A negative entry marks an unused slot. Slot 3 is the one TX_LogicHasEndMode
// and TX_LogicGetPageTail read for the page end.
const TX_WEAVE_MODE* ModeOfSlot(const TX_LOGIC_BLOCK& b, int32_t slot_index) {
  if (slot_index < 0 || slot_index > 3) return nullptr;
  const int16_t slot = b.mode_slot_map[slot_index];
  return (slot >= 0 && slot < b.mode_count) ? &b.modes[slot] : nullptr;
}

// Takes the first mode record directly, past mode_slot_map, so it can differ from the mode that
// slot 0 selects.
const TX_WEAVE_MODE* FirstMode(const TX_LOGIC_BLOCK& b) { return b.mode_count > 0 ? &b.modes[0] : nullptr; }

bool ModeHasCode(const TX_WEAVE_MODE* m, int16_t code) {
  if (m == nullptr) return false;
  for (int32_t i = 0; i < m->pattern_num; ++i) {
    if (m->p_pattern[i].code == code) return true;
  }
  return false;
}

// j must be a valid index of ink_list, as from InkListIndex; a -1 has to be caught by the caller.
int16_t BaseOffset(const TX_LOGIC* logic, int32_t j) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  const int16_t shift = TX_RowTableAShiftOf(logic->row_table_a, b.ink_list[j]);
  return I16(int64_t{shift} + (b.ink_values != nullptr ? b.ink_values[j] : 0));
}

// Keeps the page_inks record and clears its pointers, so that the next page start can fill it
// again and a second call frees nothing twice.
void FreePageInkArrays(TX_LOGIC* logic) {
  TX_PAGE_INKS* pi = logic->page_inks;
  if (pi == nullptr) return;
  if (pi->codes != nullptr) logic->service->free(pi->codes);
  if (pi->reverse_order != nullptr) logic->service->free(pi->reverse_order);
  pi->codes = nullptr;
  pi->reverse_order = nullptr;
  pi->count = 0;
}

// Resolves the current pass and stores its position; false when it cannot.
bool ResolveCurrent(TX_LOGIC* logic) {
  // On failure pass_position keeps the value of the last pass that was resolved here.
  if (!TX_ResolvePass(&logic->lr, logic->pass_number)) return false;
  logic->pass_position = logic->lr.pass.position;
  return true;
}

// Resolves pass n and describes chip 0 for the page ink of the smallest start.
bool DescribeChip0(TX_LOGIC* logic, int32_t n, TX_PASS_INFO** info) {
  // This leaves lr.pass on pass n while pass_number and pass_position stay as they are.
  // TX_LogicBeginPass resolves the current pass again before its rows are used.
  if (!TX_ResolvePass(&logic->lr, n)) return false;
  TX_LogicGetPassInfo(logic, 0, logic->ink_order.min_start_ink, info);
  return true;
}

// The pointer p + i when 0 <= i <= n, else NULL.
int16_t* Advanced(int16_t* p, int64_t i, int64_t n) { return (p != nullptr && i >= 0 && i <= n) ? p + i : nullptr; }

int16_t OverlapLength(const TX_LOGIC* logic, int32_t i) {
  const TX_CHIP_OVERLAP& o = logic->lr.chips.p_overlap[i];
  return I16(int64_t{o.end} - o.first);
}

}  // namespace

// ---- Creation and deletion ---------------------------------------------------------------

int32_t TX_CreateLogic(TX_LOGIC** out, int16_t correction, const TX_SERVICE* service, TX_RESOURCE* resource) {
  *out = nullptr;
  if (service == nullptr || resource == nullptr || resource->logic == nullptr) return kLogicErrCreate;
  const TX_SERVICE& s = *service;
  auto* logic = TxAllocArray<TX_LOGIC>(s, 1);
  if (logic == nullptr) return kLogicErrCreate;
  logic->service = service;
  logic->lr.service = service;
  logic->block = resource->logic;
  // TX_DeleteLogic frees through logic->service, so the service has to be stored before the first
  // failure that goes this way.
  const auto fail = [logic](int32_t rc) {
    TX_DeleteLogic(logic);
    return rc;
  };
  logic->page_inks = TxAllocArray<TX_PAGE_INKS>(s, 1);
  if (logic->page_inks == nullptr) return fail(kLogicErrCreate);
  // The logic owns these four tables from here on and destroys them in TX_DeleteLogic. The block
  // is different: it is borrowed from the resource, is not freed there, and must stay alive as
  // long as the logic.
  TX_ResourceTakeNozzleTable(&logic->nozzle_table, resource);
  TX_ResourceTakeRowTableA(&logic->row_table_a, resource);
  TX_ResourceTakeRowTableB(&logic->row_table_b, resource);
  TX_ResourceTakeRowMaskTable(&logic->row_mask, resource);
  logic->lr.nozzle_table = logic->nozzle_table;
  logic->lr.cycle_passes = logic->block->cycle_passes;
  logic->lr.p_page_ink_order = logic->page_ink_rows;

  const TX_CHIP_LAYOUT& cl = logic->block->chip_layout;
  const int16_t C = cl.chip_count;
  TX_LOGIC_CHIPS& chips = logic->lr.chips;
  chips.chip_count = C;
  logic->lr.pass.p_chip_keys = TxAllocArray<TX_CHIP_KEYS>(s, C);
  if (logic->lr.pass.p_chip_keys == nullptr) return fail(kLogicErrChipKeys);
  // A single chip has no neighbour, so these arrays stay unallocated; code that reads them first
  // checks for a second chip.
  if (C >= 2) {
    chips.p_overlap_buffer = TxAllocArray<int16_t*>(s, C - 1);
    chips.p_overlap = TxAllocArray<TX_CHIP_OVERLAP>(s, C - 1);
    chips.p_start_row = TxAllocArray<int16_t>(s, C);
    if (chips.p_overlap_buffer == nullptr || chips.p_overlap == nullptr || chips.p_start_row == nullptr) {
      return fail(kLogicErrChipLayout);
    }
    int32_t start = 0;
    for (int32_t i = 0; i + 1 < C; ++i) {
      // Each chip starts where the previous one ends, less the shared rows. With chips of 180
      // nozzles and overlaps of 20, chip 1 starts at row 160, the first overlap is rows 160 to 179
      // (end 180), and chip 2 starts at row 320.
      const int32_t next = start + cl.nozzles[i] - cl.overlaps[i];
      chips.p_start_row[i + 1] = I16(next);
      if (cl.overlaps[i] > 0) {
        chips.p_overlap[i] = {static_cast<uint16_t>(next), static_cast<uint16_t>(start + cl.nozzles[i])};
        chips.p_overlap_buffer[i] = TxAllocArray<int16_t>(s, cl.overlaps[i]);
        if (chips.p_overlap_buffer[i] == nullptr) return fail(kLogicErrChipLayout);
      }
      start = next;
    }
  }
  logic->correction = correction;
  *out = logic;
  return kLogicOk;
}

void TX_DeleteLogic(TX_LOGIC* logic) {
  if (logic == nullptr) return;
  // The reference is to the service table and not to a member of the logic, so it can still be
  // used for the last free. The table must therefore outlive the logic.
  const TX_SERVICE& s = *logic->service;
  TX_ReleasePageTables(&logic->lr);
  TX_LOGIC_CHIPS& chips = logic->lr.chips;
  TxRelease(s, logic->lr.pass.p_chip_keys);
  TxRelease(s, chips.p_overlap);
  TxRelease(s, chips.p_start_row);
  if (chips.p_overlap_buffer != nullptr) {
    // The row buffers go before the array that holds their pointers. Creation sets chip_count
    // before it allocates that array, so the loop bound also holds for a logic that failed
    // halfway.
    for (int32_t i = 0; i + 1 < chips.chip_count; ++i) TxRelease(s, chips.p_overlap_buffer[i]);
  }
  TxRelease(s, chips.p_overlap_buffer);
  if (logic->page_inks != nullptr) FreePageInkArrays(logic);
  TxRelease(s, logic->page_inks);
  TX_NozzleTableDestroy(&logic->nozzle_table);
  TX_RowTableADestroy(&logic->row_table_a);
  TX_RowTableBDestroy(&logic->row_table_b);
  TX_RowMaskDestroy(&logic->row_mask);
  s.free(logic);
}

// ---- Page start ------------------------------------------------------------------------------

int32_t TX_LogicStartPage(TX_LOGIC* logic, int32_t page_end, int16_t ink_count, const uint8_t* codes,
                          uint32_t /*reserved*/, int32_t* start_offset) {
  // The ink order holds 32 heads and 32 page inks.
  if (ink_count < 0 || ink_count > kLogicMaxInks || (ink_count > 0 && codes == nullptr)) {
    return kLogicErrTooManyInks;
  }
  const TX_LOGIC_BLOCK& b = *logic->block;
  const TX_SERVICE& s = *logic->service;
  TX_LOGIC_REGIONS& lr = logic->lr;
  logic->page_tail = 0;
  logic->pass_number = 0;
  logic->ink_order = TX_INK_ORDER{};
  // The release has to run while the region still holds its pointers, because the next assignment
  // wipes them.
  TX_ReleasePageTables(&lr);
  lr.region = TX_REGION_STATE{};
  // Until TX_LogicSetPrintLimits narrows them, the limits span the whole page. TX_LogicGetPassInfo
  // clips the rows of a pass against both.
  lr.region.top_print_limit = 0;
  lr.region.bottom_print_limit = page_end;
  lr.region.page_end = page_end;
  TX_INK_ORDER& io = logic->ink_order;
  io.page_ink_count = ink_count;

  // Page ink list.
  FreePageInkArrays(logic);
  // The count stays 0 while the lists are rebuilt and gets its value after the rows are filled, so
  // an early return does not announce inks without rows.
  lr.page_ink_count = 0;
  TX_PAGE_INKS& pi = *logic->page_inks;
  if (ink_count > 0) {
    pi.codes = TxAllocArray<uint8_t>(s, ink_count);
    pi.reverse_order = TxAllocArray<int16_t>(s, ink_count);
    if (pi.codes == nullptr || pi.reverse_order == nullptr) {
      FreePageInkArrays(logic);
      return kLogicErrCreate;
    }
  }
  pi.count = ink_count;
  // With substitution on, the ink codes come from the nozzle table and the contents of codes are
  // ignored. The substitution therefore has to be set before the page starts.
  const bool substitute = TX_LogicHasInkSubstitution(logic);
  for (int16_t i = 0; i < ink_count; ++i) {
    pi.codes[i] = substitute ? TX_LogicGetSubstitutedInk(logic, i) : codes[i];
    const int32_t j = InkListIndex(b, pi.codes[i]);
    // The nozzle table's rows run against ink_list: with 4 inks, index 0 gives row 3 and index 3
    // gives row 0. A code missing from the list also gets row 0. TX_LogicGetPassInfo uses this
    // number to pick the table rows of the ink.
    pi.reverse_order[i] = I16(j < 0 ? 0 : b.ink_count - 1 - j);
    logic->page_ink_rows[i] = static_cast<uint8_t>(pi.reverse_order[i]);
  }
  lr.page_ink_count = ink_count;

  // Correction weights.
  const bool correct = b.correction_enabled != 0 && logic->correction != 0;
  // The largest weight serves as the divisor below. It starts at 0, and a result of 0 switches the
  // correction off, so the division by zero cannot occur.
  int16_t w_max = 0;
  if (correct && b.ink_count > 0 && b.chip_layout.row_kinds != nullptr) {
    const int32_t rows = std::min<int32_t>(b.ink_count, b.chip_layout.row_count);
    for (int32_t j = 0; j < rows; ++j) w_max = std::max(w_max, b.chip_layout.row_kinds[j]);
    if (rows > 0) w_max = std::max(w_max, b.chip_layout.row_kinds[0]);
  }

  // Heads.
  uint8_t head_code[kLogicMaxInks] = {};
  const bool head_mode = (b.source_flags & 0x40) != 0;
  // Without source flag 0x40 each page ink is its own head. With it, the head record maps an ink
  // code in list2 to a head code in list1 and a start row in list3, so inks can share a head. If
  // two inks map to head code 5 with rows 0 and 90, both get head 0, their row_start values are 0
  // and 90, and head_count is 1.
  if (!head_mode) {
    io.head_count = ink_count;
    for (int16_t i = 0; i < ink_count; ++i) {
      io.head_of[i] = i;
      head_code[i] = pi.codes[i];
    }
  } else {
    const TX_RECORD_I* ri = b.record_i;
    for (int16_t i = 0; i < ink_count; ++i) {
      int32_t j = -1;
      // The first entry for an ink wins when the record lists it twice. A missing record leaves j
      // at -1 and ends in the error below.
      for (int32_t k = 0; ri != nullptr && k < ri->n; ++k) {
        if (ri->list2[k] == pi.codes[i]) {
          j = k;
          break;
        }
      }
      if (j < 0) return kLogicErrInkCode;  // the head record has no head for this ink
      int16_t h = 0;
      while (h < io.head_count && head_code[h] != ri->list1[j]) ++h;
      // An ink adds at most one head, so head_count stays within ink_count and head_code cannot
      // overflow.
      if (h == io.head_count) head_code[io.head_count++] = ri->list1[j];
      io.head_of[i] = h;
      io.row_start[i] = ri->list3[j];
    }
  }

  // Offsets.
  int16_t base[kLogicMaxInks] = {};
  for (int16_t h = 0; h < io.head_count; ++h) {
    const int32_t j = InkListIndex(b, head_code[h]);
    if (j < 0) return kLogicErrInkCode;
    base[h] = BaseOffset(logic, j);
    io.min_neg_base = std::min<int16_t>(io.min_neg_base, I16(-int32_t{base[h]}));
    int32_t value = -int32_t{base[h]};
    if (correct && w_max > 0) {
      const int16_t w = j < b.chip_layout.row_count ? b.chip_layout.row_kinds[j] : 0;
      // The head with the largest weight gets no correction, the others a share that grows as
      // their weight falls. The factor 10 carries one decimal through the integer divisions so
      // that the last step can round half away from zero. With w_max 4, w 1, correction 100 and
      // resolution 720: 3 * 100 * 10 / 4 is 750, 750 * 720 / 25400 is 21, and (21 + 5) / 10 adds 2
      // lines.
      int64_t q = (int64_t{w_max} - w) * logic->correction * 10 / w_max;
      q = static_cast<int32_t>(q * b.line_resolution / 25400);
      value += logic->correction > 0 ? I16(q + 5) / 10 : I16(q - 5) / 10;
    }
    io.offset[h] = I16(value);
    // The comparisons are strict, so among heads of equal offset the one with the lowest index is
    // kept.
    if (io.offset[h] > io.offset[io.low_head]) io.low_head = h;
    if (io.offset[h] < io.offset[io.top_head]) io.top_head = h;
  }
  // Shifts all heads so that the low head lies at 0 and the others at or below it: bases 5 and 15
  // give offsets -5 and -15, which become 0 and -10.
  if (const int16_t M = io.offset[io.low_head]; M != 0) {
    for (int16_t h = 0; h < io.head_count; ++h) io.offset[h] = I16(io.offset[h] - M);
  }
  lr.op_limit = io.offset[io.low_head];

  // Group ranks: heads of equal base share a rank, ranks rising with the base.
  if (io.head_count > 0) {
    // Each round picks the smallest base above the previous one; when none lies below the largest,
    // pick stays at the largest, which gets the last rank and ends the loop. Bases 0, 12, 12 and
    // 30 give ranks 0, 1, 1 and 2. The search starts above -1, so the ranking counts on bases of 0
    // or more.
    const int16_t largest = *std::max_element(base, base + io.head_count);
    int32_t previous = -1;
    for (int16_t rank = 0;; ++rank) {
      int32_t pick = largest;
      for (int16_t h = 0; h < io.head_count; ++h) {
        if (base[h] > previous && base[h] < largest) pick = std::min<int32_t>(pick, base[h]);
      }
      for (int16_t h = 0; h < io.head_count; ++h) {
        if (base[h] == pick) io.group_rank[h] = rank;
      }
      if (pick == largest) break;
      previous = pick;
    }
  }

  // Page ink extremes.
  const TX_WEAVE_MODE* first_mode = FirstMode(b);
  // No mode is selected at this point of the page, so the pitch comes from the block's first mode.
  const int32_t p = first_mode != nullptr ? first_mode->nozzle_pitch : 0;
  // The start of an ink in lines is its row inside the head times the pitch, plus the head's
  // offset: row 90 at pitch 2 with offset -10 starts at 170. Among equal starts the earlier ink is
  // kept.
  const auto start_of = [&](int16_t i) { return I16(int32_t{io.row_start[i]} * p + io.offset[io.head_of[i]]); };
  for (int16_t i = 0; i < ink_count; ++i) {
    if (start_of(i) > start_of(io.max_start_ink)) io.max_start_ink = i;
    if (start_of(i) < start_of(io.min_start_ink)) io.min_start_ink = i;
  }

  // Start offset.
  int32_t term = 0;
  // Other layouts use the block's start offset alone. Without shared heads the term gives back the
  // shift that the normalisation took out: bases 5 and 15, uncorrected, have a least negated base
  // of -15 and a top offset of -10, which makes -5.
  if (b.layout_kind == 7) {
    if (!head_mode) {
      term = I16(int32_t{io.min_neg_base} - io.offset[io.top_head]);
    } else if (ink_count > 0) {
      // The maximum runs over the whole head record, including heads that this page does not use,
      // and does not fall below 0. The term is then the distance from the page's largest ink start
      // to that maximum.
      int32_t m = 0;
      for (int32_t k = 0; b.record_i != nullptr && k < b.record_i->n; ++k) {
        const int32_t j = InkListIndex(b, b.record_i->list1[k]);
        const int32_t bk = j < 0 ? 0 : BaseOffset(logic, j);
        m = std::max<int32_t>(m, I16(int32_t{b.record_i->list3[k]} * p - bk));
      }
      const int16_t E = io.max_start_ink;
      term = I16(m - io.offset[io.head_of[E]] - int32_t{io.row_start[E]} * p);
    }
  }
  // A caller that passes NULL still gets the full page set-up and just misses the offset.
  if (start_offset != nullptr) *start_offset = static_cast<int32_t>(b.start_offset) + term;
  return kLogicOk;
}

// ---- Modes and the pass sequence ---------------------------------------------------------

int32_t TX_LogicSelectMode(TX_LOGIC* logic, int32_t index) {
  const TX_WEAVE_MODE* mode = ModeOfSlot(*logic->block, index);
  if (mode == nullptr) return kLogicErrNoMode;
  TX_REGION_STATE& rs = logic->lr.region;
  // The page's limits survive the change of mode.
  const int32_t page_end = rs.page_end, top = rs.top_print_limit, bottom = rs.bottom_print_limit;
  const int32_t rc = TX_LoadRegionMode(&logic->lr, *mode);
  // The limits are put back before rc is tested, so that a failed load keeps them too.
  rs.page_end = page_end;
  rs.top_print_limit = top;
  rs.bottom_print_limit = bottom;
  if (rc != kLogicOk) return kLogicErrModeCopy;
  // The descriptor starts with the nozzle count of chip 0; TX_LogicGetPassInfo replaces it when
  // another chip is asked for.
  logic->info.nozzle_count = ChipNozzles(logic, 0);
  logic->info.nozzle_pitch = mode->nozzle_pitch;
  return kLogicOk;
}

// Needs TX_LogicStartPage first, which stores the page end read here and sets pass_number to 0.
// This function does not reset the pass number itself.
int32_t TX_LogicStartPasses(TX_LOGIC* logic, int32_t index, int32_t* position) {
  if (int32_t rc = TX_LogicSelectMode(logic, index); rc != kLogicOk) return rc;
  if (int32_t rc = TX_LogicPrepareRegions(logic, logic->lr.region.page_end, true); rc != kLogicOk) return rc;
  if (!ResolveCurrent(logic)) return kLogicErrStart;
  if (position != nullptr) *position = logic->pass_position;
  return kLogicOk;
}

namespace {

void ShiftPatternStarts(TX_LOGIC* logic, int32_t v) {
  TX_WEAVE_MODE& m = logic->lr.region.mode;
  for (int32_t i = 0; i < m.pattern_num; ++i) {
    // A negative first_position is kept as it is; with a shift of 40, a position of 0 becomes 40.
    if (m.p_pattern[i].first_position >= 0) m.p_pattern[i].first_position += v;
  }
}

}  // namespace

// The index decides what value means. With -1, slot 0 is loaded and value is the new page end;
// with 0 to 2, that slot is loaded, value shifts its patterns and the passes start again at 0.
// With 3, the end mode is loaded and value is not used. An index above 3 fails in the mode
// selection.
int32_t TX_LogicRestartPasses(TX_LOGIC* logic, int32_t index, int32_t value, int32_t* position) {
  TX_ReleasePageTables(&logic->lr);
  if (int32_t rc = TX_LogicSelectMode(logic, std::max(index, 0)); rc != kLogicOk) return rc;
  TX_REGION_STATE& rs = logic->lr.region;
  if (index == -1) {
    rs.page_end = value;
  } else if (index >= 0 && index <= 2) {
    logic->pass_number = 0;
    logic->pattern_shift = value;
    ShiftPatternStarts(logic, value);
  } else if (index == 3) {
    // The end mode takes over the shift of an earlier restart, if it was positive, and ends the
    // page at page_tail. TX_LogicGetPageTail has to run first on this page, since the page start
    // clears page_tail to 0.
    if (logic->pattern_shift > 0) ShiftPatternStarts(logic, logic->pattern_shift);
    rs.page_end = logic->page_tail;
  }
  // The regions are built from the patterns and the page end as they stand now, so the shift and
  // the new end have to be in place before this call.
  if (int32_t rc = TX_LogicPrepareRegions(logic, rs.page_end, true); rc != kLogicOk) return rc;
  if (!ResolveCurrent(logic)) return kLogicErrRestart;
  if (position != nullptr) *position = logic->pass_position;
  return kLogicOk;
}

int32_t TX_LogicRestartAt(TX_LOGIC* logic, int32_t page_end) {
  // The new end goes in before the mode is selected, because the selection saves and restores it.
  // pass_number is kept, so the sequence goes on at the same pass under the new page end.
  logic->lr.region.page_end = page_end;
  TX_ReleasePageTables(&logic->lr);
  if (int32_t rc = TX_LogicSelectMode(logic, 0); rc != kLogicOk) return rc;
  if (int32_t rc = TX_LogicPrepareRegions(logic, page_end, true); rc != kLogicOk) return rc;
  if (!ResolveCurrent(logic)) return kLogicErrRestartAt;
  return kLogicOk;
}

void TX_LogicResetRegions(TX_LOGIC* logic) { TX_ReleasePageTables(&logic->lr); }

int32_t TX_LogicGetPassPosition(const TX_LOGIC* logic) { return logic->pass_position; }

int32_t TX_LogicBeginPass(TX_LOGIC* logic) {
  if (!ResolveCurrent(logic)) return kLogicErrBeginPass;
  TX_PASS_INFO& d = logic->info;
  const TX_PASS_RECORD& pr = logic->lr.pass;
  d.group = pr.p_chip_keys[0].group;
  d.sub = pr.p_chip_keys[0].sub;
  d.direction = pr.direction;
  const TX_LOGIC_CHIPS& chips = logic->lr.chips;
  if (chips.chip_count >= 2) {
    // TX_LogicGetPassInfo refreshes the neighbour fields just when the chip changes. A new pass
    // changes them too, even if the descriptor already stands on chip 0, so they are set here.
    // Without this call, chip 0 would keep the overlap of the pass before.
    d.chip = 0;
    d.nozzle_count = ChipNozzles(logic, 0);
    d.prev_first = d.prev_end = 0;
    d.p_prev_overlap = nullptr;
    d.next_first = pr.p_chip_keys[1].first;
    d.next_end = pr.p_chip_keys[1].end;
    // The buffer counts from the first row of chip 1. With a start row of 160 and a key that
    // begins at 165, the pointer goes to entry 5 of the overlap; a key outside the overlap gives
    // NULL.
    d.p_next_overlap = Advanced(chips.p_overlap_buffer[0],
                                int64_t{pr.p_chip_keys[1].first} - chips.p_start_row[1], OverlapLength(logic, 0));
  }
  return kLogicOk;
}

int32_t TX_LogicNextPass(TX_LOGIC* logic, int32_t* position, uint8_t* done) {
  // L is the last pass index. The number may go one past it and then stays, so further calls keep
  // reporting done without resolving a pass. With 5 passes, the call at pass 4 moves to 5 and sets
  // done. The position is not written in that case.
  const int32_t L = TX_TotalPasses(logic->lr.region) - 1;
  if (logic->pass_number <= L) ++logic->pass_number;
  if (logic->pass_number > L) {
    if (done != nullptr) *done = 1;
    return kLogicOk;
  }
  if (done != nullptr) *done = 0;
  if (!ResolveCurrent(logic)) return kLogicErrNextPass;
  if (position != nullptr) *position = logic->pass_position;
  return kLogicOk;
}

bool TX_LogicIsLastPass(const TX_LOGIC* logic) {
  // The comparison also holds after the last pass and for a page without passes.
  return logic->pass_number >= TX_TotalPasses(logic->lr.region) - 1;
}

// ---- Pass descriptor -----------------------------------------------------------------------

void TX_LogicGetPassInfo(TX_LOGIC* logic, int16_t c, int16_t k, TX_PASS_INFO** out) {
  TX_PASS_INFO& d = logic->info;
  if (out != nullptr) *out = &d;
  const TX_LOGIC_CHIPS& chips = logic->lr.chips;
  const TX_PASS_RECORD& pr = logic->lr.pass;
  const TX_REGION_STATE& rs = logic->lr.region;
  const TX_INK_ORDER& io = logic->ink_order;
  const int32_t C = chips.chip_count;
  // The out pointer is set before this test, so a chip or ink out of range still gives a
  // descriptor, with an empty row range.
  if (c < 0 || c >= C || k < 0 || k >= io.page_ink_count) {
    d.first_row = d.end_row = 0;
    return;
  }
  const int64_t p = rs.mode.nozzle_pitch;
  // This is the line of the head's row 0 for the ink: the pass position plus the offset of the
  // ink's head.
  const int64_t base = int64_t{io.offset[io.head_of[k]]} + pr.position;
  const int32_t n = ChipNozzles(logic, c);
  const auto key_end = [&](int32_t i) { return int32_t{pr.p_chip_keys[i].end}; };
  // lo and hi bound the head rows that the chip may print: from the start of its overlap key to
  // the end of the next chip's key. With two chips of 180 nozzles, an overlap of 20 and a key from
  // 165 to 175, chip 0 takes rows 0 to 174 and chip 1 rows 165 to 339; both reach the rows 165 to
  // 174.
  int32_t cs = 0, lo = 0, hi = 0;
  if (c == 0) {
    hi = C == 1 ? n : key_end(1);
  } else {
    cs = chips.p_start_row[c];
    lo = pr.p_chip_keys[c].first;
    hi = c + 1 < C ? key_end(c + 1) : cs + n;
  }
  const auto limit_row = [&](int32_t limit) {
    return static_cast<int32_t>(std::min<int64_t>(hi, std::max<int64_t>(0, CeilDiv(limit - base, p))));
  };
  const int32_t top = limit_row(rs.top_print_limit);
  const int32_t bottom = limit_row(rs.bottom_print_limit);
  const int32_t row_shift = int32_t{io.row_start[k]} + pr.nozzle_shift;
  int32_t first = pr.first_nozzle + row_shift;
  // o is the index in the pass's nozzle arrays that belongs to row first. Clipping at the front
  // moves both by the same amount: first nozzle 10 with a row shift of 90 starts at row 100, and a
  // top limit at row 104 makes first 104 and o 14.
  int32_t o = pr.first_nozzle;
  if (first < top) {
    o += top - first;
    first = top;
  }
  int32_t end = std::min(pr.end_nozzle + row_shift, bottom);
  if (first < hi && end > lo && end > first) {
    if (first < lo) {
      o += lo - first;
      first = lo;
    }
    // From here the rows count within the chip: head row 165 on a chip that starts at 160 becomes
    // row 5.
    first = std::max(0, first - cs);
    end = std::clamp(end - cs, 0, n);
  } else {
    first = end = 0;
  }
  d.row_shift = 0;
  // These fields depend on the chip and the pass but not on the ink, so a loop over the inks of
  // one chip fills them once.
  if (c != d.chip) {
    if (c == 0) {
      d.prev_first = d.prev_end = 0;
      d.p_prev_overlap = nullptr;
    } else {
      d.prev_first = I16(int32_t{pr.p_chip_keys[c].first} - cs);
      d.prev_end = I16(int32_t{pr.p_chip_keys[c].end} - cs);
      // Buffer c - 1 covers the rows that chips c - 1 and c share, counted from the start of chip
      // c. The same entries therefore serve as the next overlap of one chip and the previous
      // overlap of the other.
      d.p_prev_overlap = Advanced(chips.p_overlap_buffer[c - 1], int64_t{pr.p_chip_keys[c].first} - cs,
                                  OverlapLength(logic, c - 1));
    }
    if (c + 1 >= C) {
      d.next_first = d.next_end = 0;
      d.p_next_overlap = nullptr;
    } else {
      d.next_first = I16(int32_t{pr.p_chip_keys[c + 1].first} - cs);
      d.next_end = I16(int32_t{pr.p_chip_keys[c + 1].end} - cs);
      d.p_next_overlap = Advanced(chips.p_overlap_buffer[c],
                                  int64_t{pr.p_chip_keys[c + 1].first} - chips.p_start_row[c + 1],
                                  OverlapLength(logic, c));
    }
    d.chip = c;
    d.nozzle_count = I16(n);
    d.group = pr.p_chip_keys[c].group;
    d.sub = pr.p_chip_keys[c].sub;
  }
  // The position belongs to row 0 of the chip, so row r of the chip prints on line position + r *
  // pitch.
  d.position = Narrow(cs * p + base);
  d.first_row = I16(first);
  d.end_row = I16(end);
  // For an empty range the nozzle pointers keep the values of an earlier call, so a caller has to
  // look at first_row and end_row before it uses them.
  if (end > 0 && o >= 0 && o < rs.nozzle_num && pr.p_nozzle_kind != nullptr) {
    d.p_nozzle_index = pr.p_nozzle_index + o;
    d.p_nozzle_chip = pr.p_nozzle_chip + o;
    d.p_nozzle_mask = pr.p_nozzle_mask + o;
    d.p_nozzle_kind = pr.p_nozzle_kind + o;
    const int32_t row = logic->page_inks->reverse_order[k];
    int16_t* index_row = TX_NozzleTableGetIndexRow(logic->nozzle_table, row);
    int16_t* value_row = TX_NozzleTableGetValueRow(logic->nozzle_table, row);
    const int32_t length = logic->nozzle_table != nullptr ? logic->nozzle_table->map_length : 0;
    // The table may be shorter than the pass's nozzle arrays; past map_length both pointers are
    // NULL and no row is blocked.
    d.p_table_index = o < length ? Advanced(index_row, o, length) : nullptr;
    d.p_table_value = o < length ? Advanced(value_row, o, length) : nullptr;
    if (pr.p_nozzle_enable != nullptr) {
      // Rows whose table entry is negative stay idle.
      const int32_t count = std::min(end - first, rs.nozzle_num - o);
      // Kinds 1, 1, 2 with table values 0, -1, 3 give 1, 0, 2. The array is shared by all chips
      // and inks and is rewritten from entry 0 here, so the result has to be used before the next
      // call.
      for (int32_t i = 0; i < count; ++i) {
        const bool blocked = d.p_table_value != nullptr && o + i < length && d.p_table_value[i] < 0;
        pr.p_nozzle_enable[i] = blocked ? 0 : pr.p_nozzle_kind[o + i];
      }
      d.p_nozzle_kind = pr.p_nozzle_enable;
    }
  }
  d.nozzles_in_use = pr.p_chip_count != nullptr ? pr.p_chip_count[c] : 0;
  const TX_LAYER_SPLIT* split = rs.p_layer_split;
  d.layer_split = split != nullptr ? 1 : 0;
  // Without a split the kind reads 2 and the value 0.
  d.layer_split_kind = split != nullptr ? split->first_kind : 2;
  d.layer_split_value = split != nullptr ? split->first_part : 0;
}

int16_t TX_LogicGetPitch(const TX_LOGIC* logic) { return std::max<int16_t>(logic->info.nozzle_pitch, 0); }

// ---- Marked passes ------------------------------------------------------------------------

bool TX_FindMarkedPass(const TX_LOGIC* logic, int16_t code, int32_t index) {
  const TX_WEAVE_MODE* m = FirstMode(*logic->block);
  if (m == nullptr) return false;
  for (int32_t i = 0; i < m->marked_num; ++i) {
    if (m->p_marked_codes[i] == code && m->p_marked_indices[i] == index) return true;
  }
  return false;
}

// Walks the regions in their order in the pass sequence and reduces n to an index within one of
// them. With 2 top, 0 upper, 10 middle and 3 lower passes, pass 16 becomes index 1 of the
// switching passes. The first four regions hold no marked pass; the marked counts of the first
// mode lengthen the last two.
bool TX_LogicIsMarkedPass(const TX_LOGIC* logic, int32_t n) {
  const TX_REGION_STATE& rs = logic->lr.region;
  for (int32_t count : {rs.top_passes, rs.upper_passes, rs.middle_passes, rs.lower_passes}) {
    if (n < count) return false;
    n -= count;
  }
  const TX_WEAVE_MODE* m = FirstMode(*logic->block);
  const int64_t switching = int64_t{rs.switch_passes} + (m != nullptr ? m->marked_code10_num : 0);
  if (n < switching) return TX_FindMarkedPass(logic, kOpSwitching, n);
  n = Narrow(n - switching);
  const int64_t bottom = int64_t{rs.bottom_passes} + (m != nullptr ? m->marked_other_num : 0);
  if (n < bottom) return TX_FindMarkedPass(logic, kOpBottom, n);
  return false;
}

void TX_LogicGetKindPasses(const TX_LOGIC* logic, int32_t* kind2, int32_t* kind3) {
  *kind2 = logic->lr.pass.kind2_pass;
  *kind3 = logic->lr.pass.kind3_pass;
}

// ---- Lines and feeds at the page end -----------------------------------------------------

int32_t TX_LogicGetEndFeed(TX_LOGIC* logic, int32_t* feed) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  const TX_REGION_STATE& rs = logic->lr.region;
  *feed = 0;
  const TX_WEAVE_MODE* first = FirstMode(b);
  // In these cases no extra feed applies and 0 is a valid answer.
  if (rs.lower_passes > 0 || (first != nullptr && (first->value_b & 1) != 0) || !TX_LogicModeFlag0(logic) ||
      TX_LogicHasEndMode(logic)) {
    return kLogicOk;
  }
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  // This is the feed that the middle pattern would make next, after its last pass in the region.
  const int32_t f = M != nullptr ? M->p_feed[Wrap(int64_t{M->feed_start} + rs.middle_passes, M->period)] : 0;
  const int32_t pass = rs.top_passes + rs.middle_passes;
  if (!TX_ResolvePass(&logic->lr, pass)) return kLogicErrEndFeed;
  // The position has to be read before the second resolve, which overwrites lr.pass. The result is
  // the planned feed less the step actually made: positions 1000 and 1030 with a planned feed of
  // 40 leave 10. A step longer than the planned feed is an error.
  const int32_t y1 = logic->lr.pass.position;
  if (!TX_ResolvePass(&logic->lr, pass - 1)) return kLogicErrEndFeed;
  const int64_t v = int64_t{logic->lr.pass.position} - y1 + f;
  if (v < 0) return kLogicErrEndFeedNegative;
  *feed = Narrow(v);
  return kLogicOk;
}

int32_t TX_LogicGetLastLine(TX_LOGIC* logic, int32_t* line) {
  const TX_REGION_STATE& rs = logic->lr.region;
  TX_PASS_INFO* d = nullptr;
  *line = 0;
  if (rs.lower_passes > 0) {
    const int32_t P2 = rs.mode.pattern_num > 1 ? rs.mode.p_pattern[1].period : 1;
    // Goes back to the first pass of the last middle cycle. With 2 top passes, 10 middle passes
    // and a period of 4, the index is 2 + 10 - 1 - 1 = 10, which is middle pass 8, where the third
    // cycle begins.
    const int32_t pass = rs.top_passes + rs.middle_passes - 1 - Wrap(int64_t{rs.middle_passes} - 1, P2);
    if (!DescribeChip0(logic, pass, &d)) return kLogicErrLastLine;
    *line = d->position;
    return kLogicOk;
  }
  if (rs.switch_passes > 0) return kLogicErrSwitchOnly;
  const TX_WEAVE_MODE* first = FirstMode(*logic->block);
  if ((first != nullptr && (first->value_b & 1) != 0) || TX_LogicHasEndMode(logic) || rs.bottom_passes <= 0) {
    return kLogicOk;
  }
  const bool flag0 = TX_LogicModeFlag0(logic);
  // With mode flag 0 the line is the one just before the pass that follows the middle region;
  // without it, the line is the position of the last middle pass itself.
  const int32_t pass = rs.top_passes + rs.upper_passes + rs.middle_passes - (flag0 ? 0 : 1);
  if (!DescribeChip0(logic, pass, &d)) return kLogicErrLastLine;
  *line = d->position - (flag0 ? 1 : 0);
  return kLogicOk;
}

int32_t TX_LogicGetFirstPrintLine(TX_LOGIC* logic, int32_t* line) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  // An arrangement of -1 sets the largest line number, so that comparing a line with it finds no
  // line beyond.
  if (static_cast<int32_t>(b.head_arrangement) == -1) {
    *line = 0x7FFFFFFF;
    return kLogicOk;
  }
  const TX_REGION_STATE& rs = logic->lr.region;
  if (!TX_ResolvePass(&logic->lr, rs.top_passes + rs.upper_passes + rs.middle_passes)) return kLogicErrFirstLine;
  for (int16_t c = 0; c < logic->lr.chips.chip_count; ++c) {
    TX_PASS_INFO* d = nullptr;
    TX_LogicGetPassInfo(logic, c, logic->ink_order.min_start_ink, &d);
    if (d->end_row > d->first_row) {
      *line = Narrow(int64_t{d->first_row} * d->nozzle_pitch + d->position +
                     static_cast<int32_t>(b.first_line_offset));
      return kLogicOk;
    }
  }
  return kLogicErrNoPrintingChip;
}

int32_t TX_LogicGetHeadStart(TX_LOGIC* logic, int32_t* head_start, int32_t* first_line) {
  const int32_t e = static_cast<int32_t>(logic->block->head_start);
  if (e < 0) return kLogicErrHeadStart;
  *head_start = e;
  // head_start is written before this call and so stays set when the line query fails.
  return TX_LogicGetFirstPrintLine(logic, first_line);
}

int32_t TX_LogicGetPageTail(TX_LOGIC* logic, int32_t* position, int32_t* remaining) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  const TX_REGION_STATE& rs = logic->lr.region;
  // Scales the block's page length to raster lines, rounded up, and adds it to the page end: 10
  // units at resolution 720 over a base of 360 add 20 lines.
  const int64_t L = CeilDiv(int64_t{b.line_resolution} * b.page_length_units, b.base_resolution) + rs.page_end;
  int64_t tail = L;
  if (b.tail_length != 0) {
    tail = L + static_cast<int32_t>(b.tail_length);
  } else if (const TX_WEAVE_MODE* end_mode = ModeOfSlot(b, 3); end_mode != nullptr) {
    int64_t a = 0, last = -32768;
    for (int32_t i = 0; i < end_mode->pattern_num; ++i) {
      const TX_WEAVE_PATTERN& p = end_mode->p_pattern[i];
      if (p.code != kOpBottom) continue;
      // A fixed tail_length takes precedence; otherwise the end mode's bottom patterns extend the
      // page. A last_position of -30 and a first_position of 12 put the tail 42 lines after L.
      a = std::min<int64_t>(a, p.last_position);
      last = std::max<int64_t>(last, p.first_position);
    }
    tail = L - a + last;
  }
  // Stored before the checks below, so it is set for the end mode's restart even when this
  // function returns an error.
  logic->page_tail = Narrow(tail);
  const TX_WEAVE_PATTERN* Z = nullptr;
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    const int16_t code = rs.mode.p_pattern[i].code;
    // There is no break, so the last matching pattern of the mode is used.
    if (code == kOpLower || code == kOpMiddle || code == kOpDirection) Z = &rs.mode.p_pattern[i];
  }
  if (Z == nullptr) return kLogicErrTailPattern;
  const int64_t pitch = rs.mode.nozzle_pitch;
  int64_t y = 0;
  if ((b.logic_flags & 0x2) == 0) {
    // At this position the last nozzle of the head reaches L: with L 7000, 180 rows and pitch 2,
    // it is 7000 - 358 = 6642.
    const int64_t target = L - (int64_t{TX_HeadNozzleSpan(logic)} - 1) * pitch;
    // Rules out a negative quotient and a division by zero in the next step.
    if (target < Z->first_position || Z->cycle_feed <= 0) return kLogicErrTailAbove;
    // Skips whole cycles first and then walks single feeds, at most one period. From position 0
    // with a period of 4 and feeds of 100, target 6642 skips 16 cycles to q 64 at 6400, and three
    // feeds reach 6700 at q 67.
    int64_t q = ((target - Z->first_position) / Z->cycle_feed) * Z->period;
    y = region_walk::PositionOf(*Z, q);
    int32_t fi = Wrap(int64_t{Z->feed_start} + q, Z->period);
    for (int32_t step = 0; step < Z->period && y < target; ++step) {
      y += Z->p_feed[fi];
      fi = Wrap(int64_t{fi} + 1, Z->period);
      ++q;
    }
    y += int64_t{Z->p_nozzle_range[fi].first} * pitch;
    // The walk itself does not know where the region ends, so a pass beyond its count is refused
    // here.
    if ((Z->code == kOpLower && q >= rs.lower_passes) || (Z->code == kOpMiddle && q >= rs.middle_passes)) {
      return kLogicErrTailRegion;
    }
  } else {
    y = Z->first_position + int64_t{Z->p_nozzle_range[Wrap(Z->feed_start, Z->period)].first} * pitch;
  }
  *position = Narrow(y + logic->ink_order.offset[logic->ink_order.top_head]);
  *remaining = Narrow(tail - y);
  return kLogicOk;
}

// A negative argument leaves that limit as it is, while 0 is a real limit. The limits last through
// mode changes until the next page start.
void TX_LogicSetPrintLimits(TX_LOGIC* logic, int32_t top, int32_t bottom) {
  if (top >= 0) logic->lr.region.top_print_limit = top;
  if (bottom >= 0) logic->lr.region.bottom_print_limit = bottom;
}

// ---- Inks, heads and switching ---------------------------------------------------------------

int16_t TX_LogicGetTopInkOffset(const TX_LOGIC* logic) { return logic->ink_order.offset[logic->ink_order.top_head]; }

// An ink outside the page gives 0, which is also the offset of the low head, so the result alone
// does not tell the two apart.
int16_t TX_LogicGetInkOffset(const TX_LOGIC* logic, int16_t ink) {
  const TX_INK_ORDER& io = logic->ink_order;
  return (ink >= 0 && ink < io.page_ink_count) ? io.offset[io.head_of[ink]] : 0;
}

int16_t TX_LogicGetInkGroup(const TX_LOGIC* logic, int16_t ink) {
  const TX_INK_ORDER& io = logic->ink_order;
  return (ink >= 0 && ink < io.page_ink_count) ? io.group_rank[io.head_of[ink]] : 0;
}

int16_t TX_LogicGetLowestHead(const TX_LOGIC* logic) { return logic->ink_order.low_head; }

// Turns each shift into raster lines and stores it so that the smallest base offset becomes 0. The
// offsets are computed at page start, so a change acts on the next page. Codes that ink_list lacks
// are ignored, and for a code given twice the later usable entry counts.
void TX_LogicHeadShiftFromUnits(TX_LOGIC* logic, int16_t count, const uint8_t* codes, const int16_t* shifts,
                                const int16_t* units) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  const int32_t n = std::clamp<int32_t>(b.ink_count, 0, kLogicMaxInks);
  int32_t value[kLogicMaxInks] = {};
  for (int16_t i = 0; i < count; ++i) {
    if (units[i] == 0) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (b.ink_list[j] != codes[i]) continue;
      // Works in tenths of a line to round half away from zero: shift 1 in units of 1000 at
      // resolution 720 gives 7 tenths and so 1 line.
      const int64_t tenths = int64_t{shifts[i]} * b.line_resolution * 10 / units[i];
      value[j] = Narrow(tenths >= 0 ? (tenths + 5) / 10 : (tenths - 5) / 10);
    }
  }
  int32_t m = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t v = (b.ink_values != nullptr ? b.ink_values[j] : 0) + value[j];
    if (j == 0 || v < m) m = v;
  }
  int16_t stored[kLogicMaxInks] = {};
  // The minimum includes the ink values because BaseOffset adds them again. Ink values 4 and 10
  // with shifts 6 and 1 have the sums 10 and 11; the stored shifts -4 and -9 then give bases 0 and
  // 1.
  for (int32_t j = 0; j < n; ++j) stored[j] = I16(value[j] - m);
  TX_RowTableASetShifts(logic->row_table_a, n, b.ink_list, stored);
}

// Searches all modes of the block, so a mask number counts as used even if its mode is not the
// selected one.
bool TX_LogicUsesMaskNo(const TX_LOGIC* logic, uint16_t mask_no) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  for (int32_t m = 0; m < b.mode_count; ++m) {
    for (int32_t i = 0; i < b.modes[m].pattern_num; ++i) {
      const TX_WEAVE_PATTERN& p = b.modes[m].p_pattern[i];
      if (p.mask_flag == 0 || p.p_mask_no == nullptr) continue;
      if (std::find(p.p_mask_no, p.p_mask_no + p.period, mask_no) != p.p_mask_no + p.period) return true;
    }
  }
  return false;
}

namespace {

bool SwitchListOn(const TX_LOGIC* logic) {
  const TX_REGION_STATE& rs = logic->lr.region;
  // The list alone is not enough; the loaded mode must also carry flag 0x10, or the queries below
  // answer as if there were no switching passes.
  return rs.p_switch_list != nullptr && (rs.mode.mode_flags & 0x10) != 0;
}

}  // namespace

int16_t TX_LogicGetSwitchCount(const TX_LOGIC* logic) {
  return SwitchListOn(logic) ? I16(logic->lr.region.switch_passes) : 0;
}

int16_t TX_LogicGetFirstSwitchCode(const TX_LOGIC* logic) {
  if (!SwitchListOn(logic) || logic->lr.region.switch_passes < 1) return -1;
  return static_cast<int16_t>(logic->lr.region.p_switch_list[0].mask_no);
}

int16_t TX_LogicGetSwitchSpan(const TX_LOGIC* logic, int16_t mask_no) {
  if (!SwitchListOn(logic)) return 0;
  const TX_REGION_STATE& rs = logic->lr.region;
  for (int32_t i = 0; i < rs.switch_passes; ++i) {
    const TX_SWITCH_ENTRY& e = rs.p_switch_list[i];
    // The first entry with this number decides: end nozzle 180 and split row 120 give 60 rows.
    if (e.mask_no == static_cast<uint16_t>(mask_no)) return I16(int32_t{e.end_nozzle} - e.work_split_row);
  }
  return 0;
}

void TX_LogicNumberSwitchCodes(TX_LOGIC* logic, uint16_t first) {
  TX_REGION_STATE& rs = logic->lr.region;
  if (rs.p_switch_list == nullptr) return;
  // Entry 0 keeps its own number and the rest count up from first: with 20, entries 1 to 3 get 20,
  // 21 and 22. TX_LogicGetSwitchSpan has to be asked with the new numbers afterwards.
  for (int32_t i = 1; i < rs.switch_passes; ++i) rs.p_switch_list[i].mask_no = static_cast<uint16_t>(first + i - 1);
}

int32_t TX_LogicGetLayerTable(const TX_LOGIC* logic, uint32_t* value) {
  *value = logic->block->layer_value;
  return *value == 0 ? kLogicErrLayerTable : kLogicOk;
}

int32_t TX_LogicGetHeadSelect(const TX_LOGIC* logic, int32_t* value) {
  *value = logic->block->head_select;
  // -1 is a valid setting; the value is written in the error case too.
  return *value < -1 ? kLogicErrHeadSelect : kLogicOk;
}

bool TX_LogicIsSingleHead(const TX_LOGIC* logic) { return static_cast<int32_t>(logic->block->head_arrangement) == 1; }

int32_t TX_HeadNozzleSpan(const TX_LOGIC* logic) {
  const TX_CHIP_LAYOUT& cl = Chips(logic);
  int32_t span = ChipNozzles(logic, 0);
  // Shared rows count once: three chips of 180 nozzles with overlaps of 20 make 180 + 160 + 160 =
  // 500 rows.
  for (int32_t i = 1; i < cl.chip_count; ++i) span += cl.nozzles[i] - cl.overlaps[i - 1];
  return span;
}

namespace {

// Operations whose pattern's nozzle ranges are rows the pass prints (or
// rows of the pass and switching lists, which become printed rows).
bool MarksRows(const TX_WEAVE_PATTERN& p) {
  const int32_t op = region_walk::Op(p);
  return p.code >= 0 && op <= kOpLast && op != kOpBottomPlaced && !kOverlapOps.Has(op);
}

}  // namespace

// Checks every mode of the block in two steps: no marked nozzle range may end beyond the head, and
// each chip after the first needs a pattern that sets its overlap. The first violation writes an
// error text and ends the check.
int32_t TX_LogicCheckHeadRows(const TX_LOGIC* logic) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  const TX_CHIP_LAYOUT& cl = b.chip_layout;
  const int32_t last = cl.chip_count - 1;
  const int32_t span = TX_HeadNozzleSpan(logic);
  for (int32_t m = 0; m < b.mode_count; ++m) {
    const TX_WEAVE_MODE& mode = b.modes[m];
    for (int32_t i = 0; i < mode.pattern_num; ++i) {
      const TX_WEAVE_PATTERN& p = mode.p_pattern[i];
      if (!MarksRows(p)) continue;
      for (int32_t j = 0; j < p.period; ++j) {
        const TX_NOZZLE_RANGE r = p.p_nozzle_range[j];
        // The end is exclusive: with 500 rows, an end of 500 passes and 501 is refused, reported
        // as row 500. An empty range passes whatever its end is.
        if (r.first >= r.end || r.end <= span) continue;
        if (last == 0) {
          TxErrorText(*logic->service,
                      "weave mode %d, pattern %d (code %d) prints nozzle rows %d to %d, but chip 0 has %d nozzles",
                      m, i, p.code, r.first, r.end - 1, span);
        } else {
          TxErrorText(*logic->service,
                      "weave mode %d, pattern %d (code %d) prints nozzle rows %d to %d, but the head's %d rows "
                      "end with chip %d",
                      m, i, p.code, r.first, r.end - 1, span, last);
        }
        return kResErrValue;
      }
    }
    const bool windowed = (mode.mode_flags & 0x200) != 0;
    for (int32_t c = 1; c < cl.chip_count; ++c) {
      // The key of chip c also bounds the rows of chip c - 1, so a missing overlap would leave
      // that earlier chip without rows. A windowed mode counts as having none and passes only with
      // a single chip.
      const bool shared = !windowed && std::any_of(mode.p_pattern, mode.p_pattern + mode.pattern_num,
                                                   [c](const TX_WEAVE_PATTERN& p) {
                                                     return p.code >= 0 && region_walk::Chip(p) == c &&
                                                            kOverlapOps.Has(region_walk::Op(p));
                                                   });
      if (shared) continue;
      TxErrorText(*logic->service,
                  windowed ? "weave mode %d is windowed and sets no overlap of chip %d: chip %d would print no row"
                           : "weave mode %d has no overlap-operation pattern (15 to 19) for chip %d: chip %d would "
                             "print no row",
                  m, c, c - 1);
      return kResErrValue;
    }
  }
  return kLogicOk;
}

bool TX_LogicHasEndMode(const TX_LOGIC* logic) { return logic->block->mode_slot_map[3] >= 0; }

// Reads the mode of slot 0, whichever mode is loaded at the moment.
bool TX_LogicModeFlag0(const TX_LOGIC* logic) {
  const TX_WEAVE_MODE* m = ModeOfSlot(*logic->block, 0);
  return m != nullptr && (m->mode_flags & 1) != 0;
}

bool TX_LogicModeSign(const TX_LOGIC* logic) {
  const TX_WEAVE_MODE* m = ModeOfSlot(*logic->block, 0);
  return m != nullptr && m->value_b < 0;
}

bool TX_LogicHasPatternCode0(const TX_LOGIC* logic) { return ModeHasCode(ModeOfSlot(*logic->block, 0), kOpTop); }
bool TX_LogicHasPatternCode2(const TX_LOGIC* logic) { return ModeHasCode(ModeOfSlot(*logic->block, 0), kOpBottom); }

// ---- Nozzle table forwarding -------------------------------------------------------------

bool TX_LogicHasNozzleMap(const TX_LOGIC* logic) {
  const TX_NOZZLE_TABLE* t = logic->nozzle_table;
  return t != nullptr && t->enabled != 0 && t->nozzle_byte != 0;
}

bool TX_LogicHasInkSubstitution(const TX_LOGIC* logic) {
  const TX_NOZZLE_TABLE* t = logic->nozzle_table;
  return t != nullptr && t->enabled != 0 && t->subst_flag != 0;
}

int16_t TX_LogicGetSubstitutionCount(const TX_LOGIC* logic) {
  return TX_NozzleTableGetDistinctCount(logic->nozzle_table);
}

uint8_t TX_LogicGetSubstitutedInk(const TX_LOGIC* logic, int16_t index) {
  return TX_NozzleTableGetDistinctInk(logic->nozzle_table, index);
}

int32_t TX_LogicSetInkSubstitution(TX_LOGIC* logic, int16_t count, const uint8_t* codes) {
  const TX_LOGIC_BLOCK& b = *logic->block;
  // The ink order has to be in the table before the substitution is built on it, and a failure
  // here skips the build. The result acts at the next page start, where the page's ink codes are
  // taken from the table.
  if (int32_t rc = TX_NozzleTableSetInkOrder(logic->nozzle_table, b.ink_count, b.ink_list); rc != 0) return rc;
  return TX_NozzleTableBuildSubstitution(logic->nozzle_table, count, codes);
}

uint32_t* TX_LogicFeedNozzleTable(TX_LOGIC* logic, uint32_t step, uint32_t base) {
  return TX_NozzleTableFillSlots(logic->nozzle_table, step, base);
}

int32_t TX_LogicCheckNozzleTable(TX_LOGIC* logic, int32_t kind, const TX_RANGE_PROVIDER* provider) {
  if (kind != 0) return kLogicErrCheckKind;
  const TX_WEAVE_MODE* m = FirstMode(*logic->block);
  // The provider is handed over only when the first mode is windowed; otherwise the call succeeds
  // without registering it.
  if (m == nullptr || (m->mode_flags & 0x200) == 0) return kLogicOk;
  return TX_NozzleTableSetProvider(logic->nozzle_table, 0, provider);
}

}  // namespace vorn::tx
