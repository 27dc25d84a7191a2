// The separation kernels' shared frame and its three role templates:
//   Replicate  one input line, every output position its own shared lookup
//              (column A: even scale words in one-line mode);
//   Block      two lines; alike 2x2 (or 2x1) blocks share one lookup of
//              their average, others take a lookup per pixel; with the
//              direct-ink option, marked pixels take their inks from the
//              direct-ink table (column B, and the attribute tables);
//   Halve      two lines at half width, one sample per line and 2x2 block
//              (column C).
// Each role is a function template over a policy bundle (sep_policies.h);
// the kernel tables hold their instances. A kernel fetches its output lines
// once, returns without writing when one it needs is missing or the band
// refuses the sample range, and converts the pixels first..end - 1. The
// noise is one linear congruential step per output position: a fresh byte
// on every other position and its complement between.
#ifndef VORN_HALFTONE_RUK_KERNELS_SEP_ROLES_H
#define VORN_HALFTONE_RUK_KERNELS_SEP_ROLES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/kernels/sep_blocks.h"
#include "halftone/ruk/kernels/sep_policies.h"
#include "halftone/engine/ruk_helpers.h"
#include "common/platform/force_inline.h"

// Every helper of a step is inlined into its role's walk, so that the
// step's state stays in registers (but in sanitizer trees).
#define VORN_SEP_INLINE VORN_FORCE_INLINE
#define VORN_SEP_LAMBDA_INLINE VORN_FORCE_INLINE_LAMBDA

namespace vorn::ht::sep {

template <int C>
struct Colour {
  uint32_t c[C];
};

template <int C>
VORN_SEP_INLINE bool SameColour(const Colour<C>& a, const Colour<C>& b) {
  for (int i = 0; i < C; ++i) {
    if (a.c[i] != b.c[i]) return false;
  }
  return true;
}

VORN_SEP_INLINE uint32_t AbsDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// The input lines a role reads: the high byte of each sample of every
// component line (Depth8), or the whole sample widened to 16 bits (Depth16),
// the attribute lines, and the running offset of the current pixel. The
// caller's pointers move on by what was consumed when the kernel returns.
template <int C, int Lines, class D = Depth8>
struct InputLines {
  const uint8_t* comp[Lines][C];
  const uint8_t* attr[Lines];
  ptrdiff_t step = 0;      // bytes between pixels of one component line
  ptrdiff_t attrStep = 0;  // bytes between attribute bytes
  ptrdiff_t o = 0;         // offset of the current pixel
  ptrdiff_t ao = 0;
  bool ownAttributes = false;
  // Depth16: how samples are read (kBytes: 8-bit samples x 256; kWords:
  // 16-bit samples; kRescaled: 16-bit samples c - (c >> 8)), and whether
  // attribute samples are 16-bit.
  enum Reading { kBytes, kWords, kRescaled };
  Reading reading = kBytes;
  bool wideAttributes = false;

