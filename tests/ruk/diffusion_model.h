// A per-pixel model of the diffusion kernels for tests: the filter banks as
// printed (parsed from text, independent of the kernel's tables), the
// members with their output bits, level set and bank, the error-line seed,
// the decision of one pixel, and one line dithered in two forms: with the
// next line's errors in a separate array, and on one error line in place
// with the six running sums of the window, the filters read from their
// shift notation ("3+4" is E >> 3 plus E >> 4).
#ifndef VORN_TESTS_RUK_DIFFUSION_MODEL_H
#define VORN_TESTS_RUK_DIFFUSION_MODEL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/kernels/diffusion_kernels.h"
#include "halftone/ruk/tables/dot_level_table.h"
#include "tests/ruk/screen_model.h"

namespace vorn::testing::diffusion_model {

using namespace vorn::ht;

// A 256-row level table of three columns whose first used column is `used`
// (-1: none).
struct LevelTable {
  std::vector<uint32_t> amounts = std::vector<uint32_t>(256 * 3);
  DOT_LEVEL_TABLE desc{256, 3, {1, 2, 3, 0, 0, 0}, nullptr};
  explicit LevelTable(int used) {
    if (used >= 0) amounts[3 * 200 + static_cast<size_t>(used)] = 100;
    desc.amounts = amounts.data();
  }
};

// The +-16 entries that the noise of seed n gives, lowest bit first.
inline std::vector<int32_t> SeedEntries(uint32_t n, int32_t length) {
  LINE_NOISE_STATE noise{};
  uint32_t s = SeedLineNoise(&noise, n);
  std::vector<int32_t> e;
  while (static_cast<int32_t>(e.size()) < length) {
    for (int bit = 0; bit < 32 && static_cast<int32_t>(e.size()) < length; ++bit) {
      e.push_back((s >> bit) & 1u ? 16 : -16);
    }
    s = s * 69069u + 62003u;
  }
  return e;
}

// The filters as the bank tables print them, "same line | next line", in
// the order flat, majority, minority 1, minority 2, minority 3, mid-tone.
inline const char* const kBankText[5][6] = {
    {"1:8, 2:3 | -2:4, -1:6, 0:8", "1:8, 2:4, 3..4:3 | -3:1, -2:2, -1:3, 0:6, 1:2",
     "1..8:2, 9..10:1 | -10..-2:1, -1..0:2", "1:4, 2..3:3, 4..5:2, 6..7:1 | -7..-5:1, -4..-1:2, 0:4, 1:1",
     "1..2:4, 3..4:2, 5..6:1 | -6..-3:1, -2:2, -1..1:4", "1:8, 2:4, 3..4:3 | -3:1, -2:2, -1:3, 0:6, 1:2"},
    {"1:8, 2:3 | -2:4, -1:6, 0:8", "1:8, 2..3:4, 4:1 | -2:3, -1:4, 0:8",
     "1:3, 2..3:2, 4..9:1 | -9..-5:1, -4..-1:2, 0:3, 1:2",
     "1:6, 2..4:2, 5..6:1 | -6..-4:1, -3..-2:2, -1:3, 0:6, 1:2",
     "1:6, 2:5, 3:2, 4:1 | -4..-3:1, -2:2, -1:4, 0:6, 1:4", "1:8, 2:4, 3:1 | -3:1, -2:2, -1:4, 0:8, 1:4"},
    {"1:4, 2:3, 3..4:2 | -4..-3:2, -2:3, -1..0:4, 1:3", "1..3:4, 4:2 | -4..-3:2, -2..0:4, 1:2",
     "1..15:1 | -15..0:1", "1..2:2, 3..12:1 | -12..-3:1, -2..1:2", "1..4:2, 5..10:1 | -10..-5:1, -4..1:2",
     "1:4, 2..4:3 | -4..-1:3, 0:4, 1:3"},
    {"1:8, 2..4:4 | -2:1, -1:2, 0:4, 1:2", "1:8, 2..4:4 | -2..-1:2, 0:6, 1:2", "1..15:1 | -15..0:1",
     "1:3, 2:2, 3..12:1 | -11..-2:1, -1:2, 0:3, 1:2", "1:4, 2:2, 3..10:1 | -10..-2:1, -1:2, 0:4, 1:3",
     "1:6, 2..3:4, 4:2 | -4..-2:1, -1:4, 0:7, 1:2"},
    {"1:5, 2:4 | -2..-1:4, 0:8, 1:4", "1:8, 2:4, 3:1 | -2:1, -1..0:8, 1:2",
     "1..2:3, 3:2, 4..8:1 | -8..-4:1, -3..-2:2, -1..1:3",
     "1:8, 2:4, 3:2, 4..5:1 | -4..-3:1, -2..-1:2, 0:8, 1:2", "1:8, 2:2, 3..4:1 | -3..-2:2, -1:4, 0:8, 1:4",
     "1:8, 2:4, 3:1 | -3:1, -2:2, -1:4, 0:8, 1:4"},
};

struct Taps {
  std::vector<std::pair<int, int>> same, next;  // (dx, weight)
};

inline std::vector<std::pair<int, int>> ParseTaps(const std::string& text) {
  std::vector<std::pair<int, int>> taps;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    int a = 0, b = 0, w = 0;
    if (std::sscanf(item.c_str(), " %d..%d:%d", &a, &b, &w) != 3) {
      EXPECT_EQ(std::sscanf(item.c_str(), " %d:%d", &a, &w), 2) << item;
      b = a;
    }
    for (int dx = a; dx <= b; ++dx) taps.emplace_back(dx, w);
  }
  return taps;
}

