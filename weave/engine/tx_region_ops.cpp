// The region operations: for one pass, which nozzles print, for which
// chip, with which index and mask, and the pass's direction.
#include <algorithm>

#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_region_walk.h"
#include "weave/engine/tx_regions.h"

namespace vorn::tx {

using region_walk::Narrow;
using region_walk::StartIndex;
using region_walk::Wrap;

namespace {

using region_walk::Chip;
using region_walk::Op;

// Keys are compared as 16-bit patterns, so the table values here and the sign-extended slot bytes
// in SlotKey must reach the same form. A value of -1 becomes 0xFFFF on both sides and still
// matches.
uint16_t GroupKey(const TX_WEAVE_PATTERN& p, int32_t gi) { return static_cast<uint16_t>(p.p_group[gi]); }
uint16_t SubKey(const TX_WEAVE_PATTERN& p, int32_t si) { return static_cast<uint16_t>(p.p_sub[si]); }
// Pass-list keys are signed bytes.
uint16_t SlotKey(uint8_t b) { return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(b))); }

using region_walk::HasMask;

// The pass record can take marks for chip t.
bool Ready(const TX_LOGIC_REGIONS* lr, int t) {
  // With no nozzles the four nozzle arrays may be null, because the loops over them are then
  // empty. The pitch must be positive because Aligned and MapRange divide by it.
  const TX_PASS_RECORD& pr = lr->pass;
  return t >= 0 && t < lr->chips.chip_count && pr.p_chip_keys != nullptr && pr.p_chip_count != nullptr &&
         (lr->region.nozzle_num == 0 || (pr.p_nozzle_kind != nullptr && pr.p_nozzle_index != nullptr &&
                                         pr.p_nozzle_chip != nullptr && pr.p_nozzle_mask != nullptr)) &&
         lr->region.mode.nozzle_pitch > 0;
}

// Kind, index and chip of nozzle n, and the mask of pattern pass fi when the
// pattern has a mask table.
void Put(TX_PASS_RECORD& pr, int32_t n, int kind, int64_t index, int t, const TX_WEAVE_PATTERN& p, int32_t fi) {
  // Without a mask table the mask entry keeps what it had. That is kNoMask from the reset at the
  // start of the run, unless an earlier mark wrote one.
  pr.p_nozzle_kind[n] = static_cast<uint8_t>(kind);
  pr.p_nozzle_index[n] = Narrow(index);
  pr.p_nozzle_chip[n] = static_cast<uint16_t>(t);
  if (HasMask(p)) pr.p_nozzle_mask[n] = p.p_mask_no[fi];
}

// Puts the nozzle back into the state the run's initial reset gives it, so a layer step can
// withdraw a mark that an earlier pattern made.
void Idle(TX_PASS_RECORD& pr, int32_t n) {
  pr.p_nozzle_kind[n] = 0;
  pr.p_nozzle_index[n] = 0;
  pr.p_nozzle_chip[n] = 0;
  pr.p_nozzle_mask[n] = kNoMask;
}

// Nozzles [j0, j1) of the current pass that a pattern range (lo, hi) of a
// pass at line y covers; the index of nozzle j is j - base.
struct Span {
  // j0 and j1 are clamped to the head, but base is the unclamped start and can be negative. A
  // range cut off at the head's edge therefore keeps its numbering: with base -3, nozzle 0 has
  // index 3.
  int32_t j0;
  int32_t j1;
  int64_t base;
};
// Nozzle n of a pass at line y prints line y + n x pitch, which nozzle n + (y - Y) / pitch of the
// current pass also prints. With range 10 to 20, pitch 4, y 108 and Y 100, start is (40 - 100 +
// 108) / 4 = 12 and the span is 12 to 22. The division is exact only if Aligned(y) holds, so
// callers test that first.
Span MapRange(int64_t lo, int64_t hi, int64_t y, int64_t Y, int32_t pitch, int32_t N) {
  const int64_t start = (lo * pitch - Y + y) / pitch;
  const int64_t j1 = std::min<int64_t>(start + hi - lo, N);
  const int64_t j0 = std::clamp<int64_t>(start, 0, N);
  // A range wholly before nozzle 0 or past the last one would give j1 below j0 or equal to it.
  // Raising j1 to j0 makes such a span empty, so loops over it do nothing.
  return {static_cast<int32_t>(j0), static_cast<int32_t>(std::max(j1, j0)), start};
}

// Where the scan of a pattern stands.
struct ScanPos {
  // y is the pass's line and fi selects both its feed and its nozzle range. gi and si select its
  // group and sub keys. m counts passes from the pattern's first one and is never wrapped, so it
  // can be compared with pass counts and used as a list index.
  int64_t y;
  int32_t fi;
  int32_t gi;
  int32_t si;
  int64_t m;
};

// Walks the passes of p while their line stays at or below `limit`, calling
// body(pos) for each until it answers false. A windowed scan starts at the
// first pass below `window_line`, jumping whole cycles first.
template <class Body>
void Scan(const TX_WEAVE_PATTERN& p, bool windowed, int64_t window_line, int64_t limit, int32_t group_len,
          Body body) {
  const int32_t P = p.period;
  ScanPos s{p.first_position, p.feed_start, p.group_start, p.sub_start, 0};
  // The three cursors wrap on their own lengths, so the group and sub sequences need not repeat
  // together with the feeds. A step can leave a cursor one past its end, so wrap has to run before
  // the next read through it.
  const auto wrap = [&] {
    s.fi = StartIndex(s.fi, P);
    s.gi = StartIndex(s.gi, group_len);
    s.si = StartIndex(s.si, p.sub_num);
  };
  // p_feed[fi] is the distance from pass fi to the next one, so it is added before the cursor
  // moves on.
  const auto step = [&] {
    s.y += p.p_feed[s.fi];
    ++s.fi;
    ++s.gi;
    ++s.si;
    ++s.m;
  };
  if (windowed && p.first_position < window_line) {
    // Skips whole cycles by division instead of stepping through them. With first_position 100,
    // window_line 1000, cycle_feed 200 and P = 4, four cycles fit, so w = 16 and y = 900. Rounding
    // down keeps y at or before the window line, so the jump passes over no line beyond it.
    // Without a positive cycle feed the loop below does all the steps.
    if (p.cycle_feed > 0) {
      const int64_t w = ((window_line - p.first_position) / p.cycle_feed) * P;
      s.fi = Wrap(int64_t{p.feed_start} + w, P);
      s.gi = Wrap(int64_t{p.group_start} + w, group_len);
      s.si = Wrap(int64_t{p.sub_start} + w, p.sub_num);
      s.m = w;
      s.y = (w / P) * p.cycle_feed + p.first_position;
    }
    for (wrap(); s.y <= window_line; wrap()) step();
  }
  // The body sees each position before the step, and a false answer ends the scan at once. If the
  // pattern starts beyond the limit, the body is not called at all.
  for (wrap(); s.y <= limit; wrap()) {
    if (!body(s)) break;
    step();
  }
}