  // lines: Lines x C component line pointers; attrs: Lines attribute
  // pointers, or NULL (every attribute byte 0). A sample size other than 1
  // or 2 reads every pixel as 0 and leaves the component pointers where
  // they are; Depth8 reads the attributes all the same, Depth16 reads
  // every attribute as 0 too (class 0).
  // rescale: the band's 16-bit input rescale flag (Depth16 only).
  void Open(const uint8_t** lines, const uint8_t** attrs, int32_t pixelStride, int32_t sampleSize,
            int32_t attributeStride, int32_t first, bool rescale = false) {
    static const uint8_t kZero[2] = {0, 0};
    const bool known = sampleSize == 1 || sampleSize == 2;
    // Depth16 reads whole samples from their first byte; Depth8 the high
    // byte of a 16-bit sample.
    const int hi = sampleSize == 2 && !D::kWide ? 1 : 0;
    step = known ? static_cast<ptrdiff_t>(pixelStride) * (sampleSize == 2 ? 2 : 1) : 0;
    ownAttributes = attrs == nullptr || (D::kWide && !known);
    for (int l = 0; l < Lines; ++l) {
      for (int c = 0; c < C; ++c) comp[l][c] = known ? lines[l * C + c] + hi : kZero;
      attr[l] = ownAttributes || attrs[l] == nullptr ? kZero : attrs[l];
    }
    if constexpr (D::kWide) {
      reading = sampleSize != 2 ? kBytes : rescale ? kRescaled : kWords;
      wideAttributes = sampleSize == 2;
    }
    attrStep = ownAttributes ? 0 : static_cast<ptrdiff_t>(attributeStride) * (wideAttributes ? 2 : 1);
    o = step * first;
    ao = attrStep * first;
  }
  VORN_SEP_INLINE Colour<C> Read(int line, ptrdiff_t extra) const {
    Colour<C> px;
    if constexpr (D::kWide) {
      for (int c = 0; c < C; ++c) {
        const uint8_t* s = comp[line][c] + o + extra;
        if (reading == kBytes) {
          px.c[c] = uint32_t{s[0]} << 8;
        } else {
          uint16_t v;
          std::memcpy(&v, s, sizeof v);
          px.c[c] = reading == kRescaled ? v - (v >> 8) : v;
        }
      }
    } else {
      for (int c = 0; c < C; ++c) px.c[c] = comp[line][c][o + extra];
    }
    return px;
  }
  VORN_SEP_INLINE uint32_t Attr(int line, ptrdiff_t extra) const {
    if constexpr (D::kWide) {
      if (wideAttributes) {
        uint16_t v;
        std::memcpy(&v, attr[line] + ao + extra, sizeof v);
        return v;
      }
    }
    return attr[line][ao + extra];
  }
  VORN_SEP_INLINE void Skip(int pixels) {
    o += step * pixels;
    ao += attrStep * pixels;
  }
  // advanceAttributes: whether the caller's attribute pointers move on too.
  void Close(const uint8_t** lines, const uint8_t** attrs, bool advanceAttributes) const {
    for (int l = 0; l < Lines; ++l) {
      for (int c = 0; c < C; ++c) lines[l * C + c] += o;
      if (advanceAttributes && !ownAttributes && attrs[l] != nullptr) attrs[l] += ao;
    }
  }
};

// Per-call state shared by the roles: LUT pointers, noise, smoothing and
// the family's hook state.
template <class P>
struct Frame {
  using D = typename P::Depth;
  using M = typename P::Model;
  using L = typename P::Luts;
  using S = typename P::Samples;
  using H = typename P::Hooks;
  static constexpr int C = M::kComponents;
  static constexpr int N = S::kInks;
  static constexpr int W = S::kWords;
  static constexpr int LN = S::kLanes;
  using Lanes = typename S::Lanes;
  using Px = Colour<C>;

  const uint32_t* map;
  const uint32_t* nodes[L::kClasses];
  typename H::State hooks;
  uint32_t seed;
  uint32_t fresh;
  // Smoothing: the previous shared step's values, reference colour and
  // class; not live at the start and after a block of per-pixel lookups.
  bool live = false;
  uint32_t prevClass = 0;
  Px prev{};
  Lanes prevLanes{};

  Frame(const typename L::Record* luts, const void* aux, const BAND_BUFFER* band, uint32_t s)
      : map(L::Map(luts)), hooks(luts, aux, band), seed(s), fresh(D::Noise(s)) {
    for (int c = 0; c < L::kClasses; ++c) nodes[c] = L::Nodes(luts, static_cast<uint32_t>(c));
  }

  // The noise offset of output position x: fresh when x & bit is clear,
  // else the last fresh one's partner half a grid step away.
  VORN_SEP_INLINE uint32_t Noise(int32_t x, int32_t bit) {
    if ((x & bit) == 0) {
      fresh = D::Noise(seed);
      return fresh;
    }
    return fresh ^ D::kPartner;
  }
  VORN_SEP_INLINE void NextSeed() { seed = seed * 69069u + 62003u; }

  // The mean of K nodes at grid offsets o, o + 1/K node, ... on every axis
  // from the mapped colour, rounded by round, in class cls's node data.
  template <int K>
  VORN_SEP_INLINE void LookupAt(Lanes& out, const Px& px, uint32_t cls, uint32_t o, uint32_t round) {
    constexpr int kShift = K == 4 ? 2 : (K == 2 ? 1 : 0);
    constexpr uint32_t kStep = D::kUnit / K;
    uint32_t g[C];
    for (int c = 0; c < C; ++c) g[c] = D::Grid(map, px.c[c]) + o;
    typename S::Lane sum[LN] = {};
    const uint32_t* data = nodes[cls];
    for (int k = 0; k < K; ++k) {
      const uint32_t* node =
          data + static_cast<size_t>(M::template NodeIndex<D::kFractionBits>(g)) * W;
      uint32_t copy[W];
      if constexpr (H::kRewritesNodes) {
        if (H::Rewrites(hooks)) {
          H::RewriteNode(hooks, copy, node, px, cls);
          node = copy;
        }
      }
      for (int l = 0; l < LN; ++l) sum[l] += S::LaneOf(node, l);
      for (int c = 0; c < C; ++c) g[c] += kStep;
    }
    for (int l = 0; l < LN; ++l) out[l] = S::Mean(sum[l], round, kShift);
  }
  template <int K>
  VORN_SEP_INLINE void LookupNoise(Lanes& out, const Px& px, uint32_t cls, uint32_t d, uint32_t round) {
    LookupAt<K>(out, px, cls, d >> (K == 4 ? 2 : (K == 2 ? 1 : 0)), round);
  }
  VORN_SEP_INLINE void Shared(Lanes& out, const Px& px, uint32_t cls, uint32_t d) {
    LookupNoise<M::kSharedPoints>(out, px, cls, d, M::SharedRound(seed));
  }
  VORN_SEP_INLINE void Single(Lanes& out, const Px& px, uint32_t cls, uint32_t d) {
    LookupNoise<M::kPixelPoints>(out, px, cls, d, M::PixelRound(seed));
  }
  // The redo lookup that AfterShared hooks may take: the shared points at
  // offset o without noise or rounding.
  VORN_SEP_INLINE auto Redo(const Px& key, uint32_t cls) {
    return [this, key, cls](uint32_t o, Lanes& out) {
      LookupAt<M::kSharedPoints>(out, key, cls, o, 0);
    };
  }

