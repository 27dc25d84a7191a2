// Hook bundles of the separation-kernel role templates (see NoHooks in
// sep_policies.h for the hook points):
//   ThresholdStep  pale values of inks 0 and 2 (not 0, at or below the
//                  class's threshold) after a shared lookup are replaced by
//                  a noise-free redo lookup, or by the previous redo's
//                  values when the step repeats the colour of a redone one;
//   ExtraInk       every node a lookup reads is rewritten in the amount
//                  domain (the extra ink derived from the others' amounts,
//                  all amounts scaled for dark colours), and the output
//                  mode decides which planes receive values.
//   Chain          two bundles run one after the other at every hook point
//                  (the blank threshold family: the threshold step, then the
//                  blank pixels' test before the writes).
#ifndef VORN_HALFTONE_RUK_KERNELS_SEP_OPTIONS_H
#define VORN_HALFTONE_RUK_KERNELS_SEP_OPTIONS_H

#include <algorithm>
#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/curves.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht::sep {

// ---- Threshold step -------------------------------------------------------

// How the grid offset of the redo lookups runs down within a call: it starts
// at kStart and is shifted right by kShift before every redo, so it decays to
// 0 and stays there; it is never reset within a call. The redo takes as many
// nodes as the colour model's shared lookup.
struct HalvingRedo {  // RGB: 96, 48, 24, ...
  static constexpr uint32_t kStart = 192;
  static constexpr int kShift = 1;
};
struct QuarteringRedo {  // CMYK: 16, 4, 1, 0, 0, ...
  static constexpr uint32_t kStart = 64;
  static constexpr int kShift = 2;
};

// L: the LUT policy (thresholds per class), S: the sample policy, R: the
// redo offset rule.
template <class L, class S, class R = HalvingRedo>
struct ThresholdStep {
  static constexpr uint32_t kNoClass = 0xFFFFFFFFu;

  struct State {
    uint32_t t0[L::kClasses];  // thresholds of ink 0 and ink 2 per class
    uint32_t t2[L::kClasses];
    uint32_t offset = R::kStart;  // decays before every redo
    bool redone = false;          // the previous step was redone or reused
    bool uniform = false;         // the previous flat block's pixels were equal
    uint32_t prevClass = kNoClass;
    uint32_t prev[8] = {};  // the previous step's key colour
    uint32_t saved0 = 0, saved2 = 0;

    State(const typename L::Record* luts, const void* /*aux*/, const BAND_BUFFER* /*band*/) {
      for (int c = 0; c < L::kClasses; ++c) {
        t0[c] = L::Threshold(luts, static_cast<uint32_t>(c), 0);
        t2[c] = L::Threshold(luts, static_cast<uint32_t>(c), 2);
      }
    }
  };
  static bool Usable(const typename L::Record* /*luts*/, const void* /*aux*/) { return true; }

  static constexpr bool kRewritesNodes = false;
  static bool Rewrites(const State&) { return false; }
  template <class Pixel>
  static void RewriteNode(State&, uint32_t*, const uint32_t*, const Pixel&, uint32_t) {}

  template <class Lanes, class Pixel, class Redo>
  VORN_SEP_INLINE static void AfterShared(State& s, Lanes& values, const Pixel& colour,
                                          const Pixel& key, uint32_t cls, bool uniform,
                                          const Redo& redo) {
    constexpr int kC = static_cast<int>(sizeof(colour.c) / sizeof(colour.c[0]));
    static_assert(kC <= 8, "colour components");
    const uint32_t v0 = S::Ink(values, 0);
    const uint32_t v2 = S::Ink(values, 2);
    const bool f0 = v0 != 0 && v0 <= s.t0[cls];
    const bool f2 = v2 != 0 && v2 <= s.t2[cls];
    if (!f0 && !f2) {
      s.redone = false;
    } else {
      bool same = s.redone && s.uniform && cls == s.prevClass;
      for (int c = 0; c < kC; ++c) same = same && colour.c[c] == s.prev[c];
      if (!same) {
        s.offset >>= R::kShift;
        Lanes r;
        redo(s.offset, r);
        s.saved0 = S::Ink(r, 0);
        s.saved2 = S::Ink(r, 2);
        s.redone = true;
      }
      if (f0) S::SetInk(values, 0, s.saved0);
      if (f2) S::SetInk(values, 2, s.saved2);
    }
    for (int c = 0; c < kC; ++c) s.prev[c] = key.c[c];
    s.prevClass = cls;
    s.uniform = uniform;
  }
  static void AfterPixels(State& s) {
    s.redone = false;
    s.uniform = false;
    s.prevClass = kNoClass;
  }
  template <class Lanes, class Pixel>
  static bool Output(State&, Lanes&, const Pixel&, uint32_t) {
    return true;
  }
};

