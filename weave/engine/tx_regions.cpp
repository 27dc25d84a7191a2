/*
 * Places a mode's patterns on a page, counts the passes of each region and turns a pass number
 * into a pass record. An alignment (plain or cyclic) searches the phase tables, packs the shifts
 * into a TX_PLACEMENT, rewrites the patterns' first and last positions in place and then counts on
 * the placed positions. Counts, start indices and page shift are left in lr->region, where
 * TX_ResolvePass and TX_TotalPasses read them, so an alignment has to succeed first. Since
 * placement overwrites its own input, a second alignment needs the patterns with their unplaced
 * positions again.
 */
#include "weave/engine/tx_regions.h"

#include <algorithm>

#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_page_setup.h"
#include "weave/engine/tx_region_walk.h"
#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

using region_walk::Narrow;
using region_walk::StartIndex;
using region_walk::Sum;
using region_walk::Wrap;

// ---- Pattern arithmetic ------------------------------------------------------------------

int32_t TX_PatternFeedIndex(const TX_WEAVE_PATTERN& p, int32_t r) { return Wrap(int64_t{p.feed_start} + r, p.period); }
// Group keys cycle at group_num, independently of the feed period, so the same feed index can meet
// different keys. A group_num below 1 gives index 0.
int32_t TX_PatternGroupIndex(const TX_WEAVE_PATTERN& p, int32_t r) {
  return Wrap(int64_t{p.group_start} + r, p.group_num);
}
int32_t TX_PatternSubIndex(const TX_WEAVE_PATTERN& p, int32_t r) { return Wrap(int64_t{p.sub_start} + r, p.sub_num); }

// Whole cycles are added through cycle_feed and the rest feed by feed. With feeds 2, 3, 5,
// cycle_feed 10, feed_start 1 and first_position 0, pass 4 is one cycle (10) plus the feed 3, so
// 13.
int32_t TX_PatternPosition(const TX_WEAVE_PATTERN& p, int32_t r) {
  return Narrow(region_walk::PositionOf(p, r));
}

// p_role runs parallel to kRoleCodes. Callers take a null result to mean that the mode has no such
// pattern and choose their rules by it.
TX_WEAVE_PATTERN* TX_RolePattern(const TX_REGION_STATE& region, int16_t code) {
  for (int i = 0; i < kRoleCount; ++i) {
    if (kRoleCodes[i] == code) return region.p_role[i];
  }
  return nullptr;
}

namespace {

using region_walk::Op;

// Cyclic table lookup: from entry `k` with nothing consumed, step on
// (wrapping) while x - consumed reaches past the entry's length. A table
// whose lengths do not sum above 0 is walked at most once round.
struct Hit {
  int32_t k;
  int64_t consumed;
};
// An x exactly on a boundary belongs to the next entry: with lengths 4 and 6, x = 4 and x = 7 both
// give k = 1, consumed = 4. length[k] is read before any check, so n must be at least 1 and k a
// valid index. stepped_values gains the values of the entries passed, not that of the entry hit.
Hit Lookup(const int16_t* length, int32_t n, int32_t k, int64_t x, int64_t* stepped_values = nullptr,
           const int16_t* values = nullptr) {
  // Without a positive sum a full round brings x no closer, and the loop might not end.
  const bool bounded = Sum(length, n) <= 0;
  int64_t consumed = 0;
  for (int32_t steps = 0; x - consumed >= length[k]; ++steps) {
    if (bounded && steps >= n) break;
    consumed += length[k];
    if (stepped_values != nullptr) *stepped_values += values[k];
    k = (k + 1) % n;
  }
  return {k, consumed};
}

// The value of a hit at x: the entry's value, or with its relative flag the
// value less what was consumed on the way, plus x.
int64_t HitValue(const int16_t* value, const int16_t* relative, const Hit& hit, int64_t x) {
  // A relative entry grows with x inside its own length: value 10, consumed 4 and x = 7 give 13.
  const int64_t v = value[hit.k];
  return relative[hit.k] != 0 ? v - hit.consumed + x : v;
}

}  // namespace

// ---- Placement --------------------------------------------------------------------------