  VORN_SEP_INLINE bool Smooths(const Px& key, uint32_t cls) const {
    if (!live || cls != prevClass) return false;
    for (int c = 0; c < C; ++c) {
      if (AbsDiff(key.c[c], prev.c[c]) > M::kSmoothLimit[c] * D::kLimitScale) return false;
    }
    return true;
  }
  // Smooths v towards the previous values when decided, then makes v, key
  // and cls the previous ones.
  VORN_SEP_INLINE void Smooth(Lanes& v, const Px& key, uint32_t cls, bool smooths) {
    if (smooths) {
      const uint32_t r = M::SmoothRound(seed);
      for (int l = 0; l < LN; ++l) v[l] = S::Mean(prevLanes[l] + v[l], r, 1);
    }
    prevLanes = v;
    prev = key;
    prevClass = cls;
    live = true;
  }
  VORN_SEP_INLINE void Reset() { live = false; }
};

// Lines of the output planes; false when one is missing.
template <class S>
inline bool FetchLines(typename S::Sample* (*out)[2], const BAND_BUFFER* band, int lines) {
  for (int i = 0; i < S::kInks; ++i) {
    for (int l = 0; l < lines; ++l) {
      out[i][l] = S::Line(band, i, l);
      if (out[i][l] == nullptr) return false;
    }
  }
  return true;
}

// The band's sample range (scale x first, scale x end) in 64 bits: false
// when it does not fit or the band refuses it.
inline bool SetRange(BAND_BUFFER* band, int64_t xs, int64_t xe) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (xs < kMin || xs > kMax || xe < kMin || xe > kMax) return false;
  return SetBandSampleRange(band, static_cast<int32_t>(xs), static_cast<int32_t>(xe)) == 0;
}

// Samples x and x + 1 (x alone when the pair would leave the line).
template <class S, bool Pair>
VORN_SEP_INLINE void WritePair(typename S::Sample* (*out)[2], int line, int32_t x,
                               const typename S::Lanes& left, const typename S::Lanes& right) {
  for (int i = 0; i < S::kInks; ++i) {
    if constexpr (Pair) {
      S::PutPair(out[i][line], x, S::Ink(left, i), S::Ink(right, i));
    } else {
      S::Put(out[i][line], x, S::Ink(left, i));
    }
  }
}

template <bool Pair, class A>
VORN_SEP_INLINE void WriteAttrPair(A* line, int32_t x, uint32_t a, uint32_t b) {
  line[x] = static_cast<A>(a);
  if constexpr (Pair) line[x + 1] = static_cast<A>(b);
}

// Runs step(pairTag) for one output position: std::true_type when sample
// x + 1 lies inside the line, which is every step but possibly the last.
template <class Step>
VORN_SEP_INLINE void PairStep(int32_t x, int32_t lineWidth, const Step& step) {
  if (x + 1 < lineWidth) {
    step(std::true_type{});
  } else {
    step(std::false_type{});
  }
}

// Whether a block of four pixels (single column: p01 = p00, p11 = p10)
// shares one lookup.
template <class P>
VORN_SEP_INLINE bool FlatBlock(const Colour<P::Model::kComponents>& p00,
                      const Colour<P::Model::kComponents>& p01,
                      const Colour<P::Model::kComponents>& p10,
                      const Colour<P::Model::kComponents>& p11, uint32_t a00, uint32_t a01,
                      uint32_t a10, uint32_t a11) {
  using L = typename P::Luts;
  constexpr uint32_t kLimit = P::Model::kFlatLimit * P::Depth::kLimitScale;
  const uint32_t c00 = L::ClassOf(a00);
  if (L::ClassOf(a01) != c00 || L::ClassOf(a10) != c00 || L::ClassOf(a11) != c00) return false;
  if constexpr (P::Direct::kEnabled) {
    if (P::Direct::Marked(a00 | a01 | a10 | a11)) return false;
  }
  bool flat = true;
  for (int c = 0; c < P::Model::kComponents; ++c) {
    flat &= AbsDiff(p00.c[c], p11.c[c]) <= kLimit;
    flat &= AbsDiff(p01.c[c], p00.c[c]) <= kLimit;
    flat &= AbsDiff(p01.c[c], p10.c[c]) <= kLimit;
  }
  return flat;
}