// ---- Chain ----------------------------------------------------------------

// First's step, then Second's, at every hook point, each on its own state.
// A call writes only when both bundles are usable; a step's values are
// written only when both allow it. At most one of the two rewrites nodes.
template <class First, class Second>
struct Chain {
  static_assert(!(First::kRewritesNodes && Second::kRewritesNodes),
                "one node rewrite per chain");

  struct State {
    typename First::State first;
    typename Second::State second;
    template <class Record>
    State(const Record* luts, const void* aux, const BAND_BUFFER* band)
        : first(luts, aux, band), second(luts, aux, band) {}
  };
  template <class Record>
  static bool Usable(const Record* luts, const void* aux) {
    return First::Usable(luts, aux) && Second::Usable(luts, aux);
  }

  static constexpr bool kRewritesNodes = First::kRewritesNodes || Second::kRewritesNodes;
  VORN_SEP_INLINE static bool Rewrites(const State& s) {
    if constexpr (First::kRewritesNodes) {
      return First::Rewrites(s.first);
    } else if constexpr (Second::kRewritesNodes) {
      return Second::Rewrites(s.second);
    } else {
      return false;
    }
  }
  template <class Pixel>
  VORN_SEP_INLINE static void RewriteNode(State& s, uint32_t* words, const uint32_t* node,
                                          const Pixel& colour, uint32_t cls) {
    if constexpr (First::kRewritesNodes) {
      First::RewriteNode(s.first, words, node, colour, cls);
    } else if constexpr (Second::kRewritesNodes) {
      Second::RewriteNode(s.second, words, node, colour, cls);
    }
  }

  template <class Lanes, class Pixel, class Redo>
  VORN_SEP_INLINE static void AfterShared(State& s, Lanes& values, const Pixel& colour,
                                          const Pixel& key, uint32_t cls, bool uniform,
                                          const Redo& redo) {
    First::AfterShared(s.first, values, colour, key, cls, uniform, redo);
    Second::AfterShared(s.second, values, colour, key, cls, uniform, redo);
  }
  VORN_SEP_INLINE static void AfterPixels(State& s) {
    First::AfterPixels(s.first);
    Second::AfterPixels(s.second);
  }
  template <class Lanes, class Pixel>
  VORN_SEP_INLINE static bool Output(State& s, Lanes& values, const Pixel& tested,
                                     uint32_t attr) {
    return First::Output(s.first, values, tested, attr) &&
           Second::Output(s.second, values, tested, attr);
  }
};

// ---- Extra ink ----------------------------------------------------------