// Working set of one marking step. pr and rs refer to the live state, while Y is a copy of the
// position at construction. A step that needs the current pass's line must therefore build its
// View after the position has been set.
struct View {
  TX_PASS_RECORD& pr;
  const TX_REGION_STATE& rs;
  int32_t N;
  int32_t pitch;
  int64_t Y;
  int64_t L;
  explicit View(TX_LOGIC_REGIONS* lr)
      : pr(lr->pass),
        rs(lr->region),
        N(lr->region.nozzle_num),
        pitch(lr->region.mode.nozzle_pitch),
        Y(lr->pass.position),
        L(int64_t{lr->region.nozzle_num - 1} * lr->region.mode.nozzle_pitch) {}
  bool Aligned(int64_t y) const { return (y - Y) % pitch == 0; }
  Span Map(const TX_NOZZLE_RANGE& r, int64_t y) const { return MapRange(r.first, r.end, y, Y, pitch, N); }
  // Limit of the scans that look at the lines of the used nozzles.
  int64_t UsedLimit(const TX_WEAVE_PATTERN& p) const {
    // The line of the last used nozzle bounds the scan, since a pass starting beyond it cannot
    // reach a used nozzle. end_nozzle is exclusive, hence the - 1. It must already hold the pass's
    // own range: while it is still 0, the limit lies one pitch before Y.
    return std::min<int64_t>(p.last_position, Y + int64_t{pr.end_nozzle - 1} * pitch);
  }
  // The shared-line scans only run near the pattern, and only with a lower
  // transition.
  bool SharedGate(const TX_WEAVE_PATTERN& p) const {
    // L is the distance from the first to the last nozzle. A pattern whose passes all start more
    // than L after Y, or end more than L before it, shares no line with this pass.
    return rs.lower_passes > 0 && p.first_position <= Y + L && Y <= int64_t{p.last_position} + L;
  }
  // Returns null for a pass number outside the list, so callers can hand in a scan's running count
  // unchecked. Entry does the same for the switch list.
  const TX_PASS_SLOT* Slot(int64_t m) const {
    return (rs.p_pass_list != nullptr && m >= 0 && m < rs.bottom_passes) ? &rs.p_pass_list[m] : nullptr;
  }
  const TX_SWITCH_ENTRY* Entry(int64_t m) const {
    return (rs.p_switch_list != nullptr && m >= 0 && m < rs.switch_passes) ? &rs.p_switch_list[m] : nullptr;
  }
};

// Nozzles of kinds 1 to 3 in the span become v.
void MarkShared(View& v, const Span& s, int value) {
  // Idle nozzles stay idle, and nozzles already at 5, 6 or 7 keep that kind, so an earlier shared
  // or take-over mark is not undone. Index, chip and mask stay as they were; only the kind
  // changes.
  for (int32_t j = s.j0; j < s.j1; ++j) {
    const uint8_t k = v.pr.p_nozzle_kind[j];
    if (k >= 1 && k <= 3) v.pr.p_nozzle_kind[j] = static_cast<uint8_t>(value);
  }
}

// Marking by the kind-1 nozzles a layer pattern covers (plain and upper
// transition form); returns the pass number that changed a nozzle, or -1.
int64_t LayerLines(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t) {
  View v(lr);
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  int64_t changed = -1;
  Scan(p, false, 0, v.UsedLimit(p), p.group_num, [&](const ScanPos& s) {
    // Kind 2 accepts coinciding passes before, at and after the current line, while other kinds
    // accept only those after it.
    if (GroupKey(p, s.gi) == keys.group && v.Aligned(s.y) && (k == 2 || s.y > v.Y)) {
      const Span sp = v.Map(p.p_nozzle_range[s.fi], s.y);
      for (int32_t j = sp.j0; j < sp.j1; ++j) {
        // Put changes the kind, so a nozzle that one pass has taken no longer matches here and the
        // first covering pass in scan order wins it.
        if (v.pr.p_nozzle_kind[j] != 1) continue;
        Put(v.pr, j, k, j - sp.base, t, p, s.fi);
        // Later passes overwrite this, so the caller gets the last pass that took a nozzle, not
        // the first.
        changed = s.m;
      }
    }
    return true;
  });
  return changed;
}

// Kinds other than 2 and 3 have no pass number in the record, so nothing is written for them.
void SetKindPass(TX_PASS_RECORD& pr, int k, int64_t m) {
  if (k == 2) pr.kind2_pass = Narrow(m);
  if (k == 3) pr.kind3_pass = Narrow(m);
}

// First pattern with `code`, or the last whose operation is `op`.
const TX_WEAVE_PATTERN* FirstWithCode(const TX_REGION_STATE& rs, int32_t code) {
  // Compares the whole code, whereas LastWithOp compares just the part that Op extracts. The first
  // match in list order wins.
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    if (rs.mode.p_pattern[i].code == code) return &rs.mode.p_pattern[i];
  }
  return nullptr;
}
const TX_WEAVE_PATTERN* LastWithOp(const TX_REGION_STATE& rs, int32_t op) {
  // Runs to the end of the list on purpose: a later pattern with the same operation replaces an
  // earlier one. The result is null if there is none.
  const TX_WEAVE_PATTERN* found = nullptr;
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    if (Op(rs.mode.p_pattern[i]) == op) found = &rs.mode.p_pattern[i];
  }
  return found;
}

void OverlapMasks(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t, bool shared) {
  // Chip t uses entry t - 1 of the overlap tables, so chip 0 has no entry and a single chip needs
  // no overlap work.
  if (lr->chips.chip_count <= 1 || t < 1 || !Ready(lr, t)) return;
  TX_PASS_RECORD& pr = lr->pass;
  const int32_t fi = TX_PatternFeedIndex(p, r);
  const TX_NOZZLE_RANGE range = p.p_nozzle_range[fi];
  TX_CHIP_KEYS& keys = pr.p_chip_keys[t];
  // The shared form copies the keys of chip 0, which must therefore be set before this runs. The
  // other form reads them from the pattern's own tables for pass r.
  if (shared) {
    keys.group = pr.p_chip_keys[0].group;
    keys.sub = pr.p_chip_keys[0].sub;
  } else {
    keys.group = GroupKey(p, TX_PatternGroupIndex(p, r));
    keys.sub = SubKey(p, TX_PatternSubIndex(p, r));
  }
  keys.first = range.first;
  keys.end = range.end;
  // The keys and the range above are written before this test, so they are recorded for the chip
  // even when there is no overlap buffer or mask table to work with.
  if (lr->chips.p_overlap == nullptr || lr->chips.p_overlap_buffer == nullptr || !HasMask(p)) return;
  const TX_CHIP_OVERLAP ov = lr->chips.p_overlap[t - 1];
  int16_t* buffer = lr->chips.p_overlap_buffer[t - 1];
  if (buffer == nullptr || ov.end <= ov.first) return;
  // Cuts the pattern's range, the overlap and the head to their common part. Buffer entries count
  // from the overlap's first nozzle: with range 380 to 500, overlap 390 to 410 and 400 nozzles,
  // nozzles 390 to 399 go to entries 0 to 9.
  const int32_t lo = std::max<int32_t>({range.first, ov.first, 0});
  const int32_t hi = std::min<int32_t>({range.end, ov.end, lr->region.nozzle_num});
  for (int32_t n = lo; n < hi; ++n) {
    // Idle nozzles leave their buffer entry untouched, so the kinds must be settled before the
    // overlap pattern's turn in the list.
    if (pr.p_nozzle_kind[n] != 0) buffer[n - ov.first] = static_cast<int16_t>(p.p_mask_no[fi]);
  }
}

}  // namespace

