/*
 * Fills the nozzle slots of the bottom and switching passes and sets the windows of windowed
 * modes. The list builders share one work list: TX_FillExtraSlots loads it from the extra
 * patterns, and TX_FindSwitchSource takes rows out of it as passes claim them, so the order in
 * which passes are walked decides which rows they get. For the same reason each builder reloads
 * the work list before it starts. Pass counts must be set and the lists allocated beforehand; a
 * builder that finds no work list or no valid pitch returns without doing anything.
 */
#include "weave/engine/tx_pass_lists.h"

#include <algorithm>

#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_region_walk.h"

namespace vorn::tx {

using region_walk::CeilDiv;
using region_walk::Narrow;
using region_walk::PassCursor;
using region_walk::PositionOf;
using region_walk::Wrap;

namespace {

using region_walk::Op;
int16_t I16(int64_t v) { return static_cast<int16_t>(v); }

const TX_NOZZLE_RANGE& RangeAt(const TX_WEAVE_PATTERN& p, int64_t i) { return p.p_nozzle_range[Wrap(i, p.period)]; }
uint8_t GroupAt(const TX_WEAVE_PATTERN& p, int64_t i) { return static_cast<uint8_t>(p.p_group[Wrap(i, p.group_num)]); }

using region_walk::HasMask;

bool Aligned(int64_t a, int64_t b, int32_t pitch) { return (a - b) % pitch == 0; }

// Step 1 of the key fills: group keys of the middle patterns of chip 0 and
// chip 1 for the first key blocks of a list, then repeated every n entries.
// Nothing happens when neither key-order flag is set.
template <class Entry>
void FillMiddleKeys(const TX_REGION_STATE& rs, Entry* list, int32_t count, int32_t n) {
  // With n = 8 there are two blocks of two pairs. Flag 0x8000 puts the middle pattern's keys in
  // entries 0 to 3 and chip 1's in 4 to 7; otherwise they alternate by twos, 0-1 and 4-5 against
  // 2-3 and 6-7. Without a chip 1 pattern its entries keep what they held, and a list shorter than
  // n takes the keys that fit.
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  const TX_WEAVE_PATTERN* M2 = TX_RolePattern(rs, kCodeChip1Middle);
  const uint32_t flags = rs.mode.mode_flags;
  if (M == nullptr || list == nullptr || n < 1 || (flags & 0xC000) == 0) return;
  int64_t base = int64_t{rs.middle_passes} - n / 2 + n;
  const int32_t q = std::max(1, n / 4);
  const int32_t blocks = std::max(1, (n / 2) / q);
  const auto set = [&](int64_t i, uint8_t g) {
    if (i >= 0 && i < count) list[i].group = g;
  };
  // One key pair: the same index into both group tables.
  const auto pair = [&](int64_t i0, int64_t i1) {
    const int32_t index = Wrap(int64_t{M->group_start} + base, M->group_num);
    set(i0, GroupAt(*M, index));
    if (M2 != nullptr) set(i1, GroupAt(*M2, index));
    ++base;
  };
  if (flags & 0x8000) {
    for (int32_t j = 0; j < q * blocks; ++j) pair(j, int64_t{q} * blocks + j);
  } else {
    for (int32_t b = 0; b < blocks; ++b) {
      for (int32_t i = 0; i < q; ++i) pair(int64_t{b} * 2 * q + i, int64_t{b} * 2 * q + q + i);
    }
  }
  for (int32_t i = n; i < count; ++i) list[i].group = list[i % n].group;
}

}  // namespace

// ---- Work list and row search ------------------------------------------------------

void TX_FillExtraSlots(TX_LOGIC_REGIONS* lr, const int32_t* code5, int32_t n, int32_t b) {
  // Row k holds pass b + k and column s the pattern code5[s], so with n = 3 pass b + 2 of the
  // second pattern is slot 7. The cursor can start at position 0 because no position is stored. A
  // pattern number out of range leaves its column as it was.
  TX_REGION_STATE& rs = lr->region;
  if (rs.p_work_list == nullptr || code5 == nullptr) return;
  for (int32_t s = 0; s < n; ++s) {
    if (code5[s] < 0 || code5[s] >= rs.mode.pattern_num) continue;
    PassCursor c(rs.mode.p_pattern[code5[s]], 0, b);
    for (int32_t k = 0; k < rs.extra_passes; ++k, c.Next()) {
      rs.p_work_list[int64_t{k} * n + s] = {c.Range().first, c.Range().end, c.Group(), c.Sub()};
    }
  }
}

// Finds a filled work slot whose first nozzle lies exactly on line, in the given group or in any
// group if that is 0, and consumes its rows up to limit, which is exclusive. Row k is taken to lie
// at the position of pass b + k of X plus offset, whatever the column. The result is the index of
// the first slot hit, even if the consumption ran on into further slots, or -1; *row is written on
// a hit only.
int32_t TX_FindSwitchSource(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& X, int32_t n, int32_t b, int64_t line,
                            int64_t limit, uint8_t group, int64_t offset, int32_t* row) {
  TX_REGION_STATE& rs = lr->region;
  TX_PASS_SLOT* work = rs.p_work_list;
  const int32_t pitch = rs.mode.nozzle_pitch;
  const int32_t rows = rs.extra_passes;
  if (work == nullptr || n < 1 || rows < 1 || pitch < 1) return -1;
  const int64_t start = PositionOf(X, b) + offset;
  int32_t found = -1;
  // Every hop empties a slot, so the chain ends within the work list.
  for (int64_t hops = 0; hops <= int64_t{rows} * n; ++hops) {
    int32_t hit = -1;
    int32_t hit_row = 0;
    int64_t y = 0;
    PassCursor c(X, start, b);
    for (int32_t k = 0; k < rows && hit < 0 && c.y <= X.last_position; ++k, c.Next()) {
      for (int32_t s = 0; s < n; ++s) {
        const TX_PASS_SLOT& slot = work[int64_t{k} * n + s];
        if (slot.first_nozzle < slot.end_nozzle && (group == 0 || group == slot.group) &&
            line == int64_t{slot.first_nozzle} * pitch + c.y) {
          hit = k * n + s;
          hit_row = k;
          y = c.y;
          break;
        }
      }
    }
    if (hit < 0) break;
    if (found < 0) {
      found = hit;
      if (row != nullptr) *row = hit_row;
    }
    TX_PASS_SLOT& slot = work[hit];
    const int64_t d = (limit - y) / pitch;
    if (slot.end_nozzle >= d) {
      slot.first_nozzle = I16(d);
      break;
    }
    // The slot ends before the limit: it is used up, and the rest of the
    // rows is taken from the slot that starts on the line after it.
    slot.first_nozzle = slot.end_nozzle;
    line = int64_t{slot.end_nozzle} * pitch + y;
    // A search that began with group 0 is held to the group of its first hit from here on.
    group = slot.group;
  }
  return found;
}

// ---- Keys of the lists -----------------------------------------------------------------

void TX_FillPassSlotKeys(TX_LOGIC_REGIONS* lr, int32_t n) {
  // With switching passes the keys carry on the cycle of the switching list, which must therefore
  // be built already: for n = 8 and 10 switching passes, bottom pass 0 takes the key of entry 2.
  // Fewer than n switching passes hold no full cycle, and the keys stay untouched.
  TX_REGION_STATE& rs = lr->region;
  if (TX_RolePattern(rs, kOpMiddle) == nullptr || n < 1 || rs.p_pass_list == nullptr) return;
  if (rs.switch_passes == 0) {
    FillMiddleKeys(rs, rs.p_pass_list, rs.bottom_passes, n);
  } else if (rs.switch_passes >= n && (rs.mode.mode_flags & 0xC000) != 0 && rs.bottom_passes > 0 &&
             rs.p_switch_list != nullptr) {
    for (int32_t i = 0; i < rs.bottom_passes; ++i) {
      rs.p_pass_list[i].group = rs.p_switch_list[Wrap(int64_t{rs.switch_passes} + i, n)].group;
    }
  }
}

void TX_FillSwitchKeys(TX_LOGIC_REGIONS* lr, int32_t n) {
  TX_REGION_STATE& rs = lr->region;
  FillMiddleKeys(rs, rs.p_switch_list, rs.switch_passes, n);
}

// ---- Layer split and overlaps ------------------------------------------------------------

void TX_SetLayerParts(TX_LOGIC_REGIONS* lr, int32_t q) {
  TX_REGION_STATE& rs = lr->region;
  TX_LAYER_SPLIT* split = rs.p_layer_split;
  if (split == nullptr || rs.mode.pattern_num < 1 || rs.mode.nozzle_pitch < 1) return;
  const TX_WEAVE_PATTERN* p = nullptr;
  int32_t c = 0;
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    if (Op(rs.mode.p_pattern[i]) == kOpDirection) {
      p = &rs.mode.p_pattern[i];
      ++c;
    }
  }
  if (p == nullptr) {
    p = &rs.mode.p_pattern[0];
    c = 1;
  }
  // The feeds of w passes are set against the height of the first nozzle range. With q = 8 and two
  // direction patterns w is 4; four feeds of 50, pitch 4 and 80 nozzles give x = (320 - 200) / 4 =
  // 30, hence parts 30 and 50 and kind 2. Feeds of 100 give x = -20, parts 60 and 20 and kind 3.
  const int32_t w = std::max(1, q / c);
  int64_t feeds = 0;
  for (int32_t i = 0; i < w; ++i) feeds += p->p_feed[i % p->period];
  const int16_t f = I16(feeds);
  const int32_t pitch = rs.mode.nozzle_pitch;
  const int32_t span = p->p_nozzle_range[0].end - p->p_nozzle_range[0].first;
  const int16_t x = I16((int64_t{span} * pitch - f) / pitch);
  if (x < 1) {
    split->first_part = I16(span + x);
    split->second_part = I16(-int32_t{x});
    split->first_kind = 3;
  } else {
    split->first_part = x;
    split->second_part = I16(span - x);
    split->first_kind = 2;
  }
}