// How the extra-ink hook reads its record: the generations hold the same
// fields under their own names. The first generation's EXTRA_INK_PARAMS.
struct FirstGenExtraInkFields {
  using Record = EXTRA_INK_PARAMS;
  static int32_t OutputMode(const Record& p) { return p.output; }
  static int32_t Flags(const Record& p) { return p.flags; }
  static int32_t ExtraIndex(const Record& p) { return p.extraInkIndex; }
  static uint32_t Weight(const Record& p, int i) {
    return static_cast<uint32_t>(p.reduction_rate[i]);
  }
  static uint32_t Cap(const Record& p, int i) {
    return static_cast<uint32_t>(p.reduction_w_min[i]);
  }
  static uint32_t TotalLimit(const Record& p) { return static_cast<uint32_t>(p.w_max); }
  static uint32_t RemainderFloor(const Record& p) { return static_cast<uint32_t>(p.w_min); }
  static uint32_t UpperClamp(const Record& p) { return static_cast<uint32_t>(p.maxExtra); }
  static uint32_t LowerClamp(const Record& p) { return static_cast<uint32_t>(p.minExtra); }
  static uint32_t Factor(const Record& p) { return static_cast<uint32_t>(p.rate); }
  static int32_t BrightThreshold(const Record& p) { return p.rangeMax; }
  static const uint32_t* ScaleTable(const Record& p) { return p.colorReductionTable; }
  static const uint32_t* ExtraScaleTable(const Record& p) { return p.whiteReductionTable; }
  // Whether a call needs both scale tables: whenever bit 1 is set.
  static bool NeedsScaleTables(const Record& p) { return (p.flags & 2) != 0; }
};

// The kernel's aux argument is the job's extra-ink record, read through F.
template <class L, class S, class F = FirstGenExtraInkFields>
struct ExtraInk {
  static constexpr int N = S::kInks;
  using Params = typename F::Record;

  struct State {
    const Params* p;
    const uint32_t* curveA[L::kClasses];
    const uint32_t* curveB[L::kClasses];
    uint32_t extra;
    bool rewrites;  // flags 0 keeps the lookups plain

    State(const typename L::Record* luts, const void* aux, const BAND_BUFFER* /*band*/)
        : p(static_cast<const Params*>(aux)),
          extra(static_cast<uint32_t>(F::ExtraIndex(*p))),
          rewrites(F::Flags(*p) != 0) {
      for (int c = 0; c < L::kClasses; ++c) {
        curveA[c] = L::CurveA(luts, static_cast<uint32_t>(c));
        curveB[c] = L::CurveB(luts, static_cast<uint32_t>(c));
      }
    }
  };
  // The record must name one of the kernel's planes as the extra ink and,
  // when amounts may be scaled by colour, hold both scale tables.
  static bool Usable(const typename L::Record* /*luts*/, const void* aux) {
    const auto* p = static_cast<const Params*>(aux);
    if (p == nullptr || F::ExtraIndex(*p) < 0 || F::ExtraIndex(*p) >= N) return false;
    return !F::NeedsScaleTables(*p) ||
           (F::ScaleTable(*p) != nullptr && F::ExtraScaleTable(*p) != nullptr);
  }

  static constexpr bool kRewritesNodes = true;
  VORN_SEP_INLINE static bool Rewrites(const State& s) { return s.rewrites; }
  // The amount rewrite of one node's inks, in unsigned 32-bit arithmetic,
  // from node into words (the node layout, W words).
  template <class Pixel>
  VORN_SEP_INLINE static void RewriteNode(State& s, uint32_t* words, const uint32_t* node,
                                          const Pixel& colour, uint32_t cls) {
    const Params& p = *s.p;
    static constexpr int kShift[4] = {0, 16, 8, 24};
    const uint32_t* curveA = s.curveA[cls];
    const int32_t flags = F::Flags(p);
    uint32_t a[N];
    for (int i = 0; i < N; ++i) a[i] = curveA[(node[i >> 2] >> kShift[i & 3]) & 0xFFu];
    if ((flags & 1) != 0) {
      uint32_t total = 0;
      for (int i = 0; i < N; ++i) total += std::min(F::Weight(p, i) * a[i], F::Cap(p, i));
      const uint32_t wMax = F::TotalLimit(p);
      const uint32_t wMin = F::RemainderFloor(p);
      uint32_t x = total < wMax - wMin ? wMax - total : wMin;
      x *= F::Factor(p);
      if (x > F::UpperClamp(p)) {
        x = F::UpperClamp(p);
      } else if (x < F::LowerClamp(p)) {
        x = F::LowerClamp(p);
      }
      a[s.extra] = (x + 2048u) >> 12;
    }
    if ((flags & 2) != 0) {
      int32_t m = 0;
      for (const uint32_t c : colour.c) m = std::max(m, static_cast<int32_t>(c));
      const int32_t t = F::BrightThreshold(p);
      if (m <= t) {
        uint32_t scale = 0, scaleExtra = 0;
        if (t != 0) {
          const int32_t k = (m * 255 + (t >> 1)) / t;
          scale = F::ScaleTable(p)[k];
          scaleExtra = F::ExtraScaleTable(p)[k];
        }
        for (int i = 0; i < N; ++i) {
          a[i] = (a[i] * (static_cast<uint32_t>(i) == s.extra ? scaleExtra : scale) + 2048u) >> 12;
        }
      }
    }
    // An amount beyond the curve's last position reads its end.
    const uint32_t* curveB = s.curveB[cls];
    // Packed as PackBytesToWords does, written out so that it inlines.
    for (int w = 0; w < S::kWords; ++w) words[w] = 0;
    for (int i = 0; i < N; ++i) {
      words[i >> 2] |= (LookupCurve(curveB, std::min(a[i], 0xFFFFu)) & 0xFFu) << kShift[i & 3];
    }
  }