inline Taps ParseFilter(const std::string& text) {
  const size_t bar = text.find('|');
  return {ParseTaps(text.substr(0, bar)), ParseTaps(text.substr(bar + 1))};
}

inline int32_t Amount(int w, int32_t e) {
  int32_t a = 0;
  for (int k = 0; k < 4; ++k) {
    if (w & (1 << k)) a += e >> (5 - k);
  }
  return a;
}

struct Member {
  DIFFUSION_KERNEL kernel;
  int bits, set, bank;
  const char* name;
};

#define VORN_TEST_MEMBER(Name, Bits, Set, Bank) {Name, Bits, Set, #Bank[0] - 'A', #Name},
inline const Member kMembers[] = {VORN_DIFFUSION_MEMBERS(VORN_TEST_MEMBER)};
#undef VORN_TEST_MEMBER

// The bank's filters in class order.
inline std::vector<Taps> BankTaps(int bank) {
  std::vector<Taps> taps;
  for (const char* f : kBankText[bank]) taps.push_back(ParseFilter(f));
  return taps;
}

// The decision of one pixel of a kernel of bits-bit codes and level set
// `set`: sample v, its level entry t (one threshold, or three), cell m, the
// tone (4 x its level, 0 below a level of 8) and val, the tone plus the
// pixel's incoming error; rows holds the decision rows 0 and 1 back to back.
// A one-bit pixel takes row 1 when its cell lies below its level; a two-bit
// pixel counts the thresholds above its cell, takes that count as its code
// above set + 1, and otherwise diffuses code set + 1 by row 1 when the count
// is set + 1, by row 0 else (always row 0 for sample 0). The error is val,
// less a full dot (16320) on a dot; the tone folds to d on the side of the
// nearer end, where a dot (light side) or its absence (dark side) is the
// minority state.
struct PixelDecision {
  int32_t code;
  int32_t e;
  int32_t d;
  bool minority;
};
inline PixelDecision Decide(int bits, int set, uint32_t v, const uint32_t* t, uint32_t m,
                            const int32_t* rows, int32_t tone, int32_t val) {
  const int32_t i = (tone + 32) >> 6;
  const int32_t s1 = set + 1;
  auto bit = [&](uint32_t th) { return static_cast<int32_t>(((m - th) >> 12) & 1u); };
  PixelDecision r{};
  if (bits == 2 && v == 0) {
    r.code = rows[i] < val ? s1 : 0;
  } else {
    const int32_t c = bits == 2 ? bit(t[0]) + bit(t[1]) + bit(t[2]) : bit(t[0]);
    if (c > s1) {
      r.code = c;
    } else {
      const int32_t limit = c == s1 ? rows[256 + i] : rows[i];
      r.code = limit < val ? s1 : 0;
    }
  }
  r.e = r.code != 0 ? val - 16320 : val;
  r.d = tone;
  r.minority = r.code != 0;
  if (tone >= 8192) {
    r.d = 16320 - tone;
    r.minority = r.code == 0;
  }
  return r;
}