void TX_LimitSlotStart(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& Z, int64_t line, uint8_t g, uint8_t s) {
  TX_REGION_STATE& rs = lr->region;
  const int32_t pitch = rs.mode.nozzle_pitch;
  if (rs.p_pass_list == nullptr || pitch < 1) return;
  for (PassCursor c(Z, Z.first_position); c.y <= Z.last_position && c.m < rs.bottom_passes; c.Next()) {
    TX_PASS_SLOT& slot = rs.p_pass_list[c.m];
    if (slot.group == g && slot.sub != s && Aligned(c.y, line, pitch) && slot.first_nozzle < slot.end_nozzle) {
      slot.first_nozzle = I16(std::min<int64_t>(slot.first_nozzle, std::max<int64_t>(0, (line - c.y) / pitch)));
      return;
    }
  }
}

// Widens bottom slots where the bottom pattern starts before the middle passes have ended. It must
// run after the pass list is filled, because it edits those slots through TX_LimitSlotStart.
// Missing roles fall back to the middle pattern, the take-over role to the lower one.
void TX_LimitOverlaps(TX_LOGIC_REGIONS* lr) {
  TX_REGION_STATE& rs = lr->region;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  const int32_t pitch = rs.mode.nozzle_pitch;
  if (M == nullptr || pitch < 1) return;
  const auto role_or = [&rs](int16_t code, const TX_WEAVE_PATTERN* other) {
    const TX_WEAVE_PATTERN* p = TX_RolePattern(rs, code);
    return p != nullptr ? p : other;
  };
  const TX_WEAVE_PATTERN& Z = *role_or(kOpBottom, M);
  const TX_WEAVE_PATTERN& T = *role_or(kOpLower, M);
  const TX_WEAVE_PATTERN& A = *role_or(kOpDirection, M);
  const TX_WEAVE_PATTERN& B = *role_or(kOpSecondLayer, M);
  const TX_WEAVE_PATTERN& C = *role_or(kOpTakeOver, &T);

  // 1. Back from the last middle pass while the bottom pattern starts at or
  // above its last row.
  int64_t R = rs.middle_passes;
  int32_t c = TX_PatternFeedIndex(*M, Narrow(R));
  int64_t y = PositionOf(*M, R);
  while (Z.first_position <= (int64_t{RangeAt(B, c).end} - 1) * pitch + y) {
    if (--R <= 0) return;
    // Feed c leads from pass c to the next, so the index steps back before its feed is subtracted.
    // The loop leaves R at the last pass whose rows end above the bottom's first position.
    c = Wrap(int64_t{c} - 1, M->period);
    y -= M->p_feed[c];
  }
  // 2. Middle passes after it without a twin in the lower transition.
  if (R != rs.middle_passes) {
    // R is now the first middle pass that reaches the bottom region. Where no lower pass has its
    // group and line phase with another sub key, the bottom slot may have to start as early as
    // this pass's first row.
    ++R;
    for (PassCursor m(*M, PositionOf(*M, R), R); m.y <= M->last_position; m.Next()) {
      bool twin = false;
      for (PassCursor t(T, T.first_position); t.y <= T.last_position && !twin; t.Next()) {
        twin = t.Group() == m.Group() && t.Sub() != m.Sub() && Aligned(t.y, m.y, pitch);
      }
      if (!twin) TX_LimitSlotStart(lr, Z, int64_t{RangeAt(A, m.fi).first} * pitch + m.y, m.Group(), m.Sub());
    }
  }
  // 3. A short lower transition: its passes start no later than the middle
  // pass that covers the same lines ends.
  if (rs.lower_passes < lr->cycle_passes) {
    for (PassCursor t(T, T.first_position); t.y <= T.last_position; t.Next()) {
      int64_t line = int64_t{RangeAt(C, t.fi).first} * pitch + t.y;
      for (PassCursor m(*M, PositionOf(*M, R), R); m.y <= M->last_position; m.Next()) {
        if (m.Group() == t.Group() && m.Sub() != t.Sub() && Aligned(m.y, t.y, pitch)) {
          // The later line wins: the first take-over row of the lower pass, or the line of the
          // nozzle that follows the covering middle pass's range.
          line = std::max(line, int64_t{RangeAt(B, m.fi).end} * pitch + m.y);
          break;
        }
      }
      TX_LimitSlotStart(lr, Z, line, t.Group(), t.Sub());
    }
  }
}

