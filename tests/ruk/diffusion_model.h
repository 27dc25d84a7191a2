// A per-pixel model of the diffusion kernels for tests: the filter banks as
// printed (parsed from text, independent of the kernel's tables), the
// members with their output bits, level set and bank, the error-line seed,
// and one line dithered with the next line's errors in a separate array.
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

namespace vorn::testing::diffusion_model {

using namespace vorn::ht;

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
    const uint32_t m = screen[x];
    const uint32_t* t = level.data() + (k.bits == 2 ? 3 * v : v);
    const uint32_t th = t[k.set];
    const int32_t tone = th < 8 ? 0 : static_cast<int32_t>(4 * th);
    const int32_t total = tone + cur[x + off];
    const int32_t i = (tone + 32) >> 6;
    const int32_t d = k.set + 1;
    auto bit = [&](uint32_t th2) { return static_cast<int32_t>(((m - th2) >> 12) & 1u); };
    int32_t code = 0;
    if (k.bits == 2 && v == 0) {
      code = tables[i] < total ? d : 0;
    } else {
      const int32_t c = k.bits == 2 ? bit(t[0]) + bit(t[1]) + bit(t[2]) : bit(th);
      if (c > d) {
        code = c;
      } else {
        const int32_t limit = c == d ? tables[256 + i] : tables[i];
        code = limit < total ? d : 0;
      }
    }
    const int32_t e = code != 0 ? total - 16320 : total;
    int32_t tc = tone;
    bool minority = code != 0;
    if (tone >= 8192) {
      tc = 16320 - tone;
      minority = code == 0;
    }
    const int cls = tc == 0 ? 0 : tc > 576 ? 5 : !minority ? 1 : tc <= 128 ? 2 : tc <= 320 ? 3 : 4;
    for (auto [dx, w] : bank[cls].same) cur[x + dx + off] += Amount(w, e);
    for (auto [dx, w] : bank[cls].next) (*next)[x + dx + off] += Amount(w, e);
    const int shift = 8 - k.bits * (x % per + 1);
    (*out)[x / per] |= static_cast<uint8_t>(code << shift);
  }
}

}  // namespace vorn::testing::diffusion_model

#endif
