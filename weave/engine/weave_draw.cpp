// Band drawing and pass scheduling of the weave mode: every printable line
// of the page, real or blank, goes into the ring in page order; after each
// line the scheduler writes every pass whose lines are all in.
#include <algorithm>
#include <limits>

#include "weave/engine/weave_mode.h"

namespace vorn::tx {

namespace {

// Places the printable lines of each band in the ring in page order and, after each line, writes
// the passes whose lines have arrived. TX_WeaveDrawData is the entry; it calls TX_SchedulePasses,
// which loops while lines_placed has reached lines_needed. CheckPassRestart may first move the
// pass position or ask for another line, then WritePass sends the pass. After a move of
// pass_position, TX_UpdatePassEnd must run, because lines_needed is derived from it. Pass code
// counts lines from the top margin, while band positions include it. Period keeps a zero or
// negative period out of the modulo operations.
int32_t Period(int32_t p) { return p > 0 ? p : 1; }

// Brings a 64-bit sum back into 32 bits by clamping, so 0x7FFFFFFF + 1 stays 0x7FFFFFFF instead of
// wrapping to a negative line.
int32_t Sat(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Besides checking the band, this may lengthen the page for paper source 3, so it must run before
// the caller works out the page limits.
int32_t CheckDrawPosition(TX_WEAVE_ENGINE* e, const TX_RASTERDATA* d) {
  if (d == nullptr || d->p_buffers == nullptr || d->v_size < 1) return kWeaveErrDrawPosition;
  // With ink substitution the planes of a line lie at multiples of the ink
  // offset after its pointer.
  if (e->plane_pointers != nullptr && d->next_ink_offset < 0) return kWeaveErrDrawPosition;
  // Bands may not overlap or go back. A gap is allowed, and TX_WeaveDrawData fills it with blank
  // lines.
  if (d->v_position < e->next_line) return kWeaveErrDrawPosition;
  // With top 100, a band of 8 lines at position 1000 needs 908 page lines.
  const int64_t end = int64_t{d->v_position} + d->v_size - e->top;  // page lines the band needs
  if (e->identifier.paper_source == 3) {
    if (end > e->page_lines) {
      // The page grows in whole multiples of the base length: with base 1000, an end of 2500 gives
      // 3000 lines. The lower bound of 1 avoids a division by zero.
      const int64_t base = std::max(e->base_page_lines, 1);
      int64_t lines = (end + base - 1) / base * base;
      // Keeps top + page_lines within 32 bits. If the trimmed length no longer covers the band,
      // the band is refused.
      const int64_t limit = int64_t{0x7FFFFFFF} - e->top;
      if (lines > limit) lines = limit;
      if (lines < end) return kWeaveErrDrawPosition;
      e->page_lines = static_cast<int32_t>(lines);
      // The passes were planned for the old length, so the next CheckPassRestart replans them.
      e->restart_pending = 1;
    }
  } else if (e->next_line >= static_cast<int64_t>(e->printdata.length)) {
    // A band that starts inside the page and runs past its end is not refused here; the draw loop
    // drops its surplus lines.
    return kWeaveErrDrawPosition;
  }
  return kTxOk;
}

// ---- Pass restarts -------------------------------------------------------------------

// The ring's line search over n lines from `from`: the first line with data, or -1.
int32_t FindLine(const TX_WEAVE_ENGINE* e, int32_t from, int32_t n) { return TX_RasterNoLine(e->ring, from, n); }

// Restarts the passes when the tail holds data but nothing follows it. It is disarmed first, so
// each arming gets a single attempt.
int32_t SkipBlankTail(TX_WEAVE_ENGINE* e) {
  TX_BLANK_TAIL& t = *e->blank_tail;
  t.armed = 0;
  const int32_t tail_end = Sat(int64_t{t.start} + t.length);
  const int32_t last = e->lines_placed - 1;
  const bool tail_blank_after = FindLine(e, tail_end, Sat(int64_t{last} - tail_end + 1)) < 0;
  const bool tail_has_data = FindLine(e, t.start, t.length) >= 0;
  if (!tail_blank_after || !tail_has_data) return kTxOk;
  // CheckPassRestart tests the blank area next, and disarming it here keeps it from moving the
  // passes again.
  if (e->blank_area != nullptr) e->blank_area->armed = 0;
  // The logic works on a copy, so a failed restart leaves pass_position unchanged.
  int32_t position = e->pass_position;
  if (int32_t rc = TX_LogicRestartPasses(e->logic, 3, e->page_lines, &position); rc != kTxOk) return rc;
  e->pass_position = position;
  TX_UpdatePassEnd(e);
  return kTxOk;
}

bool InkStretchBlank(const TX_WEAVE_ENGINE* e, int32_t start) {
  const int16_t top = TX_LogicGetTopInkOffset(e->logic);
  for (int16_t k = 0; k < e->page_ink_count; ++k) {
    const int16_t off = TX_LogicGetInkOffset(e->logic, k);
    if (off == top) continue;
    const int32_t from = std::max(0, start + off);
    const int32_t n = std::max(0, start - from);
    if (n > 0 && TX_RasterZero(e->ring, from, n, k) < n) return false;
  }
  return true;
}

// Skips passes over a blank window ahead of the current pass. The state is in pending: 0 starts a
// new window, a positive value is the line where the search resumes, and -1 means that the passes
// were just restarted. Setting wait makes the scheduler return until another line is placed.
int32_t SkipBlankArea(TX_WEAVE_ENGINE* e, bool* wait) {
  TX_BLANK_AREA& a = *e->blank_area;
  const TX_CORE_BLOCK& c = *e->core;
  // The previous call moved the passes to the data, so this one lets the pass at the new position
  // be written.
  if (a.pending < 0) {
    a.pending = 0;
    return kTxOk;
  }
  int32_t start = a.pending;
  if (start == 0) {
    start = Sat(int64_t{static_cast<int32_t>(c.mode_words[0])} + e->pass_position);
    a.area_end = Sat(int64_t{static_cast<int32_t>(c.mode_words[1])} + e->pass_position);
  }
  // A window that reaches the limit or the last page line ends the skipping, and normal passes go
  // on from here.
  if ((a.limit_flag != 0 && a.limit <= a.area_end) || a.area_end >= e->page_lines - 1) {
    a.armed = 0;
    return kTxOk;
  }
  const int16_t top = TX_LogicGetTopInkOffset(e->logic);
  const int32_t end = std::min(a.area_end, Sat(int64_t{e->lines_placed} - 1 + top));
  if (top < 0 && a.pending == 0 && !InkStretchBlank(e, start)) return kTxOk;
  const int32_t f = FindLine(e, start, Sat(int64_t{end} - start + 1));
  const int32_t cycle = Period(c.cycle_passes);
  if (f == start) return kTxOk;
  if (f < 0) {
    uint8_t done = 0;
    // Passes are advanced without being written. Once the whole window is known to be blank, this
    // runs to the next cycle boundary: with a cycle of 4, a counter of 8 goes to 12. While part of
    // the window is still missing, only one pass is skipped per call.
    do {
      if (int32_t rc = TX_LogicNextPass(e->logic, &e->pass_position, &done); rc != kTxOk) return rc;
      ++e->pass_counter;
    } while (end >= a.area_end && e->pass_counter % cycle != 0 && done == 0);
    e->page_done = done;
    TX_UpdatePassEnd(e);
    // At a cycle boundary the next window is derived anew; otherwise the search resumes after the
    // lines already found blank.
    a.pending = e->pass_counter % cycle == 0 ? 0 : Sat(int64_t{end} + 1);
    *wait = true;
    return kTxOk;
  }
  int32_t g = f;
  // With a negative top offset the restart line may lie past f, as far as the blank lines of the
  // other inks allow. For top -24, an ink at -8 with 10 blank lines permits 10 + 8 = 18 lines.
  if (top < 0 && f < a.area_end) {
    int32_t m = std::min(a.area_end - f, -int32_t{top});
    for (int16_t k = 0; k < e->page_ink_count; ++k) {
      const int32_t d = TX_LogicGetInkOffset(e->logic, k) - top;
      if (d == 0) continue;
      m = std::min(m, TX_RasterZero(e->ring, f, std::min(d, m), k) - TX_LogicGetInkOffset(e->logic, k));
    }
    g = Sat(int64_t{f} + std::max(m, 0));
  }
  if (int32_t rc = TX_LogicRestartPasses(e->logic, 2, g, &e->pass_position); rc != kTxOk) return rc;
  TX_UpdatePassEnd(e);
  a.pending = -1;
  *wait = true;
  return kTxOk;
}

// Looks for the next line with data and records the coming switch, taking state 1 to 2 or 3 to 4.
// SwitchDirection carries it out later. The two switching records alternate, so one can be planned
// while the other is current.
void PlanDirectionSwitch(TX_WEAVE_ENGINE* e) {
  TX_DIRECTION_SWITCH& d = *e->direction;
  const TX_RECORD_F* f = e->core->record_f;
  if (f == nullptr || (d.state != 1 && d.state != 3)) return;
  const int32_t base = d.state == 1 ? static_cast<int32_t>(e->core->mode_words[0]) : static_cast<int32_t>(f->w0);
  const TX_SWITCHING_RECORD& exec = e->switching[e->switch_current];
  const int32_t from = std::max(Sat(int64_t{e->pass_position} + base), exec.search_start);
  // The scheduler runs only when lines_needed lines are placed, so the search stays within lines
  // that have arrived.
  const int32_t n = std::max(0, e->lines_needed - from);
  const int32_t l = FindLine(e, from, n);
  // Without data the state stays as it is, and the search is repeated at a later period boundary.
  if (l < 0) return;
  TX_SWITCHING_RECORD& plan = e->switching[e->switch_planning];
  TX_SWITCHING_RECORD& next = e->switching[e->switch_planning ^ 1];
  if (d.state == 1) {
    plan = {1, Sat(int64_t{static_cast<int32_t>(e->core->mode_words[0])} + static_cast<int32_t>(f->w2) + l), l,
            plan.search_start};
    next.search_start = Sat(int64_t{d.offset} + l);
    d.state = 2;
    TX_LogicSetPrintLimits(e->logic, -1, l);
  } else {
    plan = {0, Sat(int64_t{l} - static_cast<int32_t>(f->w1)), l, plan.search_start};
    next.search_start = l;
    d.state = 4;
  }
  e->switch_planning ^= 1;
}

int32_t SwitchDirection(TX_WEAVE_ENGINE* e) {
  TX_DIRECTION_SWITCH& d = *e->direction;
  const TX_RECORD_F& f = *e->core->record_f;
  TX_SWITCHING_RECORD& r = e->switching[e->switch_current];
  const int32_t base = static_cast<int32_t>(f.w0);
  bool due = true;
  if (r.flag == 0) {
    const int32_t span = static_cast<int32_t>(e->core->mode_words[1]) - static_cast<int32_t>(e->core->mode_words[0]);
    // Counts the whole spans between the pass and the restart line: restart 1000, position 400,
    // base 20 and span 100 give 580 / 100 = 5. A zero span counts as none.
    const int64_t n = span != 0 ? (int64_t{r.restart} - e->pass_position - base) / span : 0;
    if (n >= 1) {
      due = false;
      r.flag = 1;
      r.restart = Sat(n * span + d.base + base);
    } else {
      r.restart = Sat(int64_t{d.base} + static_cast<int32_t>(e->core->mode_words[0]));
    }
    TX_LogicSetPrintLimits(e->logic, Sat(int64_t{base} + e->pass_position), e->page_lines);
  }
  if (int32_t rc = TX_LogicRestartPasses(e->logic, r.flag, r.restart, &e->pass_position); rc != kTxOk) return rc;
  TX_UpdatePassEnd(e);
  if (!due) return kTxOk;
  int32_t rc = kTxOk;
  // The two branches move the command position by opposite amounts, so a switch there and back
  // cancels out. Each also sets the period in which later passes are counted.
  if (r.flag == 1) {
    d.state = 3;
    rc = TX_WriteModeSelect(e->writer, 1);
    TX_AdvanceCmdPosition(e->writer, -d.offset);
    d.period = f.h0;
  } else {
    d.state = 1;
    rc = TX_WriteModeSelect(e->writer, 2);
    TX_AdvanceCmdPosition(e->writer, d.offset);
    d.period = e->core->cycle_passes;
  }
  // A used record gets the largest trigger so that it does not fire again before it is replanned.
  r.trigger = 0x7FFFFFFF;
  e->switch_current ^= 1;
  // Zero is a multiple of any period, so the TX_UpdatePassEnd that follows in the scheduler
  // recomputes lines_needed under the new state.
  d.pass_count = 0;
  return rc;
}

// Runs before each pass. The tail check comes first because it can disarm the blank area, and a
// grown page is handled last.
int32_t CheckPassRestart(TX_WEAVE_ENGINE* e, bool* wait) {
  if (e->blank_tail != nullptr && e->blank_tail->armed != 0 && e->lines_placed >= e->page_lines) {
    if (int32_t rc = SkipBlankTail(e); rc != kTxOk) return rc;
  }
  // A new window opens only at a cycle boundary, but a search that is already pending continues at
  // any pass.
  if (e->blank_area != nullptr && e->blank_area->armed != 0 &&
      (e->blank_area->pending != 0 || e->pass_counter % Period(e->core->cycle_passes) == 0)) {
    if (int32_t rc = SkipBlankArea(e, wait); rc != kTxOk) return rc;
  }
  if (e->direction != nullptr && e->direction->pass_count % Period(e->direction->period) == 0) {
    PlanDirectionSwitch(e);
  }
  if (e->restart_pending != 0) {
    e->restart_pending = 0;
    // The restart reports into its own variable so that it can be compared with the current
    // position: an earlier one is an error, a later one is adopted and an equal one changes
    // nothing.
    int32_t position = 0;
    if (int32_t rc = TX_LogicRestartPasses(e->logic, -1, e->page_lines, &position); rc != kTxOk) return rc;
    if (int32_t rc = TX_LayerPageStart(&e->layers, e->logic, &e->service); rc != kTxOk) return rc;
    if (position < e->pass_position) return kWeaveErrRestartBack;
    if (position > e->pass_position) {
      e->pass_position = position;
      TX_UpdatePassEnd(e);
      *wait = true;
    }
  }
  return kTxOk;
}

// Converts the advance since the last call to the alternate line resolution and adds it to the
// writer's pending feed.
void AddScaledFeed(TX_WEAVE_ENGINE* e) {
  TX_FEED_RECORD& r = *e->feed_record;
  const TX_RECORD_H* h = e->core->record_h;
  const int64_t step = int64_t{e->pass_position} - r.last_position;
  int64_t feed = step;
  if (h != nullptr && e->core->line_resolution > 0) {
    const int64_t scaled = int64_t{h->alt_line_resolution} * step;
    const int64_t res = e->core->line_resolution;
    // The first feed is rounded up and later ones toward zero: 7 lines at 600 over 360 give 12 the
    // first time and 11 afterwards.
    feed = r.count < 1 ? (scaled >= 0 ? (scaled + res - 1) / res : scaled / res) : scaled / res;
  }
  // The corrections repeat every n feeds; with n = 3, feed number 4 uses entry 1.
  if (h != nullptr && h->n > 0 && h->list != nullptr) feed += h->list[r.count % h->n];
  r.last_position = e->pass_position;
  ++r.count;
  TX_AddPendingFeed(e->writer, Sat(feed));
}

// ---- Writing a pass -----------------------------------------------------------------------

struct PassInk {
  int16_t ink;     // page ink
  int16_t column;  // ink within its layer
};

// Rows and raster command of one page ink on one chip and sub-row.
struct Command {
  // Borrowed from the logic; WritePass checks it for null before it builds a command.
  TX_PASS_INFO* d;
  int16_t ink;
  int16_t sub_row;
  int32_t start;
  int32_t count;   // bytes of a row, even
  int32_t rows;    // rows of the command
  int32_t first;   // first nozzle row of the group
};

// Number of equal groups into which the nozzle rows are split. With 400 nozzles and k = 2, the
// groups are rows 0 to 199 and 200 to 399.
int32_t GroupDivisor(const TX_WEAVE_ENGINE* e) {
  if ((e->features & kFeatureGroupedRows) == 0 || e->core->record_g == nullptr) return 1;
  if (e->direction != nullptr && (e->direction->state == 1 || e->direction->state == 2)) return 1;
  return std::max<int32_t>(e->core->record_g->k, 1);
}

// The raster line of nozzle row r of the pass, or -1 when the row prints
// nothing that the ring still holds.
int32_t RowLine(const TX_WEAVE_ENGINE* e, const TX_PASS_INFO& d, int32_t r) {
  if (r < d.first_row || r >= d.end_row) return -1;
  if (d.p_nozzle_kind == nullptr || d.p_nozzle_kind[r - d.first_row] == 0) return -1;
  const int64_t line = int64_t{d.position} + int64_t{r} * std::max<int16_t>(d.nozzle_pitch, 1);
  if (line < 0 || line >= e->lines_placed || line < int64_t{e->lines_placed} - e->ring_lines) return -1;
  return static_cast<int32_t>(line);
}

// The mask number of row r: the overlap ranges first, then the row's own.
uint16_t RowMask(const TX_PASS_INFO& d, int32_t r) {
  // Where both overlap ranges contain the row, the previous one wins.
  if (d.p_prev_overlap != nullptr && r >= d.prev_first && r < d.prev_end) {
    return static_cast<uint16_t>(d.p_prev_overlap[r - d.prev_first]);
  }
  if (d.p_next_overlap != nullptr && r >= d.next_first && r < d.next_end) {
    return static_cast<uint16_t>(d.p_next_overlap[r - d.next_first]);
  }
  return d.p_nozzle_mask != nullptr ? d.p_nozzle_mask[r - d.first_row] : kNoMask;
}

// Points mask A at the mask of row r when its record holds built masks.
bool SelectMask(TX_WEAVE_ENGINE* e, const TX_PASS_INFO& d, int32_t r, int16_t ink, int32_t start) {
  TX_MASK_SET& set = e->layers.masks;
  const uint16_t m = RowMask(d, r);
  const TX_LAYER_MAP* map = set.layer_map;
  if (m == kNoMask || map == nullptr || map->table == nullptr || map->columns < 1 || m >= map->rows) return false;
  // Inks wrap around the columns of the map: with 4 columns, ink 5 uses column 1.
  const uint16_t item = map->table[int32_t{m} * map->columns + ink % map->columns];
  if (item == kNoItem || static_cast<int32_t>(item) >= set.record_count) return false;
  const TX_MASK_RECORD& rec = set.records[item];
  if (rec.masks == nullptr || rec.mask_count < 1 || rec.unit < 1) return false;
  // The masks of a record take turns by pass: with 4 masks of 64 bytes, pass 10 uses mask 2 at
  // offset 128.
  set.mask_a = rec.masks + int64_t{e->pass_counter % rec.mask_count} * rec.unit;
  set.length_a = rec.unit;
  // Keeps the pattern fixed to the raster columns wherever the command starts; start 100 with a
  // unit of 64 begins at mask byte 36.
  set.position_a = static_cast<int16_t>(start % rec.unit);
  return true;
}

// Row r of the command: NULL for a blank row, else count bytes (in the line
// work buffer when they were masked or reach past the ring's sub-row).
const uint8_t* RowBytes(TX_WEAVE_ENGINE* e, const Command& c, int32_t r) {
  // The result may point into line_work, which the next call overwrites, so each row must be used
  // before the next is fetched.
  const int32_t line = RowLine(e, *c.d, r);
  if (line < 0) return nullptr;
  uint8_t* row = nullptr;
  if (!TX_GetRasterRow(e->ring, line, c.ink, 0, c.sub_row, &row)) return nullptr;
  const uint8_t* src = row + c.start;
  // Bytes really present in the sub-row: with a line size of 101, start 96 and count 6, 5 are held
  // and one zero is appended.
  const int32_t held = std::clamp(e->line_size - c.start, 0, c.count);
  const bool masked = SelectMask(e, *c.d, r, c.ink, c.start);
  if (!masked && held == c.count) return src;
  if (masked) {
    TX_ApplyMask(src, held, &e->layers.masks, e->line_work);
  } else if (held > 0) {
    e->service.copy(e->line_work, src, held);
  }
  // The pad byte and any byte past the sub-row are appended, never read.
  std::fill(e->line_work + held, e->line_work + c.count, uint8_t{0});
  return e->line_work;
}

// The byte range that rows [from, to) of the pass hold data in; false when
// none does.
bool CommandRange(TX_WEAVE_ENGINE* e, Command* c, int32_t from, int32_t to) {
  // Taking the smallest lead and the smallest trail over the rows gives a range wide enough for
  // all of them.
  int32_t first = std::numeric_limits<int32_t>::max(), trailing = std::numeric_limits<int32_t>::max();
  bool any = false;
  for (int32_t r = from; r < to; ++r) {
    const int32_t line = RowLine(e, *c->d, r);
    int32_t f = 0, t = 0;
    if (line < 0 || !TX_GetRasterRowExtent(e->ring, line, c->ink, 0, c->sub_row, &f, &t)) continue;
    first = std::min(first, f);
    trailing = std::min(trailing, t);
    any = true;
  }
  if (!any) return false;
  TX_GetRasterByteRange(e->ring, TX_AlignRasterOffset(e->ring, first), trailing, &c->start, &c->count);
  if (c->count <= 0) return false;
  // The count must be even, so an odd one grows by a byte. That byte may lie past the sub-row, and
  // RowBytes then supplies a zero.
  c->count += c->count & 1;
  return true;
}

int32_t HorizontalPosition(const TX_WEAVE_ENGINE* e, const Command& c) {
  const int32_t b = std::max<int16_t>(e->core->dot_bits, 1);
  if (e->cyclic != nullptr && e->core->record_e != nullptr && e->core->record_e->grid != nullptr &&
      e->core->record_e->b > 0 && e->core->unit_bits > 0) {
    const TX_RECORD_E& r = *e->core->record_e;
    const int32_t s = std::max<int16_t>(e->core->expand_bits, 1);
    // One grid row per cyclic index, one column per sub-row: index 5 with b = 4, s = 2 and sub-row
    // 1 reads entry 3.
    const int64_t v = r.grid[(e->cyclic->index % r.b) * s + std::min<int32_t>(c.sub_row, s - 1)];
    return Sat(int64_t{TX_GetRasterOrigin(e->ring)} + v * r.a / e->core->unit_bits);
  }
  // Bytes are turned into dots: start 12 at 2 bits per dot lies 48 dots after the origin.
  return Sat(int64_t{TX_GetRasterOrigin(e->ring)} + int64_t{c.start} * 8 / b);
}

// How the rows of a row-by-row command go.
enum class RowPacking {
  kRaw,     // as they are
  kPacked,  // packed as they are sent
  kStaged,  // packed already, staged in the writer
};

// Packed when the settings always pack; else packed when that is not larger
// than the raw rows. Each row is packed once: staged for the command while
// the sizes are summed, or, when the writer cannot hold the rows, counted.
RowPacking ChooseCompression(TX_WEAVE_ENGINE* e, const Command& c) {
  if (!TX_IsCompressionOn(e->writer)) return RowPacking::kRaw;
  if (e->core->expand_bits >= 2 || e->core->cmd_flag_bit2 != 0) return RowPacking::kPacked;
  const int64_t raw = int64_t{c.d->nozzle_count} * c.count;
  TX_ResetStagedRows(e->writer);
  bool staged = true;
  int32_t blank = -1;
  int64_t sum = 0;
  for (int32_t i = 0; i < c.rows; ++i) {
    const uint8_t* row = RowBytes(e, c, c.first + i);
    // After one failed staging the remaining rows are only measured; the sizes already summed
    // still count.
    int32_t n = staged ? TX_StageRow(e->writer, row, c.count) : -1;
    if (n < 0) {
      staged = false;
      if (row != nullptr) {
        n = TX_PackedSize(e->writer, row, c.count);
      } else {
        // Blank rows of one command have the same size, so it is measured once.
        if (blank < 0) blank = TX_PackedSize(e->writer, e->zero_row, c.count);
        n = blank;
      }
    }
    sum += n;
    if (sum > raw) {
      TX_ResetStagedRows(e->writer);
      return RowPacking::kRaw;
    }
  }
  // Rows staged before the failure are dropped, since the caller will pack the whole command again
  // while sending it.
  if (!staged) TX_ResetStagedRows(e->writer);
  return staged ? RowPacking::kStaged : RowPacking::kPacked;
}

// The packing is chosen before the header because the header states whether the rows are
// compressed. Staged rows are then sent at once; otherwise each row is fetched again.
int32_t WriteRowGroup(TX_WEAVE_ENGINE* e, const Command& c, uint8_t colour, int16_t chip) {
  if (int32_t rc = TX_WriteHorizontalPosition(e->writer, HorizontalPosition(e, c)); rc != kTxOk) return rc;
  const bool long_form = e->core->cmd_flag_bit2 != 0;
  const RowPacking packing = ChooseCompression(e, c);
  const bool compress = packing != RowPacking::kRaw;
  int32_t rc = long_form ? TX_WriteRasterHeaderLong(e->writer, static_cast<uint8_t>(chip + 1), colour, c.count,
                                                    static_cast<uint32_t>(c.count) * c.rows, c.rows, compress)
                         : TX_WriteRasterHeader(e->writer, colour, c.count, c.rows, compress, e->zero_row);
  if (rc != kTxOk) return rc;
  if (packing == RowPacking::kStaged) {
    if (rc = TX_WriteStagedRows(e->writer); rc != kTxOk) return rc;
    return TX_WriteCarriageReturn(e->writer);
  }
  for (int32_t i = 0; i < c.rows; ++i) {
    const uint8_t* row = RowBytes(e, c, c.first + i);
    if (long_form) {
      rc = TX_WriteRasterBlock(e->writer, row != nullptr ? row : e->zero_row);
    } else {
      rc = TX_WriteRasterLine(e->writer, row != nullptr ? row : e->zero_row, row == nullptr);
    }
    if (rc != kTxOk) return rc;
  }
  return TX_WriteCarriageReturn(e->writer);
}

// The long header carries the packed size, so all rows are first collected in the writer's block
// buffer and sent after it.
int32_t WriteBlockGroup(TX_WEAVE_ENGINE* e, const Command& c, uint8_t colour, int16_t chip) {
  if (int32_t rc = TX_WriteHorizontalPosition(e->writer, HorizontalPosition(e, c)); rc != kTxOk) return rc;
  int64_t total = 0;
  for (int32_t i = 0; i < c.rows; ++i) {
    const uint8_t* row = RowBytes(e, c, c.first + i);
    const int32_t n = row != nullptr ? TX_AppendPackedRow(e->writer, row, c.count)
                                     : TX_AppendBlankRow(e->writer, c.count);
    if (n < 0) return kCmdErrBuffer;
    total += n;
  }
  if (int32_t rc = TX_WriteRasterHeaderLong(e->writer, static_cast<uint8_t>(chip + 1), colour, c.count,
                                            static_cast<uint32_t>(total), c.rows, true);
      rc != kTxOk) {
    return rc;
  }
  if (int32_t rc = TX_WriteRasterBlock(e->writer, e->writer->blockBuffer); rc != kTxOk) return rc;
  return TX_WriteCarriageReturn(e->writer);
}

// Sends one pass, ordered by layer, ink column, chip, sub-row and row group. Groups without data
// send nothing.
int32_t WritePass(TX_WEAVE_ENGINE* e) {
  if (int32_t rc = TX_LogicBeginPass(e->logic); rc != kTxOk) return rc;
  const bool block_form = e->core->cmd_flag_bit2 != 0 && TX_IsCompressionOn(e->writer);
  const int32_t g = GroupDivisor(e);
  const int32_t subs = std::max<int16_t>(e->core->expand_bits, 1);
  const int16_t W = e->inks_per_layer;
  const bool one_ink = e->direction != nullptr && (e->direction->state == 3 || e->direction->state == 4);
  bool fed = false;
  for (int16_t l = 0; l < e->layer_count; ++l) {
    for (int16_t col = 0; col < W; ++col) {
      const int16_t ink = e->index_a[l * W + col];
      if (ink < 0 || (one_ink && ink != 0)) continue;
      // Drops the mask left by the previous ink; SelectMask sets a new one for each row that has
      // one.
      e->layers.masks.mask_a = nullptr;
      for (int16_t chip = 0; chip < e->chip_rows; ++chip) {
        const bool grouped = (e->features & kFeatureGroupedRows) != 0;
        // Without grouping, the code table has one row of W codes per chip, and further chips
        // share the last row: with 8 codes and W = 4, chip 3 uses row 1.
        const int32_t code_index = grouped ? col : std::min<int32_t>(chip, e->code_table_size / W - 1) * W + col;
        const uint8_t colour = e->code_table[code_index];
        TX_PASS_INFO* d = nullptr;
        TX_LogicGetPassInfo(e->logic, chip, ink, &d);
        if (d == nullptr || d->end_row <= d->first_row || d->nozzle_count < 1) continue;
        const int32_t rows = d->nozzle_count / g;
        if (rows < 1) continue;
        for (int16_t sub = 0; sub < subs; ++sub) {
          for (int32_t group = 0; group < g; ++group) {
            Command c{d, ink, sub, 0, 0, rows, group * rows};
            if (!CommandRange(e, &c, c.first, c.first + rows)) continue;
            // The vertical feed waits for the first group with data and is sent once, so a blank
            // pass sends none.
            if (!fed) {
              if (int32_t rc = TX_WriteVerticalFeed(e->writer, e->pass_position); rc != kTxOk) return rc;
              fed = true;
            }
            const int32_t rc = block_form ? WriteBlockGroup(e, c, colour, chip) : WriteRowGroup(e, c, colour, chip);
            if (rc != kTxOk) return rc;
          }
        }
      }
    }
  }
  if (e->direction != nullptr) e->direction->last_pass_position = e->pass_position;
  return kTxOk;
}

}  // namespace

// Computes how many lines must be placed before the current pass can be written. Top offset -24,
// command value 400 and position 1000 give 1376.
void TX_UpdatePassEnd(TX_WEAVE_ENGINE* e) {
  const int64_t command = e->core->command_value;
  int64_t needed = int64_t{TX_LogicGetTopInkOffset(e->logic)} + command + e->pass_position;
  if (e->direction != nullptr) {
    TX_DIRECTION_SWITCH& d = *e->direction;
    // Inside a period the earlier value stays in force.
    if (d.pass_count % Period(d.period) != 0) return;
    needed = command + e->pass_position;
    if ((d.state == 1 || d.state == 2) && e->core->record_f != nullptr) needed -= e->core->record_f->w2;
  }
  // A page of paper source 3 can still grow, so its need is capped only in state TX_WEAVE_JOB. The
  // cap lets the last passes run without waiting for lines beyond the page.
  const bool cap = e->identifier.paper_source != 3 || e->state == TX_WEAVE_JOB;
  if (cap) needed = std::min<int64_t>(needed, e->page_lines);
  e->lines_needed = Sat(needed);
}

// One new line can release several passes, so this loops until lines are missing, the page is done
// or a restart asks to wait.
int32_t TX_SchedulePasses(TX_WEAVE_ENGINE* e) {
  for (;;) {
    if (e->lines_placed < e->lines_needed || e->page_done != 0) return kTxOk;
    bool wait = false;
    if (int32_t rc = CheckPassRestart(e, &wait); rc != kTxOk) return rc;
    if (wait) return kTxOk;
    // A marked pass sends a zero feed and is counted, but the pass position stays where it is.
    if (TX_LogicIsMarkedPass(e->logic, e->pass_counter)) {
      if (int32_t rc = TX_WriteZeroFeed(e->writer); rc != kTxOk) return rc;
      ++e->pass_counter;
      continue;
    }
    if (int32_t rc = WritePass(e); rc != kTxOk) return rc;
    if (int32_t rc = TX_LogicNextPass(e->logic, &e->pass_position, &e->page_done); rc != kTxOk) return rc;
    ++e->pass_counter;
    if (e->direction != nullptr) {
      TX_DIRECTION_SWITCH& d = *e->direction;
      ++d.pass_count;
      // A planned switch waits until its trigger is reached and the pass count is at a period
      // boundary.
      if (e->core->record_f != nullptr && e->switching[e->switch_current].trigger <= e->pass_position &&
          d.pass_count % Period(d.period) == 0) {
        if (int32_t rc = SwitchDirection(e); rc != kTxOk) return rc;
      }
    }
    TX_UpdatePassEnd(e);
    if (e->feed_record != nullptr) AddScaledFeed(e);
    if (e->cyclic != nullptr && e->core->record_e != nullptr && e->core->record_e->b > 0 &&
        e->core->record_e->list != nullptr) {
      TX_CYCLIC_COUNTER& k = *e->cyclic;
      const TX_RECORD_E& r = *e->core->record_e;
      // Each list entry is the number of passes spent at its index: entries 2 and 3 give index 0
      // for two passes, index 1 for three, then index 0 again.
      if (++k.count >= r.list[k.index % r.b]) {
        k.count = 0;
        k.index = (k.index + 1) % r.b;
      }
    }
  }
}

// Draws one band. A call in the wrong state leaves the state alone, while a bad position or a
// later failure marks the page as failed.
int32_t TX_WeaveDrawData(TX_ENGINE* engine, const TX_RASTERDATA* data) {
  TX_WEAVE_ENGINE* e = AsWeave(engine);
  if (e->state != TX_WEAVE_PAGE) return kWeaveErrDrawState;
  if (CheckDrawPosition(e, data) != kTxOk) {
    e->state = TX_WEAVE_PAGE_FAILED;
    return kWeaveErrDrawPosition;
  }
  const int64_t lo = e->top, hi = int64_t{e->top} + e->page_lines;
  const int64_t pos = data->v_position;
  const int32_t before = e->lines_placed;
  int32_t rc = kTxOk;
  // Lines skipped since the last band become blank ring lines. Each is scheduled on its own, so
  // that due passes are written before the ring reuses their lines.
  for (int64_t line = std::max<int64_t>(e->next_line, lo); rc == kTxOk && line < std::min(pos, hi); ++line) {
    TX_ClearRasterSlot(e->ring, e->lines_placed);
    ++e->lines_placed;
    rc = TX_SchedulePasses(e);
  }
  for (int32_t k = 0; rc == kTxOk && k < data->v_size; ++k) {
    const int64_t line = pos + k;
    // Lines in the top margin or past the page end are not stored, though next_line still moves
    // past them.
    if (line < lo || line >= hi) continue;
    uint8_t has_data = 0;
    if (e->plane_pointers != nullptr) {
      // Ink substitution: the nozzle table names, per ring plane, the page
      // ink whose plane it prints (as an offset from the line, plus 1; 0 for
      // none).
      const uint32_t* slots = TX_LogicFeedNozzleTable(e->logic, static_cast<uint32_t>(data->next_ink_offset), 1);
      const int32_t count = e->logic->nozzle_table != nullptr ? e->logic->nozzle_table->slot_count : 0;
      for (int32_t n = 0; n < e->ring->plane_count; ++n) {
        const uint32_t v = slots != nullptr && n < count ? slots[n] : 0;
        // The slot value is offset + 1: page code 2 with an ink offset of 4000 gives 8001, so the
        // plane starts 8000 after the line pointer.
        e->plane_pointers[n] = v != 0 ? data->p_buffers[k] + (v - 1) : nullptr;
      }
      rc = TX_StoreRasterLine(e->ring, e->lines_placed, data->next_ink_offset, e->plane_pointers, 0, &has_data);
    } else {
      rc = TX_StoreRasterLine(e->ring, e->lines_placed, data->next_ink_offset, data->p_buffers, k, &has_data);
    }
    if (rc != kTxOk) break;
    ++e->lines_placed;
    // The initial feed is held back until the first line with data, and must go out before that
    // line can release a pass.
    if (e->initial_feed_armed != 0 && has_data != 0) {
      e->initial_feed_armed = 0;
      rc = TX_WriteInitialFeed(e->writer, e->pass_position);
      if (rc != kTxOk) break;
    }
    rc = TX_SchedulePasses(e);
  }
  // Counts the blank lines added for gaps too, and is updated even when the band fails partway.
  e->lines_consumed += e->lines_placed - before;
  e->next_line = Sat(pos + data->v_size);
  if (rc != kTxOk) e->state = TX_WEAVE_PAGE_FAILED;
  return rc;
}

}  // namespace vorn::tx