// ---- Windows ---------------------------------------------------------------------------------

void TX_ResetWindows(TX_LOGIC_REGIONS* lr) {
  TX_REGION_STATE& rs = lr->region;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
    if (p.p_window == nullptr) continue;
    TX_PATTERN_WINDOW& W = *p.p_window;
    const int32_t op = Op(p);
    const bool from_top = kTopCodes.Has(op);
    const bool middle = kMiddleCodes.Has(op);
    const bool bottom = kBottomPlacedCodes.Has(op);
    if (!from_top && !middle && !bottom) continue;
    // Bottom windows count their passes after the top and middle ones; the others start at pass 0.
    W.first_pass = bottom ? rs.top_passes + rs.middle_passes : 0;
    W.base_position = p.first_position;
    W.window_feed_start = p.feed_start;
    W.window_group_start = 0;
    if (middle && M != nullptr) {
      // Pass 0 of the window is the first pass of the page: step back over
      // the top passes.
      int32_t g = M->group_start;
      int32_t f = region_walk::StartIndex(p.feed_start, p.period);
      int64_t base = p.first_position;
      // With feeds 10, 20, 30, 40, start index 0, first position 500 and three top passes, f goes
      // 3, 2, 1, the feeds 40, 30 and 20 come off, and the window starts at 410 with feed index 1.
      // The group index goes back the same three steps.
      for (int32_t k = 0; k < rs.top_passes; ++k) {
        g = Wrap(int64_t{g} - 1, M->group_num);
        f = Wrap(int64_t{f} - 1, p.period);
        base -= p.p_feed[f];
      }
      W.window_group_start = I16(g);
      W.window_feed_start = I16(f);
      W.base_position = Narrow(base);
    }
  }
}