// ---- Own-range, slot and entry marking ---------------------------------------------------

void TX_MarkOwnRange(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int32_t r, int t) {
  if (!Ready(lr, t)) return;
  TX_PASS_RECORD& pr = lr->pass;
  const int32_t fi = TX_PatternFeedIndex(p, r);
  const TX_NOZZLE_RANGE range = p.p_nozzle_range[fi];
  // Kind 1 is the base mark and fixes the pass's line and the chip's keys, which the coincidence
  // scans read later. Kinds 2 and 3 are laid over a pass whose position is already known, so they
  // leave both alone.
  if (k == 1) {
    pr.position = TX_PatternPosition(p, r);
    pr.p_chip_keys[t].group = GroupKey(p, TX_PatternGroupIndex(p, r));
    pr.p_chip_keys[t].sub = SubKey(p, TX_PatternSubIndex(p, r));
  }
  // An empty range still leaves its position and keys recorded above, but must not widen the used
  // nozzle range.
  if (range.first == range.end) return;
  pr.first_nozzle = std::min(pr.first_nozzle, range.first);
  pr.end_nozzle = std::max(pr.end_nozzle, range.end);
  const int32_t hi = std::min<int32_t>(range.end, lr->region.nozzle_num);
  // The loop is clamped to the head, but the index counts from the range's own first nozzle, so
  // clamping does not shift it.
  for (int32_t n = std::max<int32_t>(range.first, 0); n < hi; ++n) Put(pr, n, k, n - range.first, t, p, fi);
}

void TX_ResolveShared(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int32_t r, int t) {
  if (!Ready(lr, t)) return;
  TX_PASS_RECORD& pr = lr->pass;
  const int32_t fi = TX_PatternFeedIndex(p, r);
  const TX_NOZZLE_RANGE range = p.p_nozzle_range[fi];
  const int32_t hi = std::min<int32_t>(range.end, lr->region.nozzle_num);
  for (int32_t n = std::max<int32_t>(range.first, 0); n < hi; ++n) {
    // Kind 5 is an interim mark of the shared-line scans. This step gives such nozzles of the
    // pass's own range their final kind, so it has to run after those scans.
    if (pr.p_nozzle_kind[n] == 5) Put(pr, n, k, n - range.first, t, p, fi);
  }
}

void TX_MarkPassSlot(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  const TX_PASS_SLOT* slot = v.Slot(r);
  if (slot == nullptr) return;
  // Keys and nozzle range come from the slot, while the position still comes from the pattern.
  // Nothing is written if the list has no slot for pass r.
  v.pr.p_chip_keys[t].group = SlotKey(slot->group);
  v.pr.p_chip_keys[t].sub = SlotKey(slot->sub);
  v.pr.position = TX_PatternPosition(p, r);
  v.pr.first_nozzle = std::min(v.pr.first_nozzle, slot->first_nozzle);
  v.pr.end_nozzle = std::max(v.pr.end_nozzle, slot->end_nozzle);
  const int32_t hi = std::min<int32_t>(slot->end_nozzle, v.N);
  // Just the kind is set. Index, chip and mask keep the values of the run's reset until a layer
  // step fills them in.
  for (int32_t n = std::max<int32_t>(slot->first_nozzle, 0); n < hi; ++n) v.pr.p_nozzle_kind[n] = 1;
}

void TX_MarkSwitchEntry(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  const TX_SWITCH_ENTRY* e = v.Entry(r);
  if (e == nullptr) return;
  v.pr.p_chip_keys[t].group = e->group;
  v.pr.p_chip_keys[t].sub = e->sub;
  v.pr.position = TX_PatternPosition(p, r);
  v.pr.first_nozzle = std::min(v.pr.first_nozzle, e->first_nozzle);
  v.pr.end_nozzle = std::max(v.pr.end_nozzle, e->end_nozzle);
  // The split row divides the entry's nozzles. With first 0, split 100 and end 180, nozzles 0 to
  // 99 become kind 1, and 100 to 179 become kind 3 with indices 0 to 79 and the entry's mask.
  const int32_t split = std::clamp<int32_t>(e->split_row, 0, v.N);
  for (int32_t n = std::max<int32_t>(e->first_nozzle, 0); n < split; ++n) v.pr.p_nozzle_kind[n] = 1;
  bool layer = false;
  const int32_t hi = std::min<int32_t>(e->end_nozzle, v.N);
  for (int32_t n = split; n < hi; ++n) {
    v.pr.p_nozzle_kind[n] = 3;
    v.pr.p_nozzle_index[n] = n - split;
    v.pr.p_nozzle_chip[n] = static_cast<uint16_t>(t);
    v.pr.p_nozzle_mask[n] = e->mask_no;
    layer = true;
  }
  // Numbered as passes after the middle ones, with the direction period added as for kind 3 in the
  // middle region. It is left alone if no nozzle took kind 3.
  if (layer) v.pr.kind3_pass = Narrow(int64_t{lr->region.direction_period} + lr->region.middle_passes + r);
}

// ---- Coincidence scans ---------------------------------------------------------------------

void TX_ClearLaterLines(TX_LOGIC_REGIONS* lr, int value, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  Scan(p, false, 0, v.UsedLimit(p), p.group_num, [&](const ScanPos& s) {
    if (GroupKey(p, s.gi) == keys.group && s.y > v.Y && v.Aligned(s.y)) {
      const Span sp = v.Map(p.p_nozzle_range[s.fi], s.y);
      for (int32_t j = sp.j0; j < sp.j1; ++j) {
        // The nozzle's line is also covered by a later pass of the same group, so its plain mark
        // is replaced. The runner passes 0 here, which leaves the line to that later pass.
        if (v.pr.p_nozzle_kind[j] == 1) v.pr.p_nozzle_kind[j] = static_cast<uint8_t>(value);
      }
    }
    return true;
  });
}

void TX_MarkSharedLines(TX_LOGIC_REGIONS* lr, int value, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  if (!v.SharedGate(p)) return;
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  const int64_t limit = std::min<int64_t>(p.last_position, v.Y + v.L);
  Scan(p, true, v.Y - v.L, limit, p.group_num, [&](const ScanPos& s) {
    if (s.y != v.Y && GroupKey(p, s.gi) == keys.group && v.Aligned(s.y)) {
      // value belongs to the whole scan: from the first coinciding pass with the chip's own sub
      // onwards it is 0, for this pass and for those after it. Nozzles that an earlier pass set to
      // 5 stay at 5, because MarkShared skips them.
      if (SubKey(p, s.si) == keys.sub) value = 0;
      MarkShared(v, v.Map(p.p_nozzle_range[s.fi], s.y), value);
    }
    return true;
  });
}