namespace {

// What a negative position counts back from: the page end less the shift
// a' and, by the pattern's rule, the phase of table A (its consumed length
// sA and value vA), or the page end less the secondary table's x and, by
// rule, its consumed length cS and value vS.
enum class Anchor {
  kShifted,              // - a' + page_end
  kShiftedPhase,         // - a' + page_end + sA
  kShiftedPhaseValue,    // - a' + page_end + sA + vA
  kSecondaryPhase,       // - xS + page_end + cS
  kSecondaryPhaseValue,  // - xS + page_end + cS + vS
};

// With page_end 1000, a = 30 and sA = 12, position -10 becomes 960 by kShifted and 972 by
// kShiftedPhase.
int64_t Anchored(int64_t position, Anchor anchor, const TX_PLACEMENT& v) {
  const int64_t end = v.page_end;
  switch (anchor) {
    case Anchor::kShifted: return position - v.a + end;
    case Anchor::kShiftedPhase: return position - v.a + end + v.sA;
    case Anchor::kShiftedPhaseValue: return position - v.a + end + v.sA + v.vA;
    case Anchor::kSecondaryPhase: return position - v.xS + end + v.cS;
    case Anchor::kSecondaryPhaseValue: return position - v.xS + end + v.cS + v.vS;
  }
  return position;
}

// Both placements: a non-negative first position and a positive last
// position count from the origin, a last position of 0 is the page's last
// line, and a negative position counts back by the anchor that the rule
// (first_rule, last_rule) gives the pattern.
template <class FirstRule, class LastRule>
void Place(TX_REGION_STATE& rs, const TX_PLACEMENT& v, FirstRule first_rule, LastRule last_rule) {
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
    // Both positions are read before either is written. The rules get the half-updated pattern, so
    // they may depend on its code but not on its positions.
    const int64_t first = p.first_position;
    const int64_t last = p.last_position;
    p.first_position = Narrow(first < 0 ? Anchored(first, first_rule(p), v) : first - rs.mode.origin);
    if (last == 0) {
      p.last_position = Narrow(int64_t{v.page_end} - 1);
    } else {
      p.last_position = Narrow(last < 0 ? Anchored(last, last_rule(p), v) : last - rs.mode.origin);
    }
  }
}

}  // namespace

void TX_PlacePatterns(TX_LOGIC_REGIONS* lr, const TX_PLACEMENT& v) {
  TX_REGION_STATE& rs = lr->region;
  const bool lower = TX_RolePattern(rs, kOpLower) != nullptr;
  const bool switching = TX_RolePattern(rs, kOpSwitching) != nullptr;
  Place(
      rs, v,
      [lower](const TX_WEAVE_PATTERN& p) {
        if (kBottomPlacedCodes.Has(p.code)) return Anchor::kShiftedPhaseValue;
        // The extra pattern follows the secondary table only when a lower pattern exists;
        // otherwise it is placed by the plain shift.
        if (kSecondaryPlacedCodes.Has(p.code) || (p.code == kOpExtra && lower)) return Anchor::kSecondaryPhaseValue;
        return Anchor::kShifted;
      },
      [lower, switching](const TX_WEAVE_PATTERN& p) {
        if (kBottomCodes.Has(p.code)) return Anchor::kShiftedPhaseValue;
        // A middle pattern ends at the secondary phase only if a lower or switching pattern is
        // present. Without one it ends at table A's phase like the remaining patterns.
        if ((!lower && !switching) || !kMiddleCodes.Has(p.code)) return Anchor::kShiftedPhase;
        return Anchor::kSecondaryPhase;
      });
}

void TX_PlacePatternsSwitching(TX_LOGIC_REGIONS* lr, const TX_PLACEMENT& v) {
  Place(
      lr->region, v,
      [](const TX_WEAVE_PATTERN& p) {
        if (kBottomCodes.Has(p.code)) return Anchor::kShiftedPhaseValue;
        if (kSwitchingCodes.Has(p.code)) return Anchor::kSecondaryPhaseValue;
        return Anchor::kShifted;
      },
      [](const TX_WEAVE_PATTERN& p) {
        if (kBottomCodes.Has(p.code)) return Anchor::kShiftedPhaseValue;
        if (kSwitchingCodes.Has(p.code)) return Anchor::kSecondaryPhaseValue;
        // Tested on the operation, so the chip part of the code is ignored here, while the two
        // checks above compare the full code.
        if (kMiddleCodes.Has(Op(p))) return Anchor::kSecondaryPhase;
        return Anchor::kShiftedPhase;
      });
}

// ---- Region counts ------------------------------------------------------------------------

