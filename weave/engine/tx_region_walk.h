// Index and position arithmetic shared by the region alignment and the
// region operations. Positions are worked in 64 bits and stored in 32.
#ifndef VORN_WEAVE_ENGINE_TX_REGION_WALK_H
#define VORN_WEAVE_ENGINE_TX_REGION_WALK_H

#include <cstdint>

#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_resource.h"

namespace vorn::tx::region_walk {

// The operation of a pattern (its code without the chip).
inline int32_t Op(const TX_WEAVE_PATTERN& p) { return p.code % kChipCodeStep; }
// The chip whose rows the pattern's operation works on.
inline int32_t Chip(const TX_WEAVE_PATTERN& p) { return p.code / kChipCodeStep; }
// The pattern carries a mask number per pass.
inline bool HasMask(const TX_WEAVE_PATTERN& p) { return p.mask_flag != 0 && p.p_mask_no != nullptr; }

// i modulo n as an array index (never negative); 0 for n < 1.
inline int32_t Wrap(int64_t i, int32_t n) {
  if (n < 1) return 0;
  const int64_t m = i % n;
  return static_cast<int32_t>(m < 0 ? m + n : m);
}

// A running table index: outside 0 to n - 1 it starts again at 0.
inline int32_t StartIndex(int64_t i, int32_t n) { return (i < 0 || i >= n) ? 0 : static_cast<int32_t>(i); }

inline int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

// The sum of n table entries (feeds, phase lengths or values) in 64 bits.
inline int64_t Sum(const int16_t* v, int32_t n) {
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += v[i];
  return s;
}

// Truncating division, 0 for a divisor of 0; the ceiling as (a + p - 1) / p.
inline int64_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }
inline int64_t CeilDiv(int64_t a, int64_t p) { return Div(a + p - 1, p); }

// The cyclic feed rule for pass r >= 0 (a negative r counts as 0).
inline int64_t PositionOf(const TX_WEAVE_PATTERN& p, int64_t r) {
  if (r < 0) r = 0;
  const int32_t P = p.period;
  const int32_t c = Wrap(p.feed_start + r, P);
  int64_t pos = (r / P) * int64_t{p.cycle_feed} + p.first_position;
  for (int32_t i = StartIndex(p.feed_start, P); i != c;) {
    pos += p.p_feed[i];
    if (++i >= P) i = 0;
  }
  return pos;
}

// Passes of p counted while the walk from `start` at feed index `i` stays at
// or below `limit`.
inline int64_t CountUpTo(const TX_WEAVE_PATTERN& p, int64_t start, int32_t i, int64_t limit) {
  int64_t n = 0;
  for (int64_t pos = start; pos <= limit; ++n) {
    if (i < 0 || i >= p.period) i = 0;
    pos += p.p_feed[i++];
  }
  return n;
}

// Index of the first pass of M at or after line `at`: whole cycles first,
// then single feeds. *pos receives that pass's position.
inline int64_t FirstPassAtOrAfter(const TX_WEAVE_PATTERN& M, int64_t at, int64_t* pos) {
  int64_t m = 0;
  int64_t y = M.first_position;
  if (at > y) {
    m = ((at - y) / M.cycle_feed) * M.period;
    y = PositionOf(M, m);
    for (int32_t c = Wrap(M.feed_start + m, M.period); y < at; ++m) {
      y += M.p_feed[c];
      if (++c >= M.period) c = 0;
    }
  }
  *pos = y;
  return m;
}


// A walk over the passes of a pattern: position, the feed, group and sub
// index and the pass number, advanced one feed at a time (each index
// wrapping at its table's length).
struct PassCursor {
  const TX_WEAVE_PATTERN* p;
  int64_t y;
  int32_t fi;
  int32_t gi;
  int32_t si;
  int64_t m;

  // Pass r of p with its position y; the feed index runs on from feed_start.
  PassCursor(const TX_WEAVE_PATTERN& pattern, int64_t position, int64_t r = 0)
      : p(&pattern),
        y(position),
        fi(Wrap(StartIndex(pattern.feed_start, pattern.period) + r, pattern.period)),
        gi(Wrap(int64_t{pattern.group_start} + r, pattern.group_num)),
        si(Wrap(int64_t{pattern.sub_start} + r, pattern.sub_num)),
        m(r) {}
  void Next() {
    y += p->p_feed[fi];
    if (++fi >= p->period) fi = 0;
    if (++gi >= p->group_num) gi = 0;
    if (++si >= p->sub_num) si = 0;
    ++m;
  }
  const TX_NOZZLE_RANGE& Range() const { return p->p_nozzle_range[fi]; }
  // Keys as the pass lists store them: the low bytes.
  uint8_t Group() const { return static_cast<uint8_t>(p->p_group[gi]); }
  uint8_t Sub() const { return static_cast<uint8_t>(p->p_sub[si]); }
};

}  // namespace vorn::tx::region_walk

#endif