// The model of one line: this line's errors and the next line's in separate
// arrays (both with 30 entries before pixel 0); screen[x] is the screen
// entry of pixel x.
inline void ModelLine(const Member& k, const std::vector<Taps>& bank, const uint8_t* in,
               const std::vector<uint32_t>& level, const std::vector<uint32_t>& screen,
               const std::vector<int32_t>& tables, std::vector<int32_t> cur, int32_t first,
               int32_t count, std::vector<uint8_t>* out, std::vector<int32_t>* next) {
  const int32_t per = 8 / k.bits;
  next->assign(cur.size(), 0);
  for (int32_t b = first / per; b <= (first + count - 1) / per; ++b) (*out)[b] = 0;
  const int32_t off = 30;
  for (int32_t x = first; x < first + count; ++x) {
    const uint32_t v = in[x];
    const uint32_t* t = level.data() + (k.bits == 2 ? 3 * v : v);
    const uint32_t th = t[k.set];
    const int32_t tone = th < 8 ? 0 : static_cast<int32_t>(4 * th);
    const PixelDecision p = Decide(k.bits, k.set, v, k.bits == 2 ? t : &t[k.set], screen[x],
                                   tables.data(), tone, tone + cur[x + off]);
    const int32_t tc = p.d;
    const int cls =
        tc == 0 ? 0 : tc > 576 ? 5 : !p.minority ? 1 : tc <= 128 ? 2 : tc <= 320 ? 3 : 4;
    for (auto [dx, w] : bank[cls].same) cur[x + dx + off] += Amount(w, p.e);
    for (auto [dx, w] : bank[cls].next) (*next)[x + dx + off] += Amount(w, p.e);
    const int shift = 8 - k.bits * (x % per + 1);
    (*out)[x / per] |= static_cast<uint8_t>(p.code << shift);
  }
}

// ---- Filters in shift notation, one error line in place -------------------

// A share of a filter: column dx (from the pixel) and the shifts k whose
// E >> k it adds up.
struct Share {
  int dx;
  std::vector<int> shifts;
};
struct ShiftFilter {
  std::vector<Share> next, current;
  bool empty() const { return next.empty() && current.empty(); }
};

// The filter names of a filter set, in the order of kShiftFilterText.
enum FilterName : int {
  kFlat = 0,
  kStandard,
  kMajority,
  kMinorityA,  // minority dots, 320 < d <= 576
  kMinorityB,  // 128 < d <= 320
  kMinorityC,  // 0 < d <= 128
  kFilterNames,
};