int32_t TX_ComputeWindows(TX_LOGIC_REGIONS* lr, int32_t page_end, int32_t ext) {
  TX_REGION_STATE& rs = lr->region;
  const int32_t pitch = rs.mode.nozzle_pitch;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  const TX_WEAVE_PATTERN* direction_pattern = TX_RolePattern(rs, kOpDirection);
  const TX_WEAVE_PATTERN* second_layer = TX_RolePattern(rs, kOpSecondLayer);
  bool layer_a = false, layer_b = false;
  const TX_WEAVE_PATTERN* selected_first = nullptr;
  const TX_WEAVE_PATTERN* selected_second = nullptr;
  int32_t ordinal_first = 0, ordinal_second = 0;
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    const TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
    layer_a = layer_a || kTopLayers.Has(p.code);
    layer_b = layer_b || kBottomLayers.Has(p.code);
    if (Op(p) == kOpSelectedFirstLayer && ordinal_first++ == rs.window_select) selected_first = &p;
    if (Op(p) == kOpSelectedSecondLayer && ordinal_second++ == rs.window_select) selected_second = &p;
  }
  if (!layer_b) selected_first = selected_second = nullptr;
  const bool any_selected = selected_first != nullptr || selected_second != nullptr;
  const auto pass0 = [](const TX_WEAVE_PATTERN& p) -> const TX_NOZZLE_RANGE& {
    return p.p_nozzle_range[TX_PatternFeedIndex(p, 0)];
  };
  const auto empty = [](const TX_NOZZLE_RANGE& r) { return r.first >= r.end; };

  // The rules; false when a rule writes nothing.
  const auto rule = [&](int r, int32_t* out) {
    switch (r) {
      case 1: *out = 0; return true;
      case 2: {
        int64_t nA = 0;
        if (direction_pattern != nullptr) {
          nA = pass0(*direction_pattern).first;
        } else if (M != nullptr && !empty(pass0(*M))) {
          nA = pass0(*M).first;
        } else if (second_layer != nullptr) {
          nA = pass0(*second_layer).first;
        }
        *out = Narrow(nA * pitch + (M != nullptr ? M->first_position : 0));
        return true;
      }
      case 3: {
        const int32_t last = rs.middle_passes - 1;
        const int64_t y = M != nullptr ? PositionOf(*M, last) : 0;
        const auto end_row = [last](const TX_WEAVE_PATTERN& p) {
          return p.p_nozzle_range[TX_PatternFeedIndex(p, last)];
        };
        // The last row is looked for in the second layer, then the middle, then the direction
        // pattern, the reverse of rule 2. The + 1 below makes the end exclusive: end 100, pitch 4
        // and y 1000 give 99 * 4 + 1 + 1000 = 1397.
        int64_t nB = 0;
        if (second_layer != nullptr) {
          nB = end_row(*second_layer).end - 1;
        } else if (M != nullptr && !empty(end_row(*M))) {
          nB = end_row(*M).end - 1;
        } else if (direction_pattern != nullptr) {
          nB = end_row(*direction_pattern).end - 1;
        }
        *out = Narrow(nB * pitch + 1 + y);
        return true;
      }
      case 4: {
        const TX_WEAVE_PATTERN* s = selected_second != nullptr ? selected_second : selected_first;
        if (s == nullptr) return false;
        *out = Narrow((int64_t{pass0(*s).end} - 1) * pitch + 1 + s->first_position);
        return true;
      }
      case 5: *out = Narrow(int64_t{page_end} - ext); return true;
      default: return false;
    }
  };
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    const TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
    if (p.p_window == nullptr) continue;
    TX_PATTERN_WINDOW& W = *p.p_window;
    const int32_t op = Op(p);
    const bool selected = &p == selected_first || &p == selected_second;
    // Windows placed by rule share their borders: the top layers end where the middle ones begin
    // (rule 2), the middle ones end where the selected ones begin (rule 3), and those end where
    // the bottom ones begin (rule 4). Without top layers the middle window starts at 0, without
    // bottom layers it runs to rule 5. A selected-kind pattern that was not chosen gets no rule
    // and keeps its lines.
    int first_rule = 0, last_rule = 0;
    if (kMiddleLayers.Has(op)) {
      first_rule = layer_a ? 2 : 1;
      last_rule = (layer_b || any_selected) ? 3 : 5;
    } else if (kTopLayers.Has(op)) {
      first_rule = 1;
      last_rule = 2;
    } else if (kBottomLayers.Has(op)) {
      first_rule = 4;
      last_rule = 5;
    } else if (kSelectedLayers.Has(op) && selected) {
      first_rule = 3;
      last_rule = 4;
    }
    if (W.first_mode == 1) {
      W.window_first = W.first_value;
    } else if (W.first_mode == 2) {
      W.window_first = Narrow(int64_t{W.first_value} + page_end);
    } else if (W.first_mode == 0) {
      rule(first_rule, &W.window_first);
    }
    if (W.last_mode == 1) {
      W.window_end = W.last_value;
    } else if (W.last_mode == 2) {
      const int64_t end = int64_t{W.last_value} + page_end;
      W.window_end = Narrow(end);
      // An end at or past the page end is replaced by rule 5: with page end 5000 and ext -12, a
      // last_value of 0 gives 5012, while -100 gives 4900.
      if (end >= page_end) rule(5, &W.window_end);
    } else if (W.last_mode == 0) {
      rule(last_rule, &W.window_end);
    }
  }
  return kLogicOk;
}