  template <class Lanes, class Pixel, class Redo>
  static void AfterShared(State&, Lanes&, const Pixel&, const Pixel&, uint32_t, bool,
                          const Redo&) {}
  static void AfterPixels(State&) {}
  // Mode 0: only the extra ink; 1: every ink but the extra one (which gets
  // 0); 2: every ink; any other mode writes no ink sample.
  template <class Lanes, class Pixel>
  static bool Output(State& s, Lanes& values, const Pixel&, uint32_t) {
    switch (F::OutputMode(*s.p)) {
      case 0: {
        const uint32_t e = S::Ink(values, static_cast<int>(s.extra));
        values = Lanes{};
        S::SetInk(values, static_cast<int>(s.extra), e);
        return true;
      }
      case 1:
        S::SetInk(values, static_cast<int>(s.extra), 0);
        return true;
      case 2:
        return true;
      default:
        return false;
    }
  }
};

// The first generation's RGB threshold and extra-ink members for N inks.
template <int N>
using RgbFirstGenThreshold =
    Policy<Rgb64, FirstGenLuts, Samples8<N>, ThresholdStep<FirstGenLuts, Samples8<N>>>;
template <int N>
using RgbFirstGenThresholdDirectInk =
    Policy<Rgb64, FirstGenLuts, Samples8<N>, ThresholdStep<FirstGenLuts, Samples8<N>>, DirectInk>;
template <int N>
using RgbFirstGenExtraInk =
    Policy<Rgb64, FirstGenLuts, Samples8<N>, ExtraInk<FirstGenLuts, Samples8<N>>>;

// The first generation's CMYK threshold step for N inks.
template <int N>
using CmykThresholdStep = ThresholdStep<FirstGenLuts, Samples8<N>, QuarteringRedo>;

// The first generation's CMYK threshold members for N inks, and their
// attribute member (the block role with direct inks).
template <int N>
using CmykFirstGenThreshold = Policy<Cmyk32, FirstGenLuts, Samples8<N>, CmykThresholdStep<N>>;
template <int N>
using CmykFirstGenThresholdDirectInk =
    Policy<Cmyk32, FirstGenLuts, Samples8<N>, CmykThresholdStep<N>, DirectInk>;

// The same with blank pixels: the blank test runs on what the threshold
// step left (it comes at the writes), so a redo or reuse value of ink 0 or
// ink 2 is blanked too, while the smoothing history and the redo state
// never see a blanked value.
template <int N>
using CmykBlankThresholdHooks = Chain<CmykThresholdStep<N>, BlankInk<Samples8<N>>>;
template <int N>
using CmykFirstGenBlankThreshold =
    Policy<Cmyk32, FirstGenLuts, Samples8<N>, CmykBlankThresholdHooks<N>>;
template <int N>
using CmykFirstGenBlankThresholdDirectInk =
    Policy<Cmyk32, FirstGenLuts, Samples8<N>, CmykBlankThresholdHooks<N>, DirectInk>;

}  // namespace vorn::ht::sep

#endif