// The filter sets as their tables print them, "next line | current line",
// each a list of "columns: shares" apart by ';': a column dx, a list
// "a, b, c" or a range "a to b"; the shares "k+l" (E >> k plus E >> l), or
// "none". Sets: ratio code 1 for halftone type 6 (no majority filter: the
// standard filter serves), ratio 1 for other types, ratio 2, 3 and 4.
inline const char* const kShiftFilterText[5][kFilterNames] = {
    {"-2: 3; -1: 3+4; 0: 2 | +1: 2; +2: 4+5",
     "-3: 5; -2: 4; -1: 4+5; 0: 3+4; +1: 4 | +1: 2; +2: 3; +3: 4+5; +4: 4+5",
     "",
     "-6, -5, -4, -3: 5 each; -2: 4; -1: 3; 0: 3; +1: 3 | +1: 3; +2: 3; +3: 4; +4: 4; +5: 5; +6: 5",
     "-7, -6, -5: 5 each; -4, -3, -2, -1: 4 each; 0: 3; +1: 5 | "
     "+1: 3; +2: 4+5; +3: 4+5; +4: 4; +5: 4; +6: 5; +7: 5",
     "-10 to -2: 5 each; -1: 4; 0: 4 | +1 to +8: 4 each; +9: 5; +10: 5"},
    {"-2: 3; -1: 3+4; 0: 2 | +1: 2; +2: 4+5",
     "-3: 5; -2: 4; -1: 3; 0: 2; +1: 3 | +1: 2; +2: 3; +3: 5",
     "-2: 4+5; -1: 3; 0: 2 | +1: 2; +2: 3; +3: 3; +4: 5",
     "-4: 5; -3: 5; -2: 4; -1: 3; 0: 3+4; +1: 3 | +1: 3+4; +2: 3+5; +3: 4; +4: 5",
     "-6, -5, -4: 5 each; -3: 4; -2: 4; -1: 4+5; 0: 3+4; +1: 4 | "
     "+1: 3+4; +2: 4; +3: 4; +4: 4; +5: 5; +6: 5",
     "-9 to -5: 5 each; -4, -3, -2, -1: 4 each; 0: 4+5; +1: 4 | "
     "+1: 4+5; +2: 4; +3: 4; +4 to +9: 5 each"},
    {"-4: 4; -3: 4; -2: 4+5; -1: 3; 0: 3; +1: 4+5 | +1: 3; +2: 4+5; +3: 4; +4: 4",
     "-4, -3, -2, -1: 4+5 each; 0: 3; +1: 4+5 | +1: 3; +2, +3, +4: 4+5 each",
     "-4: 4; -3: 4; -2, -1, 0: 3 each; +1: 4 | +1, +2, +3: 3 each; +4: 4",
     "-10 to -5: 5 each; -4 to 0: 4 each; +1: 4 | +1 to +4: 4 each; +5 to +10: 5 each",
     "-12 to -3: 5 each; -2, -1, 0: 4 each; +1: 4 | +1, +2: 4 each; +3 to +12: 5 each",
     "-15 to 0: 5 each; +1: none | +1 to +15: 5 each"},
    {"-2: 5; -1: 4; 0: 3; +1: 4 | +1: 2; +2, +3, +4: 3 each",
     "-4, -3, -2: 5 each; -1: 3; 0: 3+4+5; +1: 4 | +1: 3+4; +2: 3; +3: 3; +4: 4",
     "-2: 4; -1: 4; 0: 3+4; +1: 4 | +1: 2; +2, +3, +4: 3 each",
     "-10 to -2: 5 each; -1: 4; 0: 3; +1: 4+5 | +1: 3; +2: 4; +3 to +10: 5 each",
     "-11 to -2: 5 each; -1: 4; 0: 4+5; +1: 4 | +1: 4+5; +2: 4; +3 to +12: 5 each",
     "-15 to 0: 5 each; +1: none | +1 to +15: 5 each"},
    {"-2: 3; -1: 3; 0: 2; +1: 3 | +1: 3+5; +2: 3",
     "-3: 5; -2: 4; -1: 3; 0: 2; +1: 3 | +1: 2; +2: 3; +3: 5",
     "-2: 5; -1: 2; 0: 2; +1: 4 | +1: 2; +2: 3; +3: 5",
     "-3: 4; -2: 4; -1: 3; 0: 2; +1: 3 | +1: 2; +2: 4; +3: 5; +4: 5",
     "-4: 5; -3: 5; -2: 4; -1: 4; 0: 2; +1: 4 | +1: 2; +2: 3; +3: 4; +4: 5; +5: 5",
     "-8 to -4: 5 each; -3: 4; -2: 4; -1: 4+5; 0: 4+5; +1: 4+5 | "
     "+1: 4+5; +2: 4+5; +3: 4; +4 to +8: 5 each"},
};

inline std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

inline std::vector<Share> ParseShares(const std::string& text) {
  std::vector<Share> shares;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ';')) {
    const size_t colon = item.find(':');
    if (Trimmed(item).empty()) continue;
    EXPECT_NE(colon, std::string::npos) << item;
    std::string amount = Trimmed(item.substr(colon + 1));
    if (amount.size() > 5 && amount.compare(amount.size() - 5, 5, " each") == 0) {
      amount = amount.substr(0, amount.size() - 5);
    }
    std::vector<int> shifts;
    if (amount != "none") {
      std::stringstream parts(amount);
      std::string k;
      while (std::getline(parts, k, '+')) shifts.push_back(std::stoi(k));
    }
    std::stringstream columns(item.substr(0, colon));
    std::string c;
    while (std::getline(columns, c, ',')) {
      const size_t to = c.find(" to ");
      const int a = std::stoi(c.substr(0, to));
      const int b = to == std::string::npos ? a : std::stoi(c.substr(to + 4));
      for (int dx = a; dx <= b; ++dx) {
        if (!shifts.empty()) shares.push_back({dx, shifts});
      }
    }
  }
  return shares;
}

inline ShiftFilter ParseShiftFilter(const std::string& text) {
  if (text.empty()) return {};
  const size_t bar = text.find('|');
  return {ParseShares(text.substr(0, bar)), ParseShares(text.substr(bar + 1))};
}

inline std::vector<ShiftFilter> ShiftFilterSet(int set) {
  std::vector<ShiftFilter> f;
  for (const char* t : kShiftFilterText[set]) f.push_back(ParseShiftFilter(t));
  return f;
}