// ---- List builders of the page set-up -------------------------------------------------------

namespace {

// The first row of [from, to) of a pass at line y whose line the work list
// accepts (consuming the work rows up to `limit`); -1 when none does.
// *entry receives the accepted work slot.
int32_t AcceptRow(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& X, int32_t n, int32_t b, int32_t from, int32_t to,
                  int64_t y, int64_t limit, uint8_t group, int64_t offset, int32_t* entry) {
  // The search stops at the first accepted row, because that call has already followed the work
  // slots from there towards limit.
  const int32_t pitch = lr->region.mode.nozzle_pitch;
  for (int32_t r = from; r < to; ++r) {
    int32_t k = 0;
    const int32_t found = TX_FindSwitchSource(lr, X, n, b, int64_t{r} * pitch + y, limit, group, offset, &k);
    if (found >= 0) {
      *entry = found;
      return r;
    }
  }
  return -1;
}

// The first code-5 pattern, whose positions the work rows follow.
const TX_WEAVE_PATTERN* WorkPattern(const TX_REGION_STATE& rs, const int32_t* code5, int32_t n) {
  if (code5 == nullptr || n < 1 || rs.p_work_list == nullptr || code5[0] < 0 || code5[0] >= rs.mode.pattern_num) {
    return nullptr;
  }
  return &rs.mode.p_pattern[code5[0]];
}

// One pass slot per pass of the bottom pattern, from the first row of its
// range that the work list accepts.
void FillSlotsFromWork(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& Z, const TX_WEAVE_PATTERN& X, int32_t n, int32_t b,
                       int32_t ext) {
  // The limit is the line of the range's end, so a pass claims its rows to the end of its range
  // and later passes do not find them again. The key already in the slot narrows the search; after
  // a hit, group and sub come from the work slot. Without a hit the slot keeps its contents.
  TX_REGION_STATE& rs = lr->region;
  const int32_t pitch = rs.mode.nozzle_pitch;
  if (rs.p_pass_list == nullptr) return;
  for (PassCursor c(Z, int64_t{Z.first_position} + ext); c.y <= Z.last_position && c.m < rs.bottom_passes; c.Next()) {
    TX_PASS_SLOT& slot = rs.p_pass_list[c.m];
    const TX_NOZZLE_RANGE range = c.Range();
    int32_t e = 0;
    const int32_t r =
        AcceptRow(lr, X, n, b, range.first, range.end, c.y, int64_t{range.end} * pitch + c.y, slot.group, ext, &e);
    if (r < 0) continue;
    slot.first_nozzle = I16(r);
    slot.end_nozzle = range.end;
    slot.group = rs.p_work_list[e].group;
    slot.sub = rs.p_work_list[e].sub;
  }
}

}  // namespace