namespace {

// The limited scan of kLowerCodes: coinciding passes of the
// chip's group with another sub, up to the limit and the lower count.
template <class Act>
void LimitedScan(TX_LOGIC_REGIONS* lr, int32_t limit, const TX_WEAVE_PATTERN& p, int t, Act act) {
  if (!Ready(lr, t)) return;
  View v(lr);
  if (!v.SharedGate(p)) return;
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  const int64_t end = std::min<int64_t>(v.Y + v.L, int64_t{p.last_position} - limit);
  Scan(p, true, v.Y - v.L, end, p.group_num, [&](const ScanPos& s) {
    if (s.m >= v.rs.lower_passes) return false;
    if (s.y != v.Y && GroupKey(p, s.gi) == keys.group && SubKey(p, s.si) != keys.sub && v.Aligned(s.y)) {
      act(v, s, v.Map(p.p_nozzle_range[s.fi], s.y));
    }
    return true;
  });
}

}  // namespace

void TX_MarkSharedLinesLimited(TX_LOGIC_REGIONS* lr, int value, int32_t limit, const TX_WEAVE_PATTERN& p, int t) {
  LimitedScan(lr, limit, p, t, [value](View& v, const ScanPos&, const Span& sp) { MarkShared(v, sp, value); });
}

void TX_TakeOverLines(TX_LOGIC_REGIONS* lr, int k, int32_t limit, const TX_WEAVE_PATTERN& p, int t) {
  LimitedScan(lr, limit, p, t, [&](View& v, const ScanPos& s, const Span& sp) {
    for (int32_t j = sp.j0; j < sp.j1; ++j) {
      // Unlike MarkShared this replaces any kind but 0, including 5 and earlier take-overs. If
      // several passes cover a nozzle, the last one scanned sets its index and mask.
      if (v.pr.p_nozzle_kind[j] != 0) Put(v.pr, j, k, j - sp.base, t, p, s.fi);
    }
  });
}

void TX_MarkSharedSlots(TX_LOGIC_REGIONS* lr, int value, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  if (!v.SharedGate(p)) return;
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  const int64_t limit = std::min<int64_t>(p.last_position, v.Y + v.L);
  Scan(p, true, v.Y - v.L, limit, p.group_num, [&](const ScanPos& s) {
    // The pattern supplies the line of pass m and the slot supplies its keys and nozzle range.
    // Passes without a slot are skipped, but the scan goes on.
    const TX_PASS_SLOT* slot = v.Slot(s.m);
    if (slot != nullptr && s.y != v.Y && SlotKey(slot->group) == keys.group && SlotKey(slot->sub) != keys.sub &&
        v.Aligned(s.y)) {
      MarkShared(v, MapRange(slot->first_nozzle, slot->end_nozzle, s.y, v.Y, v.pitch, v.N), value);
    }
    return true;
  });
}

void TX_MarkLayerLines(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t)) return;
  const int64_t m = LayerLines(lr, k, p, t);
  if (m >= 0) SetKindPass(lr->pass, k, m);
}

void TX_MarkLayerLinesUpper(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t)) return;
  const int64_t m = LayerLines(lr, k, p, t);
  // Rebases the pass number to the end of the upper transition: with 6 upper passes, pattern pass
  // 9 is recorded as 3. This matches the middle region, which counts its own passes from 0.
  if (m >= 0) SetKindPass(lr->pass, k, m - lr->region.upper_passes);
}

void TX_MarkLayerLinesAt(TX_LOGIC_REGIONS* lr, int k, int32_t r, bool pass_list, const TX_WEAVE_PATTERN& p,
                         int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  bool changed = false;
  // With a pass list the group cursor is used as a slot index, so it has to wrap on the number of
  // slots and not on the pattern's group count.
  const int32_t group_len = pass_list ? v.rs.bottom_passes : p.group_num;
  Scan(p, false, 0, v.UsedLimit(p), group_len, [&](const ScanPos& s) {
    // Looks at pass r alone: earlier passes are walked over, and the scan ends once r has been
    // handled or passed.
    if (s.m > r) return false;
    if (s.m < r || !v.Aligned(s.y)) return true;
    uint16_t key = 0;
    if (pass_list) {
      const TX_PASS_SLOT* slot = v.Slot(s.gi);
      if (slot == nullptr) return false;
      key = SlotKey(slot->group);
    } else {
      key = GroupKey(p, s.gi);
    }
    if (key != keys.group) return false;
    const Span sp = v.Map(p.p_nozzle_range[s.fi], s.y);
    for (int32_t j = sp.j0; j < sp.j1; ++j) {
      // No test of the present kind: idle nozzles in the span are marked too, unlike in
      // LayerLines.
      Put(v.pr, j, k, j - sp.base, t, p, s.fi);
      changed = true;
    }
    return false;
  });
  if (changed) SetKindPass(v.pr, k, r);
}

void TX_MarkSplitLayer(TX_LOGIC_REGIONS* lr, int k, int32_t r, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t) || lr->region.p_layer_split == nullptr) return;
  View v(lr);
  TX_LAYER_SPLIT& split = *lr->region.p_layer_split;
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  Scan(p, false, 0, v.UsedLimit(p), p.group_num, [&](const ScanPos& s) {
    if (GroupKey(p, s.gi) == keys.group && v.Aligned(s.y) && (k == 2 || s.y > v.Y)) {
      const Span sp = v.Map(p.p_nozzle_range[s.fi], s.y);
      bool matched = false;
      for (int32_t j = sp.j0; j < sp.j1; ++j) {
        if (v.pr.p_nozzle_kind[j] != 1) continue;
        // The kind stays 1 here, so a later matching pass can still replace chip and mask. The
        // loop after the scan sets the final kinds, once the extent of all matches is known.
        v.pr.p_nozzle_chip[j] = static_cast<uint16_t>(t);
        if (HasMask(p)) v.pr.p_nozzle_mask[j] = p.p_mask_no[s.fi];
        matched = true;
      }
      if (matched) {
        v.pr.kind2_pass = v.pr.kind3_pass = Narrow(s.m);
        // slot_first grows to the furthest end of any matching span, and split_cycle keeps the
        // feed index of the last match. The runner starts slot_first at the slot's first nozzle,
        // so without a match the loop below is empty.
        split.slot_first = std::max(split.slot_first, sp.j1);
        split.split_cycle = s.fi;
      }
    }
    return true;
  });
  const TX_PASS_SLOT* slot = v.Slot(r);
  if (slot == nullptr) return;
  // The run length s of the last matching pass splits the slot into layers. With s = 40 and a slot
  // starting at nozzle 10, nozzles 10 to 49 become kind 2 with indices 0 to 39. Those from 50 on
  // become kind 3, with the index starting again at 0 every 40 nozzles. If s is 0, all become kind
  // 3 and the index just counts up.
  const TX_NOZZLE_RANGE run = p.p_nozzle_range[Wrap(split.split_cycle, p.period)];
  const int32_t s = run.end - run.first;
  const int32_t from = std::max<int32_t>(slot->first_nozzle, 0);
  const int32_t to = std::min<int32_t>(split.slot_first, v.N);
  for (int32_t n = from; n < to; ++n) {
    const int32_t i = n - slot->first_nozzle;
    v.pr.p_nozzle_kind[n] = static_cast<uint8_t>(i < s ? 2 : 3);
    v.pr.p_nozzle_index[n] = s > 0 ? i % s : i;
  }
}