template <int C>
VORN_SEP_INLINE Colour<C> Average4(const Colour<C>& a, const Colour<C>& b, const Colour<C>& c,
                          const Colour<C>& d, uint32_t round) {
  Colour<C> avg;
  for (int i = 0; i < C; ++i) avg.c[i] = (a.c[i] + b.c[i] + c.c[i] + d.c[i] + round) >> 2;
  return avg;
}

// Whether 16-bit input samples are rescaled (the band's flag; never for
// Depth8, which reads the high byte).
template <class P>
inline bool RescalesInput(const BAND_BUFFER* band) {
  if constexpr (P::Depth::kWide) {
    return GetInput16RescaleFlag(band) == 1;
  } else {
    (void)band;
    return false;
  }
}

// ---- Replicate ------------------------------------------------------------

template <class P, int32_t Scale>
inline void ReplicateWalk(Frame<P>& f, InputLines<P::Model::kComponents, 1, typename P::Depth>& in,
                          typename P::Samples::Sample* (*out)[2],
                          typename P::Samples::Attr* attrOut,
                          int32_t scaleWord, int32_t first, int32_t end, int32_t lineWidth) {
  using S = typename P::Samples;
  using L = typename P::Luts;
  using H = typename P::Hooks;
  const int32_t scale = Scale != 0 ? Scale : scaleWord;
  typename Frame<P>::Lanes v;
  for (int32_t k = first; k < end; ++k) {
    const auto px = in.Read(0, 0);
    const uint32_t a = in.Attr(0, 0);
    const uint32_t cls = L::ClassOf(a);
    in.Skip(1);
    const int32_t base = scale * k;
    for (int32_t j = 0; j < scale; j += 2) {
      const int32_t x = base + j;
      PairStep(x, lineWidth, [&](auto pairTag) VORN_SEP_LAMBDA_INLINE {
        constexpr bool kPair = decltype(pairTag)::value;
        const uint32_t d = f.Noise(x, 2);
        const bool smooths = f.Smooths(px, cls);
        f.Shared(v, px, cls, d);
        f.Smooth(v, px, cls, smooths);
        H::AfterShared(f.hooks, v, px, px, cls, true, f.Redo(px, cls));
        if (H::Output(f.hooks, v, px, a)) WritePair<S, kPair>(out, 0, x, v, v);
        if (attrOut != nullptr) WriteAttrPair<kPair>(attrOut, x, a, a);
        f.NextSeed();
      });
    }
  }
}

template <class P>
uint32_t Replicate(const typename P::Luts::Record* luts, const void* aux, BAND_BUFFER* band,
                   uint32_t seed, int32_t pixelStride, int32_t sampleSize, int32_t scale,
                   const uint8_t*** planes, const uint8_t** attributes, int32_t attributeStride,
                   int32_t first, int32_t end) {
  using S = typename P::Samples;
  constexpr int C = P::Model::kComponents;
  if (!P::Luts::Usable(luts) || planes == nullptr || *planes == nullptr) return 0;
  if (!P::Hooks::Usable(luts, aux)) return 0;
  typename S::Sample* out[S::kInks][2];
  if (!FetchLines<S>(out, band, 1)) return 0;
  typename S::Attr* attrOut = S::AttrLine(band, 0);
  if (!SetRange(band, int64_t{scale} * first, int64_t{scale} * end)) return 0;
  InputLines<C, 1, typename P::Depth> in;
  in.Open(*planes, attributes, pixelStride, sampleSize, attributeStride, first > 0 ? first : 0,
          RescalesInput<P>(band));
  Frame<P> f(luts, aux, band, seed);
  const int32_t lineWidth = GetBandLineWidth(band);
  // Scale 2 has a walk of its own (its pair loop unrolled is more than half
  // again as fast); wider scales run the general walk, which is as fast as
  // walks of their own would be and makes every member much cheaper to build.
  // A scale of 0 or below makes no output step and reads no pixel.
  if (scale == 2) {
    ReplicateWalk<P, 2>(f, in, out, attrOut, scale, first, end, lineWidth);
  } else if (scale > 0) {
    ReplicateWalk<P, 0>(f, in, out, attrOut, scale, first, end, lineWidth);
  }
  in.Close(*planes, attributes, P::Luts::kAdvancesAttributes);
  return 0;
}

// ---- Block ----------------------------------------------------------------