void TX_LogicBuildPassList(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& bottom, const TX_WEAVE_PATTERN* switching,
                           const int32_t* code5, int32_t n, int32_t b, int32_t ext, int32_t cycle_passes) {
  TX_REGION_STATE& rs = lr->region;
  const TX_WEAVE_PATTERN* X = WorkPattern(rs, code5, n);
  if (X == nullptr || rs.mode.nozzle_pitch < 1) return;
  TX_FillExtraSlots(lr, code5, n, b);
  // The keys must be in place before the search, which reads them as the group to match.
  TX_FillPassSlotKeys(lr, cycle_passes);
  const int32_t pitch = rs.mode.nozzle_pitch;
  if (switching != nullptr && rs.p_switch_list != nullptr) {
    // The switching passes take their rows first; nothing is stored.
    for (PassCursor c(*switching, int64_t{switching->first_position} + ext);
         c.y <= switching->last_position && c.m < rs.switch_passes; c.Next()) {
      // Consumption stops at split_row, so the rows from there to the entry's end stay available
      // to the bottom passes.
      const TX_SWITCH_ENTRY& e = rs.p_switch_list[c.m];
      int32_t entry = 0;
      AcceptRow(lr, *X, n, b, e.first_nozzle, e.end_nozzle, c.y, int64_t{e.split_row} * pitch + c.y, e.group, ext,
                &entry);
    }
  }
  FillSlotsFromWork(lr, bottom, *X, n, b, ext);
}