void TX_MarkSwitchLayer(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  int64_t changed = -1;
  Scan(p, false, 0, v.UsedLimit(p), p.group_num, [&](const ScanPos& s) {
    const TX_SWITCH_ENTRY* e = v.Entry(s.m);
    // Entries are indexed by pass number, so the first pass without one ends the scan.
    if (e == nullptr) return false;
    if (e->group == keys.group && v.Aligned(s.y)) {
      // Only the part of the entry from its work split row on counts as layer, so the index starts
      // at 0 on that row. The mask comes from the entry, whether or not the pattern has a mask
      // table.
      const Span sp = MapRange(e->work_split_row, e->end_nozzle, s.y, v.Y, v.pitch, v.N);
      for (int32_t j = sp.j0; j < sp.j1; ++j) {
        if (v.pr.p_nozzle_kind[j] != 1) continue;
        v.pr.p_nozzle_kind[j] = static_cast<uint8_t>(k);
        v.pr.p_nozzle_index[j] = Narrow(j - sp.base);
        v.pr.p_nozzle_chip[j] = static_cast<uint16_t>(t);
        v.pr.p_nozzle_mask[j] = e->mask_no;
        changed = s.m;
      }
    }
    return true;
  });
  if (changed >= 0) v.pr.kind2_pass = Narrow(int64_t{v.rs.middle_passes} + changed);
}

void TX_MarkLayerAligned(TX_LOGIC_REGIONS* lr, int k, const TX_WEAVE_PATTERN& S, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  const TX_WEAVE_PATTERN* M = TX_RolePattern(v.rs, kOpMiddle);
  if (M == nullptr || S.first_position > v.Y + v.L || v.Y > int64_t{S.last_position} + v.L) return;
  // The partner is the pattern of the other layer. Its range shows which marks around S's span
  // have to be withdrawn below.
  const TX_WEAVE_PATTERN* partner = k == 3 ? FirstWithCode(v.rs, kOpDirection) : LastWithOp(v.rs, kOpSecondLayer);
  const TX_CHIP_KEYS keys = v.pr.p_chip_keys[t];
  int64_t y = 0;
  // The passes of S are placed on M's line sequence: y, m and the feeds come from M, while nozzle
  // ranges and group keys come from S. The feed cursor of S starts at its own beginning, but its
  // group cursor is advanced by m.
  int64_t m = region_walk::FirstPassAtOrAfter(*M, S.first_position, &y);
  int32_t cM = Wrap(int64_t{M->feed_start} + m, M->period);
  int32_t gi = Wrap(int64_t{S.group_start} + m, S.group_num);
  int32_t fi = S.feed_start;
  const int64_t limit = std::min<int64_t>(S.last_position, v.Y + v.L);
  int64_t changed = -1;
  for (;;) {
    cM = StartIndex(cM, M->period);
    fi = StartIndex(fi, S.period);
    gi = StartIndex(gi, S.group_num);
    if (y > limit) break;
    if (GroupKey(S, gi) == keys.group && (k == 2 || y > v.Y) && v.Aligned(y)) {
      const Span sp = v.Map(S.p_nozzle_range[fi], y);
      const int32_t first = v.pr.first_nozzle;
      const int32_t end = v.pr.end_nozzle;
      // True if the span and the pass's used nozzles overlap. As j0 never exceeds j1, it amounts
      // to first < j1 and j0 < end.
      if ((first < sp.j0 || first < sp.j1) && (sp.j0 < end || sp.j1 < end)) {
        // Without a partner the outer bounds equal S's own span, so the two clearing loops do
        // nothing.
        int32_t a0 = sp.j0;
        int32_t a1 = sp.j1;
        if (partner != nullptr) {
          const Span ps = v.Map(partner->p_nozzle_range[TX_PatternFeedIndex(*partner, Narrow(m))], y);
          a0 = ps.j0;
          a1 = ps.j1;
        }
        // Withdraws kind 2 where the partner reaches out before S's span. The last loop does the
        // same for kind 3 behind the span.
        for (int32_t j = a0; j < sp.j0; ++j) {
          if (v.pr.p_nozzle_kind[j] == 2) Idle(v.pr, j);
        }
        for (int32_t j = sp.j0; j < sp.j1; ++j) {
          Put(v.pr, j, k, j - sp.base, t, S, fi);
          changed = m;
        }
        for (int32_t j = sp.j1; j < a1; ++j) {
          if (v.pr.p_nozzle_kind[j] == 3) Idle(v.pr, j);
        }
      }
    }
    y += M->p_feed[cM];
    ++cM;
    ++fi;
    ++gi;
    ++m;
  }
  if (changed >= 0) SetKindPass(v.pr, k, changed);
}

void TX_MarkOffsetLayer(TX_LOGIC_REGIONS* lr, int k, int32_t r, const TX_WEAVE_PATTERN& S, int t) {
  if (!Ready(lr, t)) return;
  View v(lr);
  if (v.Y < S.first_position || v.Y > S.last_position) return;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(v.rs, kOpMiddle);
  if (M == nullptr) return;
  const TX_WEAVE_PATTERN* partner = k == 2 ? FirstWithCode(v.rs, kOpDirection) : LastWithOp(v.rs, kOpSecondLayer);
  int64_t y = 0;
  const int64_t c0 = region_walk::FirstPassAtOrAfter(*M, S.first_position, &y);
  // S starts at middle pass c0, so its feed index for middle pass r is r - c0 steps on: with c0
  // 12, r 15 and feed_start 0 it is 3, given a period above 3.
  const int32_t fi = Wrap(int64_t{S.feed_start} - c0 + r, S.period);
  const int32_t lo = S.p_nozzle_range[fi].first;
  const int32_t hi = S.p_nozzle_range[fi].end;
  int32_t lo2 = lo;
  int32_t hi2 = hi;
  if (partner != nullptr) {
    const TX_NOZZLE_RANGE pr2 = partner->p_nozzle_range[TX_PatternFeedIndex(*partner, r)];
    lo2 = pr2.first;
    hi2 = pr2.end;
  }
  const auto clip = [&v](int32_t n) { return std::clamp<int32_t>(n, 0, v.N); };
  const auto layer = [&](int32_t from, int32_t to) {
    for (int32_t n = clip(from); n < clip(to); ++n) Put(v.pr, n, k, n - lo, t, S, fi);
  };
  // Resets index and mask as well, so nothing of an earlier layer mark remains on a nozzle that
  // becomes plain.
  const auto plain = [&](int32_t from, int32_t to) {
    for (int32_t n = clip(from); n < clip(to); ++n) {
      v.pr.p_nozzle_kind[n] = 1;
      v.pr.p_nozzle_index[n] = 0;
      v.pr.p_nozzle_chip[n] = static_cast<uint16_t>(t);
      v.pr.p_nozzle_mask[n] = kNoMask;
    }
  };
  // S's range gets the layer kind and the parts where the partner extends beyond it become plain.
  // With S 20 to 60 and partner 10 to 70, nozzles 10 to 19 and 60 to 69 get kind 1, and 20 to 59
  // get kind k with indices 0 to 39.
  int32_t cursor = lo;
  if (lo < lo2) {
    layer(lo, lo2);
    cursor = lo2;
  } else if (lo2 < lo) {
    plain(lo2, lo);
  }
  layer(cursor, hi);
  cursor = std::max(cursor, hi);
  plain(cursor, hi2);
}