// Per-pixel inks: the direct-ink node of a marked pixel, else a single
// lookup with the pixel's class.
template <class P>
VORN_SEP_INLINE void PixelInks(Frame<P>& f, typename Frame<P>::Lanes& v, const void* aux,
                      const Colour<P::Model::kComponents>& px, uint32_t attr, uint32_t d) {
  using S = typename P::Samples;
  if constexpr (P::Direct::kEnabled) {
    if (P::Direct::Marked(attr)) {
      const uint32_t c = px.c[P::Model::kDirectInkComponent];
      const uint32_t* table = static_cast<const uint32_t*>(aux);
      if constexpr (P::Direct::kInterpolates) {
        const uint32_t k = c >> 8;
        const uint32_t* node = table + static_cast<size_t>(k) * S::kWords;
        if (k == 255) {
          for (int l = 0; l < S::kLanes; ++l) v[l] = S::LaneOf(node, l);
        } else {
          const uint32_t frac = c & 255u;
          for (int l = 0; l < S::kLanes; ++l) {
            v[l] = S::Lerp(S::LaneOf(node, l), S::LaneOf(node + S::kWords, l), frac);
          }
        }
      } else {
        const uint32_t* node = table + static_cast<size_t>(c) * S::kWords;
        for (int l = 0; l < S::kLanes; ++l) v[l] = S::LaneOf(node, l);
      }
      return;
    }
  }
  f.Single(v, px, P::Luts::ClassOf(attr), d);
}

// The flat test of policy P for the vector classification.
template <class P>
constexpr BlockRule BlockRuleOf() {
  BlockRule r;
  r.components = P::Model::kComponents;
  r.classMask = P::Luts::kClassMask;
  r.classOne = P::Luts::kClassOne;
  r.markBits = P::Direct::kBit;
  r.limit = static_cast<int16_t>(P::Model::kFlatLimit);
  return r;
}

// The pixels of two input lines from the current pixel on, for the vector
// classification and steps.
template <int C, class D>
BlockSource SourceAt(const InputLines<C, 2, D>& in) {
  BlockSource source;
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < C; ++c) source.comp[l][c] = in.comp[l][c] + in.o;
    source.attr[l] = in.attr[l] + in.ao;
  }
  source.step = in.step;
  source.attrStep = in.attrStep;
  return source;
}

// Whether the block steps of P run as data (ConvertBlocks, sep_blocks.h):
// 8-bit components and samples, no hooks, no direct inks.
template <class P>
inline constexpr bool kBlockStepsAsData =
    std::is_same_v<typename P::Hooks, NoHooks> && !P::Direct::kEnabled && !P::Depth::kWide &&
    std::is_same_v<typename P::Samples, Samples8<P::Samples::kInks>>;

template <class P>
BlockLookup BlockLookupOf(const Frame<P>& f) {
  using M = typename P::Model;
  static_assert((M::kComponents == 3 && M::kSharedPoints == 2 && M::kPixelPoints == 1) ||
                    (M::kComponents == 4 && M::kSharedPoints == 4 && M::kPixelPoints == 2),
                "a model shape the block steps take");
  BlockLookup m;
  m.components = M::kComponents;
  m.nodeBits = M::kNodeBits;
  m.sharedPoints = M::kSharedPoints;
  m.pixelPoints = M::kPixelPoints;
  m.sharedRound = M::kSharedRound;
  m.pixelRound = M::kPixelRound;
  m.averageRound = M::kAverageRound;
  m.smoothRound = M::kSmoothRound;
  for (int c = 0; c < M::kComponents; ++c) m.smoothLimit[c] = static_cast<uint8_t>(M::kSmoothLimit[c]);
  m.words = P::Samples::kWords;
  m.inks = P::Samples::kInks;
  m.map = f.map;
  m.nodes[0] = f.nodes[0];
  m.nodes[1] = f.nodes[1];
  return m;
}