void TX_LogicBuildRepeatList(TX_LOGIC_REGIONS* lr, const int32_t* code5, int32_t n, int32_t b, int32_t ext,
                             int32_t cycle_passes) {
  TX_REGION_STATE& rs = lr->region;
  const TX_WEAVE_PATTERN* X = WorkPattern(rs, code5, n);
  const TX_WEAVE_PATTERN* Z = TX_RolePattern(rs, kOpBottom);
  const int32_t pitch = rs.mode.nozzle_pitch;
  if (X == nullptr || Z == nullptr || pitch < 1) return;
  TX_FillExtraSlots(lr, code5, n, b);
  TX_FillPassSlotKeys(lr, cycle_passes);
  const int64_t repeat = rs.p_layer_split != nullptr ? rs.p_layer_split->repeat_count : 0;
  // A repeat count of 3 at pitch 4 keeps the first 8 work slots of a group in pass order. A count
  // of 1, or no layer split, keeps none.
  const int64_t keep = (repeat - 1) * pitch;
  const int64_t total = int64_t{rs.extra_passes} * n;
  // Past the first repeats of each group the work rows are used up.
  for (int32_t g = 1; g <= cycle_passes / pitch; ++g) {
    int64_t seen = 0;
    for (int64_t i = 0; i < total; ++i) {
      TX_PASS_SLOT& slot = rs.p_work_list[i];
      if (slot.group != g) continue;
      if (seen++ >= keep) slot.first_nozzle = slot.end_nozzle;
    }
  }
  FillSlotsFromWork(lr, *Z, *X, n, b, ext);
}