void TX_MarkWindowLayer(TX_LOGIC_REGIONS* lr, int k, int32_t pass, const TX_WEAVE_PATTERN& p, int t) {
  if (!Ready(lr, t) || p.p_window == nullptr) return;
  View v(lr);
  const TX_PATTERN_WINDOW& W = *p.p_window;
  const int32_t P = p.period;
  const int32_t fi = Wrap(int64_t{p.feed_start} - W.first_pass + pass, P);
  const int32_t lo = p.p_nozzle_range[fi].first;
  const int32_t hi = p.p_nozzle_range[fi].end;
  if (W.window_first == W.window_end || lo == hi || pass < W.first_pass) return;
  // Finds the pass's line as whole cycles plus the remaining feeds. With period 4, first_pass 10,
  // pass 17 and feed_start 1, one cycle is added and fi is 0, so the loop adds the feeds of 1, 2
  // and 3: seven passes in all.
  int64_t y = ((int64_t{pass} - W.first_pass) / P) * p.cycle_feed + W.base_position;
  for (int32_t i = StartIndex(p.feed_start, P); i != fi;) {
    y += p.p_feed[i];
    if (++i >= P) i = 0;
  }
  // Leaves early if no line of the pass lies in the window. The window is half-open, so a line
  // equal to window_end is outside, here and in the loop below.
  if (!(W.window_first < int64_t{hi} * v.pitch + y && int64_t{lo} * v.pitch + y < W.window_end)) return;
  const int layer = k == 2 ? 1 : 2;
  for (int32_t m = 0; m < hi - lo; ++m) {
    const int64_t line = int64_t{lo + m} * v.pitch + y;
    const int32_t j = static_cast<int16_t>((y - v.Y) / v.pitch + lo + m);
    if (line < W.window_first || line >= W.window_end || j < 0 || j >= v.N) continue;
    Put(v.pr, j, k, m, t, p, fi);
    // Window mode has no own-range step, so the used nozzle range grows here with each marked
    // nozzle.
    v.pr.first_nozzle = static_cast<int16_t>(std::min<int32_t>(v.pr.first_nozzle, j));
    v.pr.end_nozzle = static_cast<int16_t>(std::max<int32_t>(v.pr.end_nozzle, j + 1));
    if (lr->nozzle_table != nullptr) {
      // Put has just filled mask and index for nozzle j, so the nozzle table receives the same
      // values as the pass record.
      TX_NozzleTableApplyRanges(lr->nozzle_table, lr->page_ink_count, lr->p_page_ink_order, j,
                                static_cast<int16_t>(v.pr.p_nozzle_mask[j]), v.pr.p_nozzle_index[j], layer);
    }
  }
}

// ---- Chip routines ----------------------------------------------------------------------------

void TX_CopyChipKeys(TX_LOGIC_REGIONS* lr) {
  TX_CHIP_KEYS* keys = lr->pass.p_chip_keys;
  if (keys == nullptr) return;
  // Copies group and sub but leaves each chip's first and end alone. Chip 0 must have its keys by
  // now, and patterns of other chips that come later in the list rely on the copies.
  for (int32_t c = 1; c < lr->chips.chip_count; ++c) {
    keys[c].group = keys[0].group;
    keys[c].sub = keys[0].sub;
  }
}

void TX_FillChipCounts(TX_LOGIC_REGIONS* lr) {
  uint16_t* counts = lr->pass.p_chip_count;
  if (counts == nullptr) return;
  for (int32_t c = 1; c < lr->chips.chip_count; ++c) {
    // A count of 0 means not set, so chips without a count of their own take that of chip 0.
    if (counts[c] == 0) counts[c] = counts[0];
  }
}

void TX_SetChipCount(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t) {
  // The first pattern to give a chip a nonzero count wins; later ones leave it alone.
  if (!Ready(lr, t) || lr->pass.p_chip_count[t] != 0) return;
  const TX_NOZZLE_RANGE range = p.p_nozzle_range[TX_PatternFeedIndex(p, r)];
  lr->pass.p_chip_count[t] = static_cast<uint16_t>(range.end - range.first);
}

void TX_SetOverlapMasks(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t) {
  OverlapMasks(lr, p, r, t, false);
}

// For the switching and bottom regions, where chip 0 gets its keys from a switch entry or pass
// slot and not from the pattern's key tables.
void TX_SetOverlapMasksShared(TX_LOGIC_REGIONS* lr, const TX_WEAVE_PATTERN& p, int32_t r, int t) {
  OverlapMasks(lr, p, r, t, true);
}

// ---- Runner ------------------------------------------------------------------------------------