int32_t TX_CountRegionPasses(TX_LOGIC_REGIONS* lr, int32_t ext, bool list, int16_t g, uint16_t h) {
  // Expects placed positions. g is the starting feed index of the switching and lower patterns, h
  // that of the bottom ones. Patterns are handled in table order and later ones use the counts of
  // earlier ones, so the middle pattern has to precede those that continue or subtract its passes.
  // On an error the patterns already handled keep their new values.
  TX_REGION_STATE& rs = lr->region;
  const TX_WEAVE_PATTERN* lower = TX_RolePattern(rs, kOpLower);
  const int32_t pitch = rs.mode.nozzle_pitch;
  rs.code5_listed = 0;
  TX_WEAVE_PATTERN* middle = nullptr;  // the middle pattern met so far
  // The keys go on from the middle region's last pass.
  const auto continue_middle_keys = [&rs, &middle](TX_WEAVE_PATTERN& p) {
    if (middle == nullptr) return;
    // With group_start 0, group_num 4 and 10 middle passes, the next region starts at group index
    // 2, the key that middle pass 10 would have had.
    p.group_start = static_cast<int16_t>(Wrap(int64_t{middle->group_start} + rs.middle_passes, middle->group_num));
    p.sub_start = static_cast<int16_t>(Wrap(int64_t{middle->sub_start} + rs.middle_passes, middle->sub_num));
  };
  for (int32_t i = 0; i < rs.mode.pattern_num; ++i) {
    TX_WEAVE_PATTERN& p = rs.mode.p_pattern[i];
    const int32_t code = p.code;
    const int32_t op = Op(p);
    const int32_t P = p.period;
    // Clears what an earlier alignment left behind. sub_start is not reset here; it changes only
    // where the middle keys are continued.
    p.feed_start = 0;
    p.group_start = 0;
    if (kBottomPlacedCodes.Has(code) || op == kOpOverlapBottom) {
      p.feed_start = static_cast<int16_t>(h);
    } else if (kSwitchingCodes.Has(code) || op == kOpOverlapSwitching) {
      // g is wrapped to this pattern's own period, since the alignment may have raised it to one
      // past the last index.
      p.feed_start = static_cast<int16_t>(Wrap(g, P));
    } else if ((kLowerCodes.Has(code) || code == kOpExtra) && lower != nullptr) {
      p.feed_start = g;
    }
    int64_t n = 0;
    const bool own = kCountedFromFirst.Has(code);
    if (own || kCountedFromExtension.Has(code)) {
      // ext moves only the start of the count, not the pattern's first position.
      const int64_t start = own ? int64_t{p.first_position} : int64_t{p.first_position} + ext;
      const int64_t span = int64_t{p.last_position} - start;
      if (span < 0) return kLogicErrOffset;
      // Whole cycles are skipped by division, so cycle_feed must equal the sum of the feeds and
      // not be 0. The rest is walked, and a pass exactly on last_position counts. Feeds 2 and 3
      // from 0 to 12: two cycles give 4 passes, then 10 and 12 make 6.
      n = (span / p.cycle_feed) * P;
      const int64_t pos = (n / P) * p.cycle_feed + start;
      n += region_walk::CountUpTo(p, pos, p.feed_start, p.last_position);
    }
    const int32_t count = Narrow(n);
    // Compares the full code, so a pattern with the same operation on another chip does not
    // overwrite the region's count.
    switch (code) {
      case kOpTop: rs.top_passes = count; break;
      case kOpUpper: rs.upper_passes = count; rs.upper_first = p.first_position; break;
      case kOpMiddle: rs.middle_passes = count; rs.middle_first = p.first_position; middle = &p; break;
      case kOpLower: rs.lower_passes = count; rs.lower_first = p.first_position; break;
      case kOpSwitching: rs.switch_passes = count; rs.switch_first = p.first_position; break;
      case kOpBottom: rs.bottom_passes = count; rs.bottom_first = p.first_position; break;
      default: break;
    }
    // This pattern's count includes the passes of the middle or lower region, so only the surplus
    // is stored. The count subtracted must already have been renewed in this call.
    if (code == kOpExtra) {
      if (lower == nullptr) {
        rs.extra_passes = count - rs.middle_passes;
      } else {
        rs.extra_passes = count - rs.lower_passes;
        continue_middle_keys(p);
      }
    }
    // Selected by operation, so extra patterns of other chips are listed too. The entries are
    // indices into p_pattern, and code5_count caps the list.
    if (op == kOpExtra && list && rs.p_code5_list != nullptr && rs.code5_listed < rs.code5_count) {
      rs.p_code5_list[rs.code5_listed++] = i;
    }
    if (code == kOpDirection) {
      // The first later pass with pass 0's group key on the same line phase.
      const auto phase = [pitch](int64_t y) {
        if (y < 0) y *= 1 - pitch;
        return y % pitch;
      };
      const int64_t y0 = p.first_position;
      const int16_t g0 = p.p_group[TX_PatternGroupIndex(p, 0)];
      int64_t y = y0;
      int32_t fi = StartIndex(p.feed_start, P);
      for (int32_t k = 0; y <= p.last_position; ++k) {
        // k is the distance in passes from pass 0. If the pattern ends without a match,
        // direction_period keeps its former value.
        if (y != y0 && p.p_group[TX_PatternGroupIndex(p, k)] == g0 && phase(y) == phase(y0)) {
          rs.direction_period = static_cast<int16_t>(k);
          break;
        }
        y += p.p_feed[fi];
        if (++fi >= P) fi = 0;
      }
    }
    // Lays this pattern over the last m passes of the middle region, m being the number of passes
    // its own span holds. With 10 middle passes and m = 3 it runs from pass 7 to pass 9, hence
    // only m - 1 feeds are added. If m exceeds the middle count it starts at pass 0.
    if (code == kOpMiddleEnd && middle != nullptr) {
      const int64_t m = region_walk::CountUpTo(p, p.first_position, p.feed_start, p.last_position);
      const int64_t r = std::max<int64_t>(0, rs.middle_passes - m);
      int64_t pos = region_walk::PositionOf(*middle, r);
      p.first_position = Narrow(pos);
      int32_t c = Wrap(middle->feed_start + r, middle->period);
      for (int64_t j = 0; j + 1 < m; ++j) {
        pos += middle->p_feed[c];
        if (++c >= middle->period) c = 0;
      }
      p.last_position = Narrow(pos);
    }
    if (kLowerCodes.Has(code)) continue_middle_keys(p);
  }
  return kLogicOk;
}