// The share of E a list of shifts gives.
inline int32_t ShareOf(const std::vector<int>& shifts, int32_t e) {
  int32_t a = 0;
  for (int k : shifts) a += e >> k;
  return a;
}

// The filter a pixel takes: flat at d = 0, standard above 576, majority for
// a pixel that is not a minority dot (the standard filter where the set has
// no majority filter), else the minority filter of d's range.
inline int ChooseFilter(const std::vector<ShiftFilter>& set, int32_t d, bool minority) {
  if (d == 0) return kFlat;
  if (d > 576) return kStandard;
  if (!minority) return set[kMajority].empty() ? kStandard : kMajority;
  if (d > 320) return kMinorityA;
  if (d > 128) return kMinorityB;
  return kMinorityC;
}

// What one large-kernel call reads: the matrix and origin, the input line,
// the level table (one or three entries a sample), the decision rows (rows 0
// and 1 back to back), the span and the row.
struct LargeCall {
  const screen_model::Matrix* matrix;
  int32_t originX, originY;
  const uint8_t* in;
  const uint32_t* level;
  const int32_t* rows;
  int32_t first, count, row;
};

// One call of a large kernel of bits-bit codes and level set `set` over
// the filter set `filters`, step by step on the packed line out and on the
// error line errors, whose cell zero is pixel 0; taken (when not NULL) gets
// the filter of each pixel of the span in turn.
inline void ModelLargeCall(int bits, int set, const std::vector<ShiftFilter>& filters,
                           const LargeCall& c, std::vector<uint8_t>* out,
                           std::vector<int32_t>* errors, int32_t zero,
                           std::vector<int>* taken = nullptr) {
  const int32_t per = 8 / bits;
  auto err = [&](int32_t x) -> int32_t& { return (*errors)[static_cast<size_t>(zero + x)]; };
  if (c.count <= 0) {
    (*out)[c.first / per] = 0;
    err(c.first - 3) = err(c.first - 2) = err(c.first - 1) = 0;
    return;
  }
  const int32_t end = c.first + c.count;
  const int32_t b0 = c.first / per, b1 = (end - 1) / per;
  const std::vector<uint32_t> cells = screen_model::WalkCells(
      *c.matrix, c.originX, c.originY, b0 * per, c.row, (b1 - b0 + 1) * per);
  int32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0, w4 = err(c.first), w5 = err(c.first + 1);
  for (int32_t b = b0; b <= b1; ++b) {
    uint32_t byte = 0;
    for (int32_t x = b * per; x < (b + 1) * per; ++x) {
      if (x < c.first || x >= end) continue;
      const uint32_t v = c.in[x];
      const uint32_t* t = c.level + (bits == 2 ? 3 * static_cast<size_t>(v) : v);
      const int32_t level = static_cast<int32_t>(t[bits == 2 ? set : 0]);
      const int32_t tone = level < 8 ? 0 : 4 * level;
      err(x - 3) = w0;
      const int32_t val = tone + w4;
      w0 = w1, w1 = w2, w2 = w3, w3 = w4, w4 = w5, w5 = err(x + 2);
      const PixelDecision p = Decide(bits, set, v, t, cells[static_cast<size_t>(x - b0 * per)],
                                     c.rows, tone, val);
      const int f = ChooseFilter(filters, p.d, p.minority);
      if (taken != nullptr) taken->push_back(f);
      w3 = 0;
      for (const Share& s : filters[f].next) {
        const int32_t a = ShareOf(s.shifts, p.e);
        if (s.dx == -2) {
          w0 += a;
        } else if (s.dx == -1) {
          w1 += a;
        } else if (s.dx == 0) {
          w2 += a;
        } else if (s.dx == 1) {
          w3 = a;
        } else {
          err(x + s.dx) += a;
        }
      }
      for (const Share& s : filters[f].current) {
        const int32_t a = ShareOf(s.shifts, p.e);
        if (s.dx == 1) {
          w4 += a;
        } else if (s.dx == 2) {
          w5 += a;
        } else {
          err(x + s.dx) += a;
        }
      }
      byte |= static_cast<uint32_t>(p.code) << (8 - bits * (x % per + 1));
    }
    (*out)[b] = static_cast<uint8_t>(byte);
  }
  err(end - 3) = w0;
  err(end - 2) = w1;
  err(end - 1) = w2;
}

}  // namespace vorn::testing::diffusion_model

#endif