namespace {

// Gives the opposite of TX_DirectionParity: parity 0 yields direction 1 and anything else yields
// 0.
int16_t ParityDirection(int32_t n, int16_t period) { return TX_DirectionParity(n, period) == 0 ? 1 : 0; }

// The six regions in the order of their passes.
enum Region : int { kTopRegion, kUpperRegion, kMiddleRegion, kLowerRegion, kSwitchingRegion, kBottomRegion };

bool RunWindowMode(TX_LOGIC_REGIONS* lr, int32_t p) {
  TX_REGION_STATE& rs = lr->region;
  TX_PASS_RECORD& pr = lr->pass;
  if (lr->nozzle_table != nullptr) TX_NozzleTableResetMaps(lr->nozzle_table);
  const int64_t top = rs.top_passes;
  // This mode knows three sections: passes from `body` on count as bottom passes, and the
  // transition and switching counts play no part. The position has to be set before the second
  // loop, because TX_MarkWindowLayer measures from it.
  const int64_t body = top + rs.middle_passes;
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    const TX_WEAVE_PATTERN& pat = rs.mode.p_pattern[i];
    const int32_t op = Op(pat);
    if (op == kOpTop && p < top) {
      pr.position = TX_PatternPosition(pat, p);
    } else if (op == kOpMiddle && p >= top && p < body) {
      pr.position = TX_PatternPosition(pat, Narrow(p - top));
    } else if (op == kOpBottom && p >= body) {
      pr.position = TX_PatternPosition(pat, Narrow(p - body));
    }
  }
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  if (M != nullptr && M->p_window != nullptr && pr.p_chip_keys != nullptr) {
    pr.p_chip_keys[0].group = GroupKey(*M, Wrap(int64_t{M->p_window->window_group_start} + p, M->group_num));
  }
  TX_CopyChipKeys(lr);
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    const TX_WEAVE_PATTERN& pat = rs.mode.p_pattern[i];
    const int32_t op = Op(pat);
    if (kFirstLayerOps.Has(op)) TX_MarkWindowLayer(lr, 2, p, pat, Chip(pat));
    if (kSecondLayerOps.Has(op)) TX_MarkWindowLayer(lr, 3, p, pat, Chip(pat));
  }
  pr.direction = static_cast<int16_t>(TX_DirectionParity(p, rs.direction_period));
  // Pass numbers count from the first middle pass, with the direction period added for the second
  // layer. With 4 top passes and period 2, pass 10 gives 6 and 8.
  pr.kind2_pass = Narrow(int64_t{p} - top);
  pr.kind3_pass = Narrow(int64_t{rs.direction_period} - top + p);
  return true;
}

}  // namespace