// ---- Alignment ------------------------------------------------------------------------------

namespace {

// Result of the table A search: the value and consumed length for the placement, and h, the feed
// index at which the bottom patterns start.
struct ASearch {
  int64_t vA = 0;
  int64_t sA = 0;
  int32_t h = 0;
};

// The A search of both alignments: from entry `start`, with extra lines
// already consumed.
ASearch SearchA(TX_REGION_STATE& rs, int32_t start, int64_t a, int64_t extra) {
  // The entry is found with a - extra, but a relative value is worked out from the full a. As a
  // side effect, window_select is set when the mode has a table for it.
  const TX_WEAVE_MODE& m = rs.mode;
  const Hit hit = Lookup(m.p_a_length, m.a_num, Wrap(start, m.a_num), a - extra);
  ASearch r;
  r.sA = hit.consumed;
  r.vA = HitValue(m.p_a_value, m.p_a_relative, hit, a);
  r.h = m.p_a_bottom_start != nullptr ? m.p_a_bottom_start[hit.k] : 0;
  if (m.p_a_window_select != nullptr) rs.window_select = static_cast<int16_t>(m.p_a_window_select[hit.k]);
  return r;
}

// Sum of phase table A, or 0 when it cannot be used.
int64_t PhaseSumA(const TX_WEAVE_MODE& m) { return m.a_num < 1 ? 0 : Sum(m.p_a_length, m.a_num); }
// A missing table and one without a positive sum both fail the callers' test for a sum below 1,
// which must come before any modulo by it.
int64_t PhaseSumB(const TX_WEAVE_MODE& m) { return m.b_num < 1 ? 0 : Sum(m.p_b_length, m.b_num); }

// The switching start x of both alignments in phase table B: xS is x modulo
// the table's sum, then its hit with the consumed length cS and value vS.
struct BSearch {
  int64_t xS = 0;
  int64_t cS = 0;
  int64_t vS = 0;
  int32_t k = 0;
};
// 0, 3024 (table B cannot be used) or 3023 (x is negative).
int32_t SearchB(const TX_WEAVE_MODE& m, int64_t x, BSearch* out) {
  const int64_t SB = PhaseSumB(m);
  if (SB < 1) return kLogicErrPhase;
  if (x < 0) return kLogicErrOffset;
  BSearch r;
  // Reduced below the sum, x needs less than one round. With lengths 8 and 12, x = 50 gives xS =
  // 10, entry 1 and cS = 8; a relative value of 5 there becomes 7.
  r.xS = x % SB;
  const Hit hit = Lookup(m.p_b_length, m.b_num, 0, r.xS);
  r.cS = hit.consumed;
  r.vS = HitValue(m.p_b_value, m.p_b_relative, hit, r.xS);
  r.k = hit.k;
  *out = r;
  return kLogicOk;
}

}  // namespace