// Scale 1 classifies the blocks of a run of input pixels at once
// (sep_blocks.h) and takes each block's flatness and sums from there,
// unless Runs is false; every other scale tests each block as it comes
// (one pixel column a block, where the run costs more than it saves). Both
// give the same steps.
template <class P, int32_t Scale, bool Runs>
inline void BlockWalk(Frame<P>& f, InputLines<P::Model::kComponents, 2, typename P::Depth>& in,
                      const void* aux, typename P::Samples::Sample* (*out)[2],
                      typename P::Samples::Attr* const* attrOut,
                      int32_t scaleWord, int32_t xs, int32_t xe, int32_t lineWidth) {
  using S = typename P::Samples;
  using L = typename P::Luts;
  using M = typename P::Model;
  using H = typename P::Hooks;
  constexpr int C = M::kComponents;
  // The vector classification reads byte components.
  constexpr bool kRuns = Runs && Scale == 1 && !P::Depth::kWide;
  const int32_t scale = Scale != 0 ? Scale : scaleWord;
  const int32_t advance = scale == 1 ? 2 : 1;
  int32_t rem = scale;
  typename Frame<P>::Lanes v00, v01, v10, v11;
  BlockRun run;
  // One step at x over the pixels at the input's offset; block is the
  // step's block in the run.
  const auto stepAt = [&](int32_t x, int32_t block) VORN_SEP_LAMBDA_INLINE {
    const uint32_t d = f.Noise(x, 2);
    const bool single = rem >= 2 || x == xe - 1;
    const ptrdiff_t right = single ? 0 : in.step;
    const ptrdiff_t rightAttr = single ? 0 : in.attrStep;
    const auto p00 = in.Read(0, 0);
    const uint32_t a00 = in.Attr(0, 0);
    Colour<C> p01, p10, p11;
    uint32_t a01, a10, a11;
    const auto readRest = [&]() VORN_SEP_LAMBDA_INLINE {
      p10 = in.Read(1, 0);
      p01 = in.Read(0, right);
      p11 = in.Read(1, right);
      a10 = in.Attr(1, 0);
      a01 = in.Attr(0, rightAttr);
      a11 = in.Attr(1, rightAttr);
    };
    bool flat;
    if constexpr (kRuns) {
      flat = run.open[block] == 0;
    } else {
      readRest();
      flat = FlatBlock<P>(p00, p01, p10, p11, a00, a01, a10, a11);
    }
    PairStep(x, lineWidth, [&](auto pairTag) VORN_SEP_LAMBDA_INLINE {
      constexpr bool kPair = decltype(pairTag)::value;
      if (flat) {
        const uint32_t round = M::AverageRound(f.seed);
        Colour<C> avg;
        if constexpr (kRuns) {
          for (int c = 0; c < C; ++c) {
            avg.c[c] = (static_cast<uint32_t>(run.sum[c][block]) + round) >> 2;
          }
          // The other pixels serve only hooks that look at the block's
          // equality, and the attribute lines.
          readRest();
        } else {
          avg = Average4(p00, p01, p10, p11, round);
        }
        const uint32_t cls = L::ClassOf(a00);
        const bool smooths = f.Smooths(p00, cls);
        f.Shared(v00, avg, cls, d);
        f.Smooth(v00, p00, cls, smooths);
        const bool uniform = SameColour(p00, p01) && SameColour(p00, p10) && SameColour(p00, p11);
        H::AfterShared(f.hooks, v00, avg, p00, cls, uniform, f.Redo(avg, cls));
        if (H::Output(f.hooks, v00, avg, a00)) {
          WritePair<S, kPair>(out, 0, x, v00, v00);
          WritePair<S, kPair>(out, 1, x, v00, v00);
        }
      } else {
        if constexpr (kRuns) readRest();
        f.Reset();
        H::AfterPixels(f.hooks);
        PixelInks(f, v00, aux, p00, a00, d);
        PixelInks(f, v10, aux, p10, a10, d);
        if (single) {
          v01 = v00;
          v11 = v10;
        } else {
          PixelInks(f, v01, aux, p01, a01, d);
          PixelInks(f, v11, aux, p11, a11, d);
        }
        const bool w00 = H::Output(f.hooks, v00, p00, a00);
        const bool w01 = H::Output(f.hooks, v01, p01, a01);
        const bool w10 = H::Output(f.hooks, v10, p10, a10);
        const bool w11 = H::Output(f.hooks, v11, p11, a11);
        if (w00 && w01 && w10 && w11) {
          WritePair<S, kPair>(out, 0, x, v00, v01);
          WritePair<S, kPair>(out, 1, x, v10, v11);
        } else {
          // A hook that withholds some pixels' inks.
          for (int i = 0; i < S::kInks; ++i) {
            if (w00) S::Put(out[i][0], x, S::Ink(v00, i));
            if (w01 && kPair) S::Put(out[i][0], x + 1, S::Ink(v01, i));
            if (w10) S::Put(out[i][1], x, S::Ink(v10, i));
            if (w11 && kPair) S::Put(out[i][1], x + 1, S::Ink(v11, i));
          }
        }
      }
      if (attrOut[0] != nullptr && attrOut[1] != nullptr) {
        WriteAttrPair<kPair>(attrOut[0], x, a00, a01);
        WriteAttrPair<kPair>(attrOut[1], x, a10, a11);
      }
    });
    f.NextSeed();
    rem -= 2;
    if (rem <= 0) {
      in.Skip(advance);
      rem += advance * scale;
    }
  };
  if constexpr (kRuns && kBlockStepsAsData<P>) {
    // The whole walk in runs, its steps as data.
    const BlockSource source = SourceAt(in);
    BlockChain chain;
    chain.seed = f.seed;
    chain.fresh = f.fresh;
    BlockLines lines;
    for (int i = 0; i < S::kInks; ++i) {
      lines.ink[i][0] = out[i][0];
      lines.ink[i][1] = out[i][1];
    }
    lines.attr[0] = attrOut[0];
    lines.attr[1] = attrOut[1];
    lines.lineWidth = lineWidth;
    const int32_t pixels = xe - xs;
    if (pixels > 0) {
      ConvertBlocks(source, pixels, xs, BlockRuleOf<P>(), BlockLookupOf(f), &chain, lines);
      in.Skip(2 * ((pixels + 1) / 2));
    }
  } else if constexpr (kRuns) {
    constexpr BlockRule kRule = BlockRuleOf<P>();
    // Two input pixels a block.
    constexpr int32_t kRunPixels = 2 * kBlockRun;
    for (int32_t x = xs; x < xe;) {
      const int32_t left = xe - x;
      const int32_t pixels = left < kRunPixels ? left : kRunPixels;
      ClassifyBlocks(SourceAt(in), pixels, kRule, &run);
      const int32_t runEnd = x + pixels;
      for (int32_t k = 0; x < runEnd; x += 2, ++k) stepAt(x, k);
    }
  } else {
    for (int32_t x = xs; x < xe; x += 2) stepAt(x, 0);
  }
}