bool TX_RunRegionOperations(TX_LOGIC_REGIONS* lr, int32_t q, int32_t limit) {
  TX_REGION_STATE& rs = lr->region;
  TX_PASS_RECORD& pr = lr->pass;
  const int32_t N = rs.nozzle_num;
  if (!Ready(lr, 0)) return false;
  // Nozzle marks and chip counts start afresh for each pass. The position, the direction and the
  // two layer pass numbers are not reset, so they carry over unless a step below writes them.
  for (int32_t n = 0; n < N; ++n) {
    pr.p_nozzle_kind[n] = 0;
    pr.p_nozzle_index[n] = 0;
    pr.p_nozzle_chip[n] = 0;
    pr.p_nozzle_mask[n] = kNoMask;
  }
  if (pr.p_chip_count != nullptr) {
    for (int32_t c = 0; c < lr->chips.chip_count; ++c) pr.p_chip_count[c] = 0;
  }
  // N and 0 are the neutral start for the min and max updates, so the first range marked sets both
  // ends.
  pr.first_nozzle = static_cast<int16_t>(N);
  pr.end_nozzle = 0;
  // Comes before the region search because this mode divides the passes in its own way.
  if (rs.mode.mode_flags & 0x200) return RunWindowMode(lr, q);

  const int32_t counts[] = {rs.top_passes,   rs.upper_passes,  rs.middle_passes,
                            rs.lower_passes, rs.switch_passes, rs.bottom_passes};
  int region = -1;
  // Subtracts the section counts until the rest fits. With 4 top, 2 upper and 10 middle passes, q
  // = 7 leaves 3 and then 1, which is middle pass 1. Sections with a count of 0 are passed over.
  int64_t r = q;
  for (int i = kTopRegion; i <= kBottomRegion; ++i) {
    if (r < counts[i]) {
      region = i;
      break;
    }
    r -= counts[i];
  }
  // A negative q can satisfy the very first comparison, so it is rejected here separately, along
  // with a q beyond the last section.
  if (q < 0 || region < 0) return false;
  const int32_t rp = Narrow(r);
  const int16_t D = rs.direction_period;
  TX_LAYER_SPLIT* split = rs.p_layer_split;
  const bool with_split = region == kBottomRegion && split != nullptr;
  const TX_PASS_SLOT* slot = (rs.p_pass_list != nullptr && rp < rs.bottom_passes) ? &rs.p_pass_list[rp] : nullptr;
  if (with_split) split->slot_first = slot != nullptr ? slot->first_nozzle : 0;

  // One loop over the pattern list, in list order.
  const auto loop = [&](auto&& dispatch) {
    // List order matters: a step sees the position, keys and kinds that earlier patterns left, so
    // the pattern that marks the pass's own range has to precede those that scan against it.
    for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
      const TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
      if (p.code < 0) continue;
      dispatch(p, Op(p), Chip(p));
    }
  };
  switch (region) {
    case kTopRegion:
      loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
        switch (op) {
          case kOpTop:
            // The scan needs the kind-1 marks, position and keys that the own-range step sets, and
            // the copy then hands those keys to the other chips.
            TX_MarkOwnRange(lr, 1, p, rp, t);
            TX_ClearLaterLines(lr, 0, p, t);
            TX_CopyChipKeys(lr);
            break;
          case kOpMiddle:
          case kOpUpper: TX_ClearLaterLines(lr, 0, p, t); break;
          case kOpDirection:
            TX_MarkLayerLines(lr, 3, p, t);
            TX_SetChipCount(lr, p, rp, t);
            break;
          case kOpUpperLayer:
            TX_MarkLayerLinesUpper(lr, 3, p, t);
            TX_SetChipCount(lr, p, rp, t);
            break;
          case kOpAlignedLayer: TX_MarkLayerAligned(lr, 3, p, t); break;
          case kOpOverlapTop: TX_SetOverlapMasks(lr, p, rp, t); break;
          case kOpTopFirstLayer: TX_MarkLayerLinesAt(lr, 2, rp, false, p, t); break;
          case kOpTopSecondLayer: TX_MarkLayerLinesAt(lr, 3, rp, false, p, t); break;
          default: break;
        }
      });
      break;
    case kUpperRegion:
      loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
        switch (op) {
          case kOpMiddle: TX_ClearLaterLines(lr, 0, p, t); break;
          case kOpDirection:
            TX_MarkLayerLines(lr, 3, p, t);
            TX_SetChipCount(lr, p, rp, t);
            break;
          case kOpUpper:
            TX_MarkOwnRange(lr, 1, p, rp, t);
            TX_ClearLaterLines(lr, 0, p, t);
            TX_CopyChipKeys(lr);
            break;
          case kOpUpperLayer: TX_MarkOwnRange(lr, 2, p, rp, t); break;
          case kOpAlignedLayer: TX_MarkLayerAligned(lr, 3, p, t); break;
          case kOpOverlapUpper: TX_SetOverlapMasks(lr, p, rp, t); break;
          default: break;
        }
      });
      break;
    case kMiddleRegion:
      loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
        switch (op) {
          case kOpMiddle: TX_MarkOwnRange(lr, 1, p, rp, t); break;
          case kOpBottom: TX_MarkSharedSlots(lr, 5, p, t); break;
          case kOpDirection: TX_MarkOwnRange(lr, 2, p, rp, t); break;
          case kOpSecondLayer:
            TX_MarkOwnRange(lr, 3, p, rp, t);
            TX_SetChipCount(lr, p, rp, t);
            break;
          case kOpLower: TX_MarkSharedLinesLimited(lr, 5, limit, p, t); break;
          case kOpTakeOver: TX_TakeOverLines(lr, 7, limit, p, t); break;
          case kOpTakeOverSwapped: TX_TakeOverLines(lr, 6, limit, p, t); break;
          case kOpAlignedLayer: TX_MarkOffsetLayer(lr, 2, rp, p, t); break;
          case kOpMiddleEnd: TX_MarkOffsetLayer(lr, 3, rp, p, t); break;
          case kOpOverlapMiddle: TX_SetOverlapMasks(lr, p, rp, t); break;
          default: break;
        }
      });
      break;
    case kLowerRegion:
      // Three loops because each builds on complete results of the one before: first the pass's
      // own marks and keys, then the scans for shared lines, then the final kinds for what is
      // still 5.
      loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
        if (op == kOpLower) {
          TX_MarkOwnRange(lr, 1, p, rp, t);
          TX_CopyChipKeys(lr);
        } else if (op == kOpOverlapMiddle) {
          TX_SetOverlapMasks(lr, p, rp, t);
        }
      });
      loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
        switch (op) {
          case kOpMiddle:
          case kOpSecondLayer: TX_MarkSharedLines(lr, 5, p, t); break;
          case kOpBottom: TX_MarkSharedSlots(lr, 5, p, t); break;
          case kOpLower: TX_MarkSharedLinesLimited(lr, 5, limit, p, t); break;
          case kOpTakeOver: TX_TakeOverLines(lr, 7, limit, p, t); break;
          case kOpTakeOverSwapped: TX_TakeOverLines(lr, 6, limit, p, t); break;
          default: break;
        }
      });
      loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
        // The kinds are the reverse of those in the loop above: a take-over pattern gives 7 to
        // lines of its other passes and 6 to those of its own pass, and the swapped pattern does
        // the opposite.
        if (op == kOpTakeOver) TX_ResolveShared(lr, 6, p, rp, t);
        if (op == kOpTakeOverSwapped) TX_ResolveShared(lr, 7, p, rp, t);
      });
      // The lower transition keeps the direction and the layer passes.
      return true;
    case kSwitchingRegion:
      loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
        switch (op) {
          case kOpSecondLayer: TX_MarkLayerLines(lr, 2, p, t); break;
          case kOpSwitching:
            // The entry has to be marked first, since TX_MarkSwitchLayer converts only kind-1
            // nozzles and reads the position and keys set here.
            TX_MarkSwitchEntry(lr, p, rp, t);
            TX_MarkSwitchLayer(lr, 2, p, t);
            TX_CopyChipKeys(lr);
            break;
          case kOpMiddleEnd: TX_MarkLayerAligned(lr, 2, p, t); break;
          case kOpOverlapSwitching: TX_SetOverlapMasksShared(lr, p, rp, t); break;
          default: break;
        }
      });
      break;
    default:  // kBottomRegion
      if (with_split) {
        loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
          switch (op) {
            case kOpBottom:
              TX_MarkPassSlot(lr, p, rp, t);
              TX_CopyChipKeys(lr);
              break;
            case kOpSecondLayer:
              TX_MarkSplitLayer(lr, 2, rp, p, t);
              TX_SetChipCount(lr, p, rp, t);
              break;
            case kOpOverlapBottom: TX_SetOverlapMasksShared(lr, p, rp, t); break;
            case kOpBottomFirstLayer: TX_MarkLayerLinesAt(lr, 2, rp, true, p, t); break;
            case kOpBottomSecondLayer: TX_MarkLayerLinesAt(lr, 3, rp, true, p, t); break;
            default: break;
          }
        });
      } else {
        loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
          switch (op) {
            case kOpBottom:
              TX_MarkPassSlot(lr, p, rp, t);
              TX_CopyChipKeys(lr);
              break;
            case kOpSecondLayer: TX_MarkLayerLines(lr, 2, p, t); break;
            case kOpSwitching: TX_MarkSwitchLayer(lr, 2, p, t); break;
            case kOpMiddleEnd: TX_MarkLayerAligned(lr, 2, p, t); break;
            case kOpOverlapBottom: TX_SetOverlapMasksShared(lr, p, rp, t); break;
            case kOpBottomFirstLayer: TX_MarkLayerLinesAt(lr, 2, rp, true, p, t); break;
            case kOpBottomSecondLayer: TX_MarkLayerLinesAt(lr, 3, rp, true, p, t); break;
            default: break;
          }
        });
        // Runs after all layer marks: the layer scans accept just kind 1, so a nozzle already
        // turned to 5 would miss its layer index and chip.
        loop([&](const TX_WEAVE_PATTERN& p, int32_t op, int t) {
          switch (op) {
            case kOpMiddle: TX_MarkSharedLines(lr, 5, p, t); break;
            case kOpLower: TX_MarkSharedLinesLimited(lr, 5, limit, p, t); break;
            case kOpTakeOver: TX_TakeOverLines(lr, 7, limit, p, t); break;
            case kOpTakeOverSwapped: TX_TakeOverLines(lr, 6, limit, p, t); break;
            default: break;
          }
        });
      }
      break;
  }
  // The comparison relies on the enum following the pass order: it covers the top, upper and
  // middle regions.
  if (region <= kMiddleRegion || with_split) TX_FillChipCounts(lr);
  // Idles the slot's nozzles behind the part that TX_MarkSplitLayer handled. slot_first has its
  // final value only after the pattern loop, so this cannot move up.
  if (with_split && slot != nullptr && split->p_clear != nullptr && split->p_clear[rp] != 0) {
    const int32_t hi = std::min<int32_t>(slot->end_nozzle, N);
    for (int32_t n = std::max<int32_t>(split->slot_first, 0); n < hi; ++n) pr.p_nozzle_kind[n] = 0;
  }
  switch (region) {
    case kTopRegion:
    case kUpperRegion:
      if (pr.kind3_pass != -1) pr.direction = ParityDirection(pr.kind3_pass, D);
      // Counts back from the first middle pass: with 4 upper passes, pass 1 becomes -3, and the
      // numbering runs on into 0 at the middle region.
      if (region == kUpperRegion) pr.kind2_pass = rp - rs.upper_passes;
      break;
    case kMiddleRegion:
      pr.direction = static_cast<int16_t>(TX_DirectionParity(rp, D));
      // Overwrites whatever the marking steps recorded: here both layers belong to the current
      // pass, and the second is numbered one direction period later.
      pr.kind2_pass = rp;
      pr.kind3_pass = Narrow(int64_t{D} + rp);
      break;
    default:
      if (pr.kind2_pass != -1) {
        // The direction is taken from the number before the period is added. The sum then follows
        // the second-layer numbering of the middle region: pass 12 with period 8 is stored as 20.
        pr.direction = ParityDirection(pr.kind2_pass, D);
        pr.kind2_pass = Narrow(int64_t{pr.kind2_pass} + D);
      }
      break;
  }
  return true;
}

}  // namespace vorn::tx