// Finds the shift a and the start entry for table A in one of three ways: through table B if there
// is a switching pattern, else through table C if there is a lower pattern, else from the page end
// alone. Errors found before placement leave the positions untouched; an error from the count
// comes after they were rewritten.
int32_t TX_AlignPatterns(TX_LOGIC_REGIONS* lr, int32_t page_end, int32_t ext, bool list) {
  TX_REGION_STATE& rs = lr->region;
  TX_WEAVE_MODE& mode = rs.mode;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  const TX_WEAVE_PATTERN* T = TX_RolePattern(rs, kOpLower);
  TX_WEAVE_PATTERN* K = TX_RolePattern(rs, kOpSwitching);
  const TX_WEAVE_PATTERN* Z = TX_RolePattern(rs, kOpBottom);
  if (M == nullptr) return kLogicErrOffset;
  const uint32_t flags = mode.mode_flags;
  const int64_t last_mid_feed = (flags & 0x4) ? 0 : M->p_feed[M->period - 1];
  const int64_t SA = PhaseSumA(mode);
  if (SA < 1) return kLogicErrPhase;
  const int64_t z_first = Z != nullptr ? Z->first_position : 0;
  // Lines from the middle pattern's placed first position to the page end. Adding a position that
  // counts back from the end gives that position's distance from the middle start.
  const int64_t base = int64_t{mode.origin} - M->first_position + page_end;

  int64_t a = 0, extra = 0, xS = 0, cS = 0, vS = 0, sK = 0;
  int32_t a_start = 0;
  int64_t g = 0;
  const bool collapse = K != nullptr && (flags & 0x22) == 0x22;
  if (K != nullptr) {
    BSearch found;
    if (const int32_t rc = SearchB(mode, base + K->first_position + last_mid_feed, &found); rc != kLogicOk) return rc;
    xS = found.xS;
    cS = found.cS;
    vS = found.vS;
    g = Wrap(mode.p_b_switch_start[found.k], K->period);
    const int32_t KP = K->period;
    // Flag 0x20 alone takes the shift straight from table B, 0x20 with 0x2 collapses the switching
    // region, and any other setting measures the shift to the bottom pattern.
    if ((flags & 0x20) && !(flags & 0x2)) {
      a = xS;
    } else if (collapse) {
      // Two indices run over the same feeds: j decides how many passes fit before last_position,
      // while q, started from g, picks the feeds summed into sK. With feeds of 4, first -20 and
      // last -8, pos goes -16, -12, -8 and sK becomes 8.
      int64_t pos = int64_t{K->first_position} + K->p_feed[0];
      int32_t j = 1;
      int64_t q = g;
      for (;;) {
        ++q;
        if (pos >= K->last_position) break;
        j = StartIndex(j, KP);
        sK += K->p_feed[Wrap(q, KP)];
        pos += K->p_feed[j++];
      }
      // A walk that lands exactly on last_position goes on until it is past it, so q also moves
      // on, but sK does not grow.
      if (pos == K->last_position) {
        while (pos <= K->last_position) {
          j = StartIndex(j, KP);
          pos += K->p_feed[j++];
          ++q;
        }
      }
      a = 0;
      a_start = Wrap(q, KP);
      // Raised only after q has started from the old value. It can now equal the period; the pass
      // count wraps it for the switching patterns.
      ++g;
    } else {
      // Distance from the switching start to the bottom start, plus the part of xS inside the
      // table B entry. With z_first -10, switching first -50, xS 10, cS 8 and SA 30 this is 42 %
      // 30 = 12.
      a = (z_first - K->first_position - cS + xS) % SA;
      // Each lookup starts at the entry the previous feed reached with nothing consumed, so lines
      // left over from one feed are not carried into the next.
      int32_t iA = 0;
      // A entries that fit into the switching feeds before the start.
      for (int32_t m = KP - 1; m != g; m = (m + 1) % KP) iA = Lookup(mode.p_a_length, mode.a_num, iA, K->p_feed[m]).k;
      a_start = iA;
      ++g;
    }
  } else if (T != nullptr) {
    int64_t SC = mode.c_num < 1 ? 0 : Sum(mode.p_c_length, mode.c_num);
    // A divisor of 1 keeps the modulo below defined when table C is absent or has no positive sum;
    // xS is then 0.
    if (SC <= 0) SC = 1;
    xS = base + T->first_position + last_mid_feed;
    if (xS < 0) return kLogicErrOffset;
    xS %= SC;
    int64_t acc = 0;
    if (mode.c_num >= 1) {
      // acc collects the values of the C entries passed on the way to xS; it is needed below to
      // find the entry of table A.
      const Hit hit = Lookup(mode.p_c_length, mode.c_num, 0, xS, &acc, mode.p_c_value);
      cS = hit.consumed;
      vS = mode.p_c_value[hit.k];
      g = mode.p_c_lower_start[hit.k];
      a = (z_first - T->first_position - cS + xS) % SA;
      // Step over C entries while their values fit into a.
      const bool bounded = Sum(mode.p_c_value, mode.c_num) <= 0;
      // Goes on from the entry just hit. With a = 25 and values of 10, extra becomes 20 and 5
      // lines remain for the table A search.
      int32_t k = hit.k;
      for (int32_t steps = 0; a - extra >= mode.p_c_value[k]; ++steps) {
        if (bounded && steps >= mode.c_num) break;
        extra += mode.p_c_value[k];
        k = (k + 1) % mode.c_num;
      }
    } else {
      a = (z_first - T->first_position + xS) % SA;
    }
    // Converts the lines covered by C values into an entry of table A, rounding up: with lengths 8
    // and 12, a remainder of 5 already gives entry 1.
    int64_t t = (acc + extra) % SA;
    int32_t e = 0;
    while (t > 0) {
      t -= mode.p_a_length[e];
      e = (e + 1) % mode.a_num;
    }
    a_start = e;
  } else {
    const int64_t x = base + z_first;
    if (x < 0) return kLogicErrOffset;
    a = x % SA;
  }
  const ASearch found = SearchA(rs, a_start, a, extra);
  int64_t sA = found.sA;
  int64_t a_shift = a;
  // The collapsed region takes its shift from the table B hit and its phase from the feeds summed
  // above. last_position has to be set before the placement, which converts both ends.
  if (collapse) {
    a_shift = xS - cS - vS;
    sA = sK;
    K->last_position = K->first_position;
  } else if (T != nullptr) {
    a_shift = a - extra;
  }
  const TX_PLACEMENT v{page_end, a_shift, sA, found.vA, xS, cS, vS};
  if ((flags & 0x21) == 0x21) {
    TX_PlacePatternsSwitching(lr, v);
  } else {
    TX_PlacePatterns(lr, v);
  }
  // Runs after the placement because it counts between placed positions. page_shift and page_phase
  // are renewed only if it succeeds.
  const int32_t rc = TX_CountRegionPasses(lr, ext, list, static_cast<int16_t>(g), static_cast<uint16_t>(found.h));
  if (rc != kLogicOk) return rc;
  rs.page_shift = Narrow(int64_t{page_end} - a_shift);
  rs.page_phase = Narrow(xS);
  return kLogicOk;
}