void TX_LogicBuildSwitchList(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& K, const int32_t* code5, int32_t n,
                             int32_t middle_passes, int32_t cycle_passes) {
  TX_REGION_STATE& rs = lr->region;
  const TX_WEAVE_PATTERN* X = WorkPattern(rs, code5, n);
  const int32_t pitch = rs.mode.nozzle_pitch;
  TX_SWITCH_ENTRY* list = rs.p_switch_list;
  if (X == nullptr || list == nullptr || pitch < 1) return;
  TX_FillExtraSlots(lr, code5, n, middle_passes);
  TX_FillSwitchKeys(lr, cycle_passes);
  const uint32_t flags = rs.mode.mode_flags;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  const TX_WEAVE_PATTERN* second_layer = TX_RolePattern(rs, kOpSecondLayer);
  const TX_WEAVE_PATTERN* reducer = TX_RolePattern(rs, kOpSwitchReduction);
  const bool shared = (flags & 0x10) != 0;

  // With shared switching rows: the row where the first switching pass
  // hands over (e) and the rows the paper moves between the last middle
  // pass and it (g).
  int64_t e0 = 0, g = 0;
  if (shared && M != nullptr) {
    const int32_t step = Wrap(middle_passes, M->period);
    e0 = second_layer != nullptr ? RangeAt(*second_layer, step).first : M->p_nozzle_range[step].end;
    // With a feed of 120 after the last middle pass, an actual distance d of 100 and pitch 8, g is
    // 20 / 8 rounded up, 3 nozzles.
    const int64_t d = int64_t{K.first_position} - PositionOf(*M, int64_t{middle_passes} - 1);
    g = CeilDiv(M->p_feed[Wrap(int64_t{middle_passes} - 1, M->period)] - d, pitch);
  }
  int64_t reduction = 0;
  for (PassCursor c(K, K.first_position); c.y <= K.last_position && c.m < rs.switch_passes; c.Next()) {
    const int32_t k = Narrow(c.m);
    TX_SWITCH_ENTRY& entry = list[k];
    const TX_NOZZLE_RANGE range = c.Range();
    int32_t w = 0;
    const int32_t r = AcceptRow(lr, *X, n, middle_passes, range.first, range.end, c.y, int64_t{range.end} * pitch + c.y,
                                entry.group, 0, &w);
    entry.position = Narrow(c.y);
    entry.end_nozzle = range.end;
    entry.first_nozzle = r >= 0 ? I16(r) : range.end;
    if (r >= 0) {
      entry.group = rs.p_work_list[w].group;
      entry.sub = rs.p_work_list[w].sub;
    }
    const int32_t mask_step = reducer != nullptr ? Wrap(k, reducer->period) : 0;
    if (shared) {
      // With an end of 100, e0 80 and g 3 the first reduction is 17 and the split row 83. The next
      // pass gets 100 - 3 - 83 = 14, so the shared rows shrink by g from pass to pass. Without
      // flag 0x2 this stops after cycle_passes - 1 entries, and the last value carries over.
      if (k == 0) {
        reduction = (int64_t{range.end} - e0) - g;
      } else if ((flags & 0x2) != 0 || k < cycle_passes - 1) {
        const TX_SWITCH_ENTRY& prev = list[k - 1];
        reduction = int64_t{prev.end_nozzle} - g - prev.work_split_row;
      }
    } else if (reducer != nullptr) {
      reduction = reducer->p_nozzle_range[mask_step].end - reducer->p_nozzle_range[mask_step].first;
    } else {
      reduction = 0;
    }
    reduction = std::max<int64_t>(0, reduction);
    entry.mask_no =
        (reducer != nullptr && HasMask(*reducer) && reduction > 0) ? reducer->p_mask_no[mask_step] : kNoMask;
    // A reduction of 0 puts the split at the end nozzle, and the pass list builder then lets the
    // entry consume its rows in full.
    entry.split_row = entry.work_split_row = I16(entry.end_nozzle - reduction);
  }
  // Chain the entries of a group whose lines meet: a later entry starts no
  // later than the earlier one's split row carried over.
  for (int32_t i = 0; i < rs.switch_passes; ++i) {
    const TX_SWITCH_ENTRY& a = list[i];
    for (int32_t j = i + 1; j < rs.switch_passes; ++j) {
      TX_SWITCH_ENTRY& later = list[j];
      if (later.group != a.group || !Aligned(later.position, a.position, pitch)) continue;
      // At pitch 4, an entry at 1000 with split row 83 and the next of its group at 1200 are 50
      // nozzles apart, so the later one starts at 33 unless it already starts lower. The loop ends
      // with this nearest match; entries further on are linked from their own predecessor.
      const int64_t d = (int64_t{later.position} - a.position) / pitch;
      const int64_t start = std::max<int64_t>(0, a.work_split_row - d);
      if (a.end_nozzle - d >= 0 && start < later.first_nozzle) later.first_nozzle = I16(start);
      break;
    }
  }
}

}  // namespace vorn::tx