// Runs false: every block tested as it comes (the plain form, for
// benchmarks beside the kernels).
template <class P, bool Runs = true>
uint32_t Block(const typename P::Luts::Record* luts, const void* aux, BAND_BUFFER* band,
               uint32_t seed, int32_t pixelStride, int32_t sampleSize, int32_t scale,
               const uint8_t*** planes, const uint8_t** attributes, int32_t attributeStride,
               int32_t first, int32_t end) {
  using S = typename P::Samples;
  constexpr int C = P::Model::kComponents;
  if (!P::Luts::Usable(luts) || planes == nullptr || *planes == nullptr) return 0;
  if (!P::Hooks::Usable(luts, aux)) return 0;
  if (P::Direct::kEnabled && aux == nullptr) return 0;
  typename S::Sample* out[S::kInks][2];
  if (!FetchLines<S>(out, band, 2)) return 0;
  typename S::Attr* const attrOut[2] = {S::AttrLine(band, 0), S::AttrLine(band, 1)};
  const int64_t xs = int64_t{scale} * first;
  const int64_t xe = int64_t{scale} * end;
  if (!SetRange(band, xs, xe)) return 0;
  InputLines<C, 2, typename P::Depth> in;
  in.Open(*planes, attributes, pixelStride, sampleSize, attributeStride, first > 0 ? first : 0,
          RescalesInput<P>(band));
  Frame<P> f(luts, aux, band, seed);
  const int32_t lineWidth = GetBandLineWidth(band);
  const auto x0 = static_cast<int32_t>(xs);
  const auto x1 = static_cast<int32_t>(xe);
  // Scales 1 and 2 have walks of their own; wider scales run the general
  // walk (see Replicate).
  switch (scale) {
    case 1:
      BlockWalk<P, 1, Runs>(f, in, aux, out, attrOut, scale, x0, x1, lineWidth);
      break;
    case 2:
      BlockWalk<P, 2, Runs>(f, in, aux, out, attrOut, scale, x0, x1, lineWidth);
      break;
    default:
      BlockWalk<P, 0, Runs>(f, in, aux, out, attrOut, scale, x0, x1, lineWidth);
      break;
  }
  in.Close(*planes, attributes, P::Luts::kAdvancesAttributes);
  return 0;
}

// ---- Halve ----------------------------------------------------------------