// Middle feed index that follows the feed carrying the sum past f. With feeds 3 and 5, f = 2 gives
// 1, while f = 3 needs the second feed as well and gives 0. The cycle_feed test keeps the loop
// from running without progress.
int16_t TX_PhaseAfterFeed(const TX_LOGIC_REGIONS* lr, int32_t f) {
  const TX_WEAVE_PATTERN* M = TX_RolePattern(lr->region, kOpMiddle);
  if (M == nullptr || M->cycle_feed <= 0) return 0;
  int64_t sum = 0;
  int32_t i = 0;
  for (;;) {
    sum += M->p_feed[i];
    if (sum > f) break;
    if (++i >= M->period) i = 0;
  }
  return static_cast<int16_t>((i + 1) % M->period);
}

// Variant in which the switching and bottom feeds take over the middle pattern's deviations from
// excess_base, so their cycles follow its phase. The feed tables are changed in place, hence
// TX_CopyCyclicFeeds comes first, and errors further down can leave feeds already altered.
int32_t TX_AlignPatternsCyclic(TX_LOGIC_REGIONS* lr, int32_t page_end, int32_t ext, bool list) {
  TX_REGION_STATE& rs = lr->region;
  TX_WEAVE_MODE& mode = rs.mode;
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  const TX_WEAVE_PATTERN* K = TX_RolePattern(rs, kOpSwitching);
  const TX_WEAVE_PATTERN* Z = TX_RolePattern(rs, kOpBottom);
  if (M == nullptr) return kLogicErrOffset;
  if (const int32_t rc = TX_CopyCyclicFeeds(lr); rc != kLogicOk) return rc;
  const int32_t MP = M->period;
  // With excess_base 20, feeds of 25 and 23 leave an excess of 5 and 3.
  for (int32_t i = 0; i < MP; ++i) rs.p_feed_excess[i] = static_cast<int16_t>(M->p_feed[i] - mode.excess_base);
  const int64_t SA = PhaseSumA(mode);
  if (SA < 1) return kLogicErrPhase;
  const int64_t base = int64_t{mode.origin} - M->first_position + page_end;
  int64_t a = 0, xS = 0, cS = 0, vS = 0;
  int32_t g = 0, e = 0;
  if (K == nullptr) {
    const int64_t x = base + (Z != nullptr ? Z->first_position : 0);
    if (x < 0) return kLogicErrOffset;
    a = x % SA;
  } else {
    // The switching start is measured from the bottom pattern.
    if (Z == nullptr) return kLogicErrCyclic;
    BSearch found;
    if (const int32_t rc = SearchB(mode, base + K->first_position, &found); rc != kLogicOk) return rc;
    xS = found.xS;
    cS = found.cS;
    vS = found.vS;
    g = mode.p_b_switch_start[found.k];
    // e is the middle pattern's phase after the cS lines consumed in table B; the switching feeds
    // take up the excess from there.
    e = TX_PhaseAfterFeed(lr, Narrow(cS));
    for (int32_t i = 0; i < mode.pattern_num; ++i) {
      TX_WEAVE_PATTERN& p = mode.p_pattern[i];
      if (!kSwitchingCodes.Has(p.code)) continue;
      for (int32_t j = 0; j < p.period; ++j) {
        // Entry g + j pairs with excess e + j, each wrapping at its own length. With g = 2, e = 1,
        // period 4 and MP 2, feeds 2, 3, 0, 1 receive excess 1, 0, 1, 0.
        int16_t& feed = p.p_feed[Wrap(int64_t{g} + j, p.period)];
        feed = static_cast<int16_t>(feed + rs.p_feed_excess[Wrap(int64_t{e} + j, MP)]);
      }
    }
    // Distance from the first to the last of switch_lead passes, hence one feed fewer. It is
    // summed after the excess went in, so it holds the final feeds: 4 and 5 for a lead of 3 give
    // 9.
    int64_t lead = 0;
    for (int32_t j = 0; j + 1 < mode.switch_lead; ++j) lead += K->p_feed[Wrap(int64_t{g} + j, K->period)];
    if (lead < 0) return kLogicErrCyclic;
    const int64_t cycle = Sum(K->p_feed, K->period);
    if (cycle <= 0) return kLogicErrCyclic;
    for (int32_t i = 0; i < mode.pattern_num; ++i) {
      TX_WEAVE_PATTERN& p = mode.p_pattern[i];
      // Overlap patterns of the switching region get the same span and cycle. cycle_feed must be
      // renewed because the pass count divides by it.
      if (!kSwitchingCodes.Has(p.code) && Op(p) != kOpOverlapSwitching) continue;
      p.last_position = Narrow(int64_t{p.first_position} + lead);
      p.cycle_feed = Narrow(cycle);
    }
    a = int64_t{Z->first_position} - lead - vS - K->first_position + xS;
  }
  const ASearch found = SearchA(rs, 0, a, 0);
  const int32_t h = static_cast<int16_t>(found.h);
  // With a switching pattern the excess continues switch_lead passes after e; without one the
  // phase follows from the lines consumed in table A.
  const int32_t e2 = K != nullptr ? Wrap(int64_t{mode.switch_lead} + e, MP) : TX_PhaseAfterFeed(lr, Narrow(found.sA));
  for (int32_t i = 0; i < mode.pattern_num; ++i) {
    TX_WEAVE_PATTERN& p = mode.p_pattern[i];
    if (!kBottomCodes.Has(p.code)) continue;
    // The bottom period must hold whole middle cycles, or the excess would not close when the feed
    // table repeats.
    if (p.period % MP != 0) return kLogicErrCyclic;
    for (int32_t j = 0; j < p.period; ++j) {
      int16_t& feed = p.p_feed[Wrap(int64_t{h} + j, p.period)];
      feed = static_cast<int16_t>(feed + rs.p_feed_excess[Wrap(int64_t{e2} + j, MP)]);
    }
    const int64_t cycle = Sum(p.p_feed, p.period);
    if (cycle <= 0) return kLogicErrCyclic;
    p.cycle_feed = Narrow(cycle);
  }
  const TX_PLACEMENT v{page_end, a, found.sA, found.vA, xS, cS, vS};
  // Here the switching pattern alone decides the placement rule; the mode flags are not consulted.
  if (K != nullptr) {
    TX_PlacePatternsSwitching(lr, v);
  } else {
    TX_PlacePatterns(lr, v);
  }
  const int32_t rc =
      TX_CountRegionPasses(lr, ext, list, static_cast<int16_t>(g), static_cast<uint16_t>(static_cast<int16_t>(h)));
  if (rc != kLogicOk) return rc;
  rs.page_shift = Narrow(int64_t{page_end} - a);
  rs.page_phase = Narrow(xS);
  return kLogicOk;
}

