// The screen-steered error-diffusion kernel shared by both engine
// generations. DiffusionKernel is one template over the generation's screen
// access (the Place policy of dither_roles.h), the output bits (1 or 2), the
// level set (which code a 2-bit kernel diffuses: set s diffuses s + 1 and
// screens the codes above it) and the filter bank (six filters, chosen per
// pixel by its tone class). The filter taps are compile-time constants and
// are unrolled into the pixel step.
//
// Scale: a sample's tone is 4 x its tone threshold (0 below a threshold of
// 8); full tone is 16320. Errors use the same scale and are never clamped.
//
// The kernel works on one error line: on entry errors[x] is the error that
// the previous line carried into pixel x, on return the error this line
// carries into pixel x of the next line. The entries first - 15 .. first - 1
// and first + count .. first + count + 14 are scratch. A run of no pixels
// (count 0 or less) clears the output byte that holds pixel first and the
// errors of first - 3 .. first - 1, as the end of a run would.
#ifndef VORN_HALFTONE_RUK_KERNELS_DIFFUSION_ROLES_H
#define VORN_HALFTONE_RUK_KERNELS_DIFFUSION_ROLES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "halftone/engine/dither_roles.h"

namespace vorn::ht::dither {

// ---- Filters --------------------------------------------------------------

// Same-line taps reach 1..15 pixels on, next-line taps 15 back .. 1 on.
inline constexpr int kSameReach = 15;
inline constexpr int kNextBack = 15;
inline constexpr int kNextTaps = kNextBack + 2;

// Weights in 32nds, by dx: same[dx] for dx 1..15 (same[0] unused),
// next[dx + 15] for dx -15..+1.
struct DiffusionFilter {
  int8_t same[kSameReach + 1] = {};
  int8_t next[kNextTaps] = {};
};

// A run of taps a..b of weight w.
struct TapSpan {
  int a;
  int b;
  int w;
};

constexpr DiffusionFilter MakeFilter(std::initializer_list<TapSpan> same,
                                     std::initializer_list<TapSpan> next) {
  DiffusionFilter f;
  for (const TapSpan& s : same)
    for (int dx = s.a; dx <= s.b; ++dx) f.same[dx] = static_cast<int8_t>(s.w);
  for (const TapSpan& s : next)
    for (int dx = s.a; dx <= s.b; ++dx) f.next[dx + kNextBack] = static_cast<int8_t>(s.w);
  return f;
}

// The tone classes, in the order of a bank's filters.
enum DiffusionClass : int {
  kClassFlat = 0,
  kClassMajority = 1,
  kClassMinority1 = 2,  // lightest (or darkest) minority pixels: widest spread
  kClassMinority2 = 3,
  kClassMinority3 = 4,
  kClassMidTone = 5,
  kClassCount = 6,
};

// Full tone, and the tone from which a dot is the majority.
inline constexpr int32_t kFullTone = 16320;
inline constexpr int32_t kDarkTone = 8192;

// The class of a pixel from its tone and whether a dot was placed. Tones
// above full tone (thresholds above 4080, never loaded) fall through to the
// majority or the first minority class.
VORN_DITHER_INLINE int ClassifyPixel(int32_t tone, bool dot) {
  int32_t tc = tone;
  bool minority = dot;
  if (tone >= kDarkTone) {
    tc = kFullTone - tone;
    minority = !dot;
  }
  if (tc == 0) return kClassFlat;
  if (tc > 576) return kClassMidTone;
  if (!minority) return kClassMajority;
  if (tc <= 128) return kClassMinority1;
  if (tc <= 320) return kClassMinority2;
  return kClassMinority3;
}

// The amount of a tap of weight w/32: each set bit of w adds its own
// arithmetically shifted term (so negative errors give floored terms).
template <int W>
VORN_DITHER_INLINE int32_t TapAmount(int32_t e) {
  static_assert(W >= 0 && W < 16);
  int32_t a = 0;
  if constexpr ((W & 1) != 0) a += e >> 5;
  if constexpr ((W & 2) != 0) a += e >> 4;
  if constexpr ((W & 4) != 0) a += e >> 3;
  if constexpr ((W & 8) != 0) a += e >> 2;
  return a;
}

// The in-place error window at pixel x: the same-line errors of x, x + 1
// and x + 2, the next-line sums of x - 2 .. x + 1 (x - 3 has just gone to
// the line), and the line itself for the taps beyond.
struct ErrorWindow {
  int32_t* errors;
  int32_t e0, e1, e2;          // E(x), E(x + 1), E(x + 2)
  int32_t n3, n2, n1, n0, np;  // next-line sums of x - 3, x - 2, x - 1, x, x + 1
};

template <class Bank, int Class, size_t... D>
VORN_DITHER_INLINE void SpreadSame(ErrorWindow& w, int32_t x, int32_t e, std::index_sequence<D...>) {
  auto tap = [&]<size_t dx>(std::integral_constant<size_t, dx>) {
    constexpr int weight = Bank::kFilters[Class].same[dx];
    if constexpr (dx >= 1 && weight != 0) {
      const int32_t a = TapAmount<weight>(e);
      if constexpr (dx == 1) {
        w.e1 += a;
      } else if constexpr (dx == 2) {
        w.e2 += a;
      } else {
        w.errors[x + static_cast<int32_t>(dx)] += a;
      }
    }
  };
  (tap(std::integral_constant<size_t, D>{}), ...);
}

template <class Bank, int Class, size_t... K>
VORN_DITHER_INLINE void SpreadNext(ErrorWindow& w, int32_t x, int32_t e, std::index_sequence<K...>) {
  auto tap = [&]<size_t k>(std::integral_constant<size_t, k>) {
    constexpr int weight = Bank::kFilters[Class].next[k];
    constexpr int dx = static_cast<int>(k) - kNextBack;
    if constexpr (weight != 0) {
      const int32_t a = TapAmount<weight>(e);
      if constexpr (dx == -2) {
        w.n2 += a;
      } else if constexpr (dx == -1) {
        w.n1 += a;
      } else if constexpr (dx == 0) {
        w.n0 += a;
      } else if constexpr (dx == 1) {
        w.np += a;
      } else {
        w.errors[x + dx] += a;
      }
    }
  };
  (tap(std::integral_constant<size_t, K>{}), ...);
}

template <class Bank, int Class>
VORN_DITHER_INLINE void SpreadError(ErrorWindow& w, int32_t x, int32_t e) {
  SpreadSame<Bank, Class>(w, x, e, std::make_index_sequence<kSameReach + 1>{});
  SpreadNext<Bank, Class>(w, x, e, std::make_index_sequence<kNextTaps>{});
}

template <class Bank>
VORN_DITHER_INLINE void SpreadByClass(ErrorWindow& w, int32_t x, int32_t e, int cls) {
  switch (cls) {
    case kClassFlat: SpreadError<Bank, kClassFlat>(w, x, e); break;
    case kClassMajority: SpreadError<Bank, kClassMajority>(w, x, e); break;
    case kClassMinority1: SpreadError<Bank, kClassMinority1>(w, x, e); break;
    case kClassMinority2: SpreadError<Bank, kClassMinority2>(w, x, e); break;
    case kClassMinority3: SpreadError<Bank, kClassMinority3>(w, x, e); break;
    default: SpreadError<Bank, kClassMidTone>(w, x, e); break;
  }
}

// The tones whose dots are too even a chance for a branch on the decision
// to be foreseen: there the kernel chooses the code by masks. Outside, where
// one outcome dominates, the branch is cheaper.
inline constexpr int32_t kMidBandLow = kFullTone / 8;
inline constexpr int32_t kMidBandHigh = kFullTone - kFullTone / 8;
VORN_DITHER_INLINE bool InDiffusionMidBand(int32_t tone) {
  return static_cast<uint32_t>(tone - kMidBandLow) <=
         static_cast<uint32_t>(kMidBandHigh - kMidBandLow);
}

// ---- Banks ----------------------------------------------------------------
// kFilters by DiffusionClass. Flat filters keep 29/32 of the error, the
// first minority filters 31/32, the others all of it.

// Square pixels, halftone type 6.
struct DiffusionBankA {
  static constexpr DiffusionFilter kFilters[kClassCount] = {
      MakeFilter({{1, 1, 8}, {2, 2, 3}}, {{-2, -2, 4}, {-1, -1, 6}, {0, 0, 8}}),
      MakeFilter({{1, 1, 8}, {2, 2, 4}, {3, 4, 3}},
                 {{-3, -3, 1}, {-2, -2, 2}, {-1, -1, 3}, {0, 0, 6}, {1, 1, 2}}),
      MakeFilter({{1, 8, 2}, {9, 10, 1}}, {{-10, -2, 1}, {-1, 0, 2}}),
      MakeFilter({{1, 1, 4}, {2, 3, 3}, {4, 5, 2}, {6, 7, 1}},
                 {{-7, -5, 1}, {-4, -1, 2}, {0, 0, 4}, {1, 1, 1}}),
      MakeFilter({{1, 2, 4}, {3, 4, 2}, {5, 6, 1}}, {{-6, -3, 1}, {-2, -2, 2}, {-1, 1, 4}}),
      MakeFilter({{1, 1, 8}, {2, 2, 4}, {3, 4, 3}},
                 {{-3, -3, 1}, {-2, -2, 2}, {-1, -1, 3}, {0, 0, 6}, {1, 1, 2}}),
  };
};

// Square pixels, the other halftone types.
struct DiffusionBankB {
  static constexpr DiffusionFilter kFilters[kClassCount] = {
      MakeFilter({{1, 1, 8}, {2, 2, 3}}, {{-2, -2, 4}, {-1, -1, 6}, {0, 0, 8}}),
      MakeFilter({{1, 1, 8}, {2, 3, 4}, {4, 4, 1}}, {{-2, -2, 3}, {-1, -1, 4}, {0, 0, 8}}),
      MakeFilter({{1, 1, 3}, {2, 3, 2}, {4, 9, 1}},
                 {{-9, -5, 1}, {-4, -1, 2}, {0, 0, 3}, {1, 1, 2}}),
      MakeFilter({{1, 1, 6}, {2, 4, 2}, {5, 6, 1}},
                 {{-6, -4, 1}, {-3, -2, 2}, {-1, -1, 3}, {0, 0, 6}, {1, 1, 2}}),
      MakeFilter({{1, 1, 6}, {2, 2, 5}, {3, 3, 2}, {4, 4, 1}},
                 {{-4, -3, 1}, {-2, -2, 2}, {-1, -1, 4}, {0, 0, 6}, {1, 1, 4}}),
      MakeFilter({{1, 1, 8}, {2, 2, 4}, {3, 3, 1}},
                 {{-3, -3, 1}, {-2, -2, 2}, {-1, -1, 4}, {0, 0, 8}, {1, 1, 4}}),
  };
};

// Horizontal resolution twice the vertical.
struct DiffusionBankC {
  static constexpr DiffusionFilter kFilters[kClassCount] = {
      MakeFilter({{1, 1, 4}, {2, 2, 3}, {3, 4, 2}},
                 {{-4, -3, 2}, {-2, -2, 3}, {-1, 0, 4}, {1, 1, 3}}),
      MakeFilter({{1, 3, 4}, {4, 4, 2}}, {{-4, -3, 2}, {-2, 0, 4}, {1, 1, 2}}),
      MakeFilter({{1, 15, 1}}, {{-15, 0, 1}}),
      MakeFilter({{1, 2, 2}, {3, 12, 1}}, {{-12, -3, 1}, {-2, 1, 2}}),
      MakeFilter({{1, 4, 2}, {5, 10, 1}}, {{-10, -5, 1}, {-4, 1, 2}}),
      MakeFilter({{1, 1, 4}, {2, 4, 3}}, {{-4, -1, 3}, {0, 0, 4}, {1, 1, 3}}),
  };
};

// Horizontal resolution four times the vertical.
struct DiffusionBankD {
  static constexpr DiffusionFilter kFilters[kClassCount] = {
      MakeFilter({{1, 1, 8}, {2, 4, 4}}, {{-2, -2, 1}, {-1, -1, 2}, {0, 0, 4}, {1, 1, 2}}),
      MakeFilter({{1, 1, 8}, {2, 4, 4}}, {{-2, -1, 2}, {0, 0, 6}, {1, 1, 2}}),
      MakeFilter({{1, 15, 1}}, {{-15, 0, 1}}),
      MakeFilter({{1, 1, 3}, {2, 2, 2}, {3, 12, 1}},
                 {{-11, -2, 1}, {-1, -1, 2}, {0, 0, 3}, {1, 1, 2}}),
      MakeFilter({{1, 1, 4}, {2, 2, 2}, {3, 10, 1}},
                 {{-10, -2, 1}, {-1, -1, 2}, {0, 0, 4}, {1, 1, 3}}),
      MakeFilter({{1, 1, 6}, {2, 3, 4}, {4, 4, 2}},
                 {{-4, -2, 1}, {-1, -1, 4}, {0, 0, 7}, {1, 1, 2}}),
  };
};

// Vertical resolution twice the horizontal.
struct DiffusionBankE {
  static constexpr DiffusionFilter kFilters[kClassCount] = {
      MakeFilter({{1, 1, 5}, {2, 2, 4}}, {{-2, -1, 4}, {0, 0, 8}, {1, 1, 4}}),
      MakeFilter({{1, 1, 8}, {2, 2, 4}, {3, 3, 1}}, {{-2, -2, 1}, {-1, 0, 8}, {1, 1, 2}}),
      MakeFilter({{1, 2, 3}, {3, 3, 2}, {4, 8, 1}}, {{-8, -4, 1}, {-3, -2, 2}, {-1, 1, 3}}),
      MakeFilter({{1, 1, 8}, {2, 2, 4}, {3, 3, 2}, {4, 5, 1}},
                 {{-4, -3, 1}, {-2, -1, 2}, {0, 0, 8}, {1, 1, 2}}),
      MakeFilter({{1, 1, 8}, {2, 2, 2}, {3, 4, 1}},
                 {{-3, -2, 2}, {-1, -1, 4}, {0, 0, 8}, {1, 1, 4}}),
      MakeFilter({{1, 1, 8}, {2, 2, 4}, {3, 3, 1}},
                 {{-3, -3, 1}, {-2, -2, 2}, {-1, -1, 4}, {0, 0, 8}, {1, 1, 4}}),
  };
};

// ---- Decision -------------------------------------------------------------

// Entries of each of the tables A, B and C.
inline constexpr int32_t kDiffusionTableEntries = 256;

// The table index of a tone, (tone + 32) >> 6, bounded so that a read of
// table A (the first of the three back-to-back tables) or of table B stays
// inside the three tables. Tones up to full tone give 0..255.
VORN_DITHER_INLINE uint32_t DiffusionIndex(uint32_t tone) {
  const uint32_t i = (tone + 32u) >> 6;
  return i < 3 * kDiffusionTableEntries - 1 ? i : 3 * kDiffusionTableEntries - 1;
}
// The same index bounded for a read of table B.
VORN_DITHER_INLINE uint32_t DiffusionIndexB(uint32_t i) {
  return i < 2 * kDiffusionTableEntries - 1 ? i : 2 * kDiffusionTableEntries - 1;
}

// ---- The kernel -----------------------------------------------------------

// Arguments as the generation's DIFFUSION_KERNEL; fill and attr are not
// read, nor levels[1]. tables holds tables A, B and C back to back.
// Reference true takes the decision and the class with a branch each, as
// first written: the form the tests hold the kernel's selects against.
template <class Place, int Bits, int LevelSet, class Bank, bool Reference = false>
void DiffusionKernel(uint8_t* out, uint32_t /*fill*/, const uint8_t* in, const uint8_t* /*attr*/,
                     int32_t* errors, const uint32_t* const* levels,
                     const typename Place::Screen* screen, const typename Place::Origin* origin,
                     const int32_t* tables, int32_t first, int32_t count, int32_t y) {
  static_assert(Bits == 1 || Bits == 2);
  static_assert(LevelSet >= 0 && LevelSet <= 2);
  static_assert(Bits == 2 || LevelSet == 0);
  constexpr int32_t kPixels = 8 / Bits;
  constexpr uint32_t kDiffused = LevelSet + 1;
  if (count <= 0) {
    out[first / kPixels] = 0;
    errors[first - 3] = 0;
    errors[first - 2] = 0;
    errors[first - 1] = 0;
    return;
  }

  const uint32_t* table = levels[0];
  const int32_t* tableA = tables;
  const int32_t* tableB = tables + kDiffusionTableEntries;
  const int32_t end = first + count;
  const int32_t firstByte = first / kPixels;
  const int32_t endByte = (end + kPixels - 1) / kPixels;
  ScreenWalk walk(Place::Geometry(screen, origin), firstByte * kPixels, y);

  ErrorWindow w{errors, errors[first], errors[first + 1], 0, 0, 0, 0, 0, 0};
  int32_t x = firstByte * kPixels;
  for (int32_t b = firstByte; b < endByte; ++b) {
    uint32_t byte = 0;
    for (int g = 0; g < kPixels / 4; ++g) {
      const uint64_t cells = walk.Cells();
      walk.Advance();
      for (int j = 0; j < 4; ++j, ++x) {
        byte <<= Bits;
        if (x < first || x >= end) continue;
        const uint32_t m = static_cast<uint32_t>(cells >> (16 * j)) & 0xFFFFu;
        const uint32_t v = in[x];

        errors[x - 3] = w.n3;
        w.e2 = errors[x + 2];

        // The tone threshold: t_s of the level set (2-bit) or t (1-bit).
        const uint32_t* t = table + static_cast<size_t>(Bits == 2 ? 3 : 1) * v;
        const uint32_t threshold = t[LevelSet];
        const int32_t tone = threshold < 8 ? 0 : static_cast<int32_t>(4 * threshold);
        const int32_t total = tone + w.e0;
        const uint32_t index = DiffusionIndex(static_cast<uint32_t>(tone));
        uint32_t code = 0;
        uint32_t c;
        if constexpr (Bits == 2) {
          // Input 0 goes by table A alone, without the screen.
          c = v == 0 ? 0 : LevelBit(m, t[0]) + LevelBit(m, t[1]) + LevelBit(m, t[2]);
        } else {
          c = LevelBit(m, threshold);
        }
        int cls;
        int32_t e;
        if (Reference || !InDiffusionMidBand(tone)) {
          if (c > kDiffused) {
            code = c;
          } else {
            const bool byB = c == kDiffused;
            const int32_t limit = byB ? tableB[DiffusionIndexB(index)] : tableA[index];
            if (limit < total) code = kDiffused;
          }
          const bool dot = code != 0;
          e = dot ? total - kFullTone : total;
          cls = ClassifyPixel(tone, dot);
        } else {
          // Both limits are read (each index stays inside the tables) and
          // the code chosen by masks: the screen's cell and the error make
          // the outcome as good as random at mid tones.
          const int32_t limitA = tableA[index];
          const int32_t limitB = tableB[DiffusionIndexB(index)];
          const uint32_t byB = 0u - static_cast<uint32_t>(c == kDiffused);
          const int32_t limit =
              static_cast<int32_t>((static_cast<uint32_t>(limitB) & byB) |
                                   (static_cast<uint32_t>(limitA) & ~byB));
          const uint32_t screened = 0u - static_cast<uint32_t>(c > kDiffused);
          const uint32_t diffused = 0u - static_cast<uint32_t>(limit < total);
          code = (c & screened) | (kDiffused & diffused & ~screened);
          const bool dot = code != 0;
          e = total - (kFullTone & -static_cast<int32_t>(dot));
          cls = ClassifyPixel(tone, dot);
        }
        SpreadByClass<Bank>(w, x, e, cls);
        byte |= code;

        w.n3 = w.n2;
        w.n2 = w.n1;
        w.n1 = w.n0;
        w.n0 = w.np;
        w.np = 0;
        w.e0 = w.e1;
        w.e1 = w.e2;
      }
    }
    out[b] = static_cast<uint8_t>(byte);
  }
  errors[end - 3] = w.n3;
  errors[end - 2] = w.n2;
  errors[end - 1] = w.n1;
}

}  // namespace vorn::ht::dither

#endif