// Each output sample consumes a 2x2 block, so the pixel span must start and
// end on a pair: an odd first or end would read the pixel after the span
// (past the line at its edge), and the kernel then writes nothing.
template <class P>
uint32_t Halve(const typename P::Luts::Record* luts, const void* aux, BAND_BUFFER* band,
               uint32_t seed, int32_t pixelStride, int32_t sampleSize, int32_t scale,
               const uint8_t*** planes, const uint8_t** attributes, int32_t attributeStride,
               int32_t first, int32_t end) {
  using S = typename P::Samples;
  using L = typename P::Luts;
  using M = typename P::Model;
  using H = typename P::Hooks;
  constexpr int C = M::kComponents;
  if (!L::Usable(luts) || planes == nullptr || *planes == nullptr) return 0;
  if (!H::Usable(luts, aux)) return 0;
  if (P::Direct::kEnabled && aux == nullptr) return 0;
  bool combine = false;
  if constexpr (P::Merge::kCombines) combine = GetPairCombineFlag(band) == 1;
  typename S::Sample* out[S::kInks][2];
  if (!FetchLines<S>(out, band, 2)) return 0;
  typename S::Attr* const attrOut[2] = {S::AttrLine(band, 0), S::AttrLine(band, 1)};
  const int64_t numerator = scale & 0xFFFF;
  const int64_t denominator = static_cast<int16_t>(static_cast<uint32_t>(scale) >> 16);
  if (denominator == 0 || ((first | end) & 1) != 0) return 0;
  const int64_t xs = numerator * first / denominator;
  const int64_t xe = numerator * end / denominator;
  if (!SetRange(band, xs, xe)) return 0;
  InputLines<C, 2, typename P::Depth> in;
  in.Open(*planes, attributes, pixelStride, sampleSize, attributeStride, first > 0 ? first : 0,
          RescalesInput<P>(band));
  Frame<P> f(luts, aux, band, seed);
  const uint32_t* curveA[L::kClasses];
  const uint32_t* curveB[L::kClasses];
  for (int c = 0; c < L::kClasses; ++c) {
    curveA[c] = L::CurveA(luts, static_cast<uint32_t>(c));
    curveB[c] = L::CurveB(luts, static_cast<uint32_t>(c));
  }
  typename Frame<P>::Lanes v, q00, q01, q10, q11, top, bottom;
  // Merges two neighbours' values of every ink into one.
  const auto merge = [&](typename Frame<P>::Lanes& m, const typename Frame<P>::Lanes& a,
                         const typename Frame<P>::Lanes& b, uint32_t ca, uint32_t cb) {
    if (!P::Merge::kCombines || !combine) {
      for (int l = 0; l < S::kLanes; ++l) m[l] = S::Mean(a[l] + b[l], 0, 1);
      return;
    }
    if constexpr (P::Merge::kCombines) {
      const uint32_t* curves[2] = {curveA[ca], curveA[cb]};
      for (int i = 0; i < S::kInks; ++i) {
        const uint8_t values[2] = {static_cast<uint8_t>(S::Ink(a, i)),
                                   static_cast<uint8_t>(S::Ink(b, i))};
        const auto merged = static_cast<uint32_t>(CombineSamplePair(values, curves, curveB[ca]));
        const int l = i >> 1;
        const int shift = 16 * (i & 1);
        if ((i & 1) == 0) m[l] = 0;
        m[l] |= (merged & 0xFFu) << shift;
      }
    }
  };
  for (int64_t x64 = xs; x64 < xe; ++x64) {
    const auto x = static_cast<int32_t>(x64);
    const uint32_t d = f.Noise(x, 1);
    const auto p00 = in.Read(0, 0);
    const auto p10 = in.Read(1, 0);
    const auto p01 = in.Read(0, in.step);
    const auto p11 = in.Read(1, in.step);
    const uint32_t a00 = in.Attr(0, 0);
    const uint32_t a10 = in.Attr(1, 0);
    const uint32_t a01 = in.Attr(0, in.attrStep);
    const uint32_t a11 = in.Attr(1, in.attrStep);
    const bool flat = FlatBlock<P>(p00, p01, p10, p11, a00, a01, a10, a11);
    in.Skip(2);
    if (flat) {
      const auto avg = Average4(p00, p01, p10, p11, M::AverageRound(f.seed));
      const uint32_t cls = L::ClassOf(a00);
      f.Shared(v, avg, cls, d);
      const bool uniform = SameColour(p00, p01) && SameColour(p00, p10) && SameColour(p00, p11);
      H::AfterShared(f.hooks, v, avg, avg, cls, uniform, f.Redo(avg, cls));
      if (H::Output(f.hooks, v, avg, a00)) {
        for (int i = 0; i < S::kInks; ++i) {
          S::Put(out[i][0], x, S::Ink(v, i));
          S::Put(out[i][1], x, S::Ink(v, i));
        }
      }
    } else {
      H::AfterPixels(f.hooks);
      const uint32_t c00 = L::ClassOf(a00), c01 = L::ClassOf(a01);
      const uint32_t c10 = L::ClassOf(a10), c11 = L::ClassOf(a11);
      PixelInks(f, q00, aux, p00, a00, d);
      PixelInks(f, q01, aux, p01, a01, d);
      PixelInks(f, q10, aux, p10, a10, d);
      PixelInks(f, q11, aux, p11, a11, d);
      merge(top, q00, q01, c00, c01);
      merge(bottom, q10, q11, c10, c11);
      if (H::Output(f.hooks, top, p00, a00)) {
        for (int i = 0; i < S::kInks; ++i) S::Put(out[i][0], x, S::Ink(top, i));
      }
      if (H::Output(f.hooks, bottom, p10, a10)) {
        for (int i = 0; i < S::kInks; ++i) S::Put(out[i][1], x, S::Ink(bottom, i));
      }
    }
    if (attrOut[0] != nullptr && attrOut[1] != nullptr) {
      attrOut[0][x] = static_cast<typename S::Attr>(a00);
      attrOut[1][x] = static_cast<typename S::Attr>(a10);
    }
    f.NextSeed();
  }
  in.Close(*planes, attributes, P::Luts::kAdvancesAttributes);
  return 0;
}

}  // namespace vorn::ht::sep

#endif