// ---- Passes --------------------------------------------------------------------------------

int32_t TX_TotalPasses(const TX_REGION_STATE& rs) {
  // extra_passes is left out, since it is only a surplus over the middle or lower count.
  return rs.top_passes + rs.upper_passes + rs.middle_passes + rs.lower_passes + rs.switch_passes + rs.bottom_passes;
}

// Fills lr->pass for pass p. With flag 0x100 a pass outside the middle region is run as a middle
// pass of equal phase, and the record is then moved back to p. On false the record may be partly
// changed.
bool TX_ResolvePass(TX_LOGIC_REGIONS* lr, int32_t p) {
  TX_REGION_STATE& rs = lr->region;
  TX_PASS_RECORD& pr = lr->pass;
  const bool folding = (rs.mode.mode_flags & 0x100) != 0;
  const int64_t A = int64_t{rs.top_passes} + rs.upper_passes;
  const int64_t B = A + rs.middle_passes;
  const int64_t Q = lr->cycle_passes;
  if (folding && Q < 1) return false;
  int64_t q = p;
  if (folding) {
    if (p < A) {
      // With A = 5 and Q = 4, pass 3 maps to 7 and pass 1 to 9, the same phase as 5. Passes from B
      // on fold into A to A + Q - 1.
      q = A + Q - ((A - p) % Q);
    } else if (p >= B) {
      q = A + ((p - A) % Q);
    }
  }
  if (!TX_RunRegionOperations(lr, Narrow(q), lr->op_limit)) return false;
  const int32_t N = rs.nozzle_num;
  if (!folding) {
    // Fits the nozzle range to the non-zero kinds: each end moves inward over zeros, or outward
    // while the neighbour is non-zero. Kinds 0 0 1 1 1 0 with the range 0 to 4 give 2 to 5, the
    // end being exclusive.
    const uint8_t* kind = pr.p_nozzle_kind;
    const int32_t old_first = pr.first_nozzle;
    int32_t first = old_first;
    int32_t end = pr.end_nozzle;
    if (first < end && kind[first] == 0) {
      while (first < end && kind[first] == 0) ++first;
    } else {
      while (first > 0 && first <= N && kind[first - 1] != 0) --first;
    }
    int32_t e = end - 1;
    while (e >= old_first && e >= 0 && kind[e] == 0) --e;
    if (e != end - 1) {
      end = e + 1;
    } else {
      while (end >= 0 && end < N && kind[end] != 0) ++end;
    }
    pr.first_nozzle = static_cast<int16_t>(first);
    pr.end_nozzle = static_cast<int16_t>(end);
    return true;
  }
  if (p >= A && p < B) {
    pr.nozzle_shift = 0;
    return true;
  }
  const TX_WEAVE_PATTERN* M = TX_RolePattern(rs, kOpMiddle);
  if (M == nullptr) return false;
  // The operations ran for q, so the pass numbers they left are moved by p - q.
  pr.kind2_pass = Narrow(int64_t{pr.kind2_pass} + p - q);
  pr.kind3_pass = Narrow(int64_t{pr.kind3_pass} + p - q);
  const int32_t MP = M->period;
  // Position that pass p would have if the middle feeds ran on beyond their region. With feeds 3
  // and 5 from 100, three passes before the region is 100 - 8 - 5 = 87, and three passes after its
  // start is 100 + 8 + 3 = 111.
  int64_t position = 0;
  if (p < A) {
    const int64_t n = A - p;
    position = int64_t{M->first_position} - (n / MP) * M->cycle_feed;
    int32_t i = Wrap(M->feed_start, MP) - 1;
    for (int64_t s = 0; s < n % MP; ++s) {
      if (i < 0) i = MP - 1;
      position -= M->p_feed[i--];
    }
  } else {
    const int64_t n = p - A;
    position = int64_t{M->first_position} + (n / MP) * M->cycle_feed;
    int32_t i = Wrap(M->feed_start, MP);
    for (int64_t s = 0; s < n % MP; ++s) {
      position += M->p_feed[i];
      if (++i >= MP) i = 0;
    }
  }
  // The bottom region is the default; the branches below find the region that holds p, and r is
  // the pass number within it.
  int16_t ref_code = kOpBottom;
  int64_t r = 0;
  if (p < rs.top_passes) {
    ref_code = kOpTop;
    r = p;
  } else if (p < A) {
    ref_code = kOpUpper;
    r = p - rs.top_passes;
  } else if (p < B + rs.switch_passes) {
    ref_code = kOpSwitching;
    r = p - B;
  } else {
    r = p - rs.switch_passes - B;
  }
  const TX_WEAVE_PATTERN* ref = TX_RolePattern(rs, ref_code);
  if (ref == nullptr) return false;
  const int64_t ref_pos = region_walk::PositionOf(*ref, r);
  const int64_t d = position - ref_pos;
  // The gap between the middle position and the real one must be a whole number of nozzles: with
  // pitch 4, positions 87 and 75 give a shift of 3, while a gap of 10 fails.
  if (d % rs.mode.nozzle_pitch != 0) return false;
  pr.position = Narrow(ref_pos);
  pr.nozzle_shift = static_cast<int16_t>(d / rs.mode.nozzle_pitch);
  return true;
}

// Alternates from pass to pass and flips once more at each period. For a period of 4, passes 0 to
// 5 give 0, 1, 0, 1, 1, 0. A period of 0 counts as 1, which is plain alternation.
int32_t TX_DirectionParity(int32_t n, int16_t direction_period) {
  const int32_t D = direction_period == 0 ? 1 : direction_period;
  const int16_t inner = static_cast<int16_t>((n / D) % 2 + n % D);
  return inner % 2;
}

}  // namespace vorn::tx
