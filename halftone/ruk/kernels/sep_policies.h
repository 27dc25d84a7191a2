// Compile-time policies of the separation-kernel role templates
// (sep_roles.h). A kernel is one role (replicate, block, halve) over one
// policy bundle:
//   Model    colour model: components, node index, the shared lookup (flat
//            blocks and replicate steps) and the per-pixel lookup (blocks
//            that are not flat) as point counts and rounding bits, the
//            four-pixel average and smoothing rounding, the smoothing and
//            flatness limits, the component that indexes direct inks;
//   Luts     the LUT record of the engine generation: attribute classes,
//            input map, node data and amount curves per class;
//   Samples  output samples: node words, ink lanes, averaging on lanes,
//            band lines and stores;
//   Hooks    what a family adds at fixed points of a step (node rewrite,
//            after the shared lookup, after a per-pixel step, before the
//            values are written); the empty hooks cost nothing;
//   Direct   the per-pixel ink source of the block role (direct inks);
//   Merge    the halve role's merge of two horizontal neighbours;
//   Depth    the value depth: 8-bit components on 8.8 grid coordinates, or
//            16-bit components on 16.16 coordinates with every noise and
//            limit constant at 256 times the 8-bit one.
#ifndef VORN_HALFTONE_RUK_KERNELS_SEP_POLICIES_H
#define VORN_HALFTONE_RUK_KERNELS_SEP_POLICIES_H

#include <array>
#include <cstdint>
#include <cstring>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/ruk/kernels/sep_blocks.h"

namespace vorn::ht::sep {

// ---- Colour models --------------------------------------------------------

// RGB through 64 nodes per axis, 8-bit components, 8.8 map coordinates.
struct Rgb64 {
  static constexpr int kComponents = 3;
  static constexpr uint32_t kSmoothLimit[kComponents] = {8, 8, 20};
  static constexpr uint32_t kFlatLimit = 25;
  static constexpr int kDirectInkComponent = 2;
  static constexpr int kNodeBits = 6;  // node index bits per axis
  // The rounding of each step: (seed >> shift) & mask.
  static constexpr RoundBits kSharedRound{22, 1}, kPixelRound{0, 0}, kAverageRound{23, 3},
      kSmoothRound{20, 1};
  // Shared lookup: two nodes half a grid step apart, rounded by bit 22.
  static constexpr int kSharedPoints = 2;
  static uint32_t SharedRound(uint32_t seed) { return kSharedRound.Of(seed); }
  // Per-pixel lookup: one node at the full noise byte.
  static constexpr int kPixelPoints = 1;
  static uint32_t PixelRound(uint32_t seed) { return kPixelRound.Of(seed); }
  static uint32_t AverageRound(uint32_t seed) { return kAverageRound.Of(seed); }
  static uint32_t SmoothRound(uint32_t seed) { return kSmoothRound.Of(seed); }
  // Grid coordinates (Shift fraction bits) to the node index
  // ((R x 64) + G) x 64 + B.
  template <int Shift = 8>
  static uint32_t NodeIndex(const uint32_t* g) {
    return ((g[0] >> Shift) << 12) | ((g[1] >> Shift) << 6) | (g[2] >> Shift);
  }
};

// CMYK through 32 nodes per axis, 8-bit components, 8.8 map coordinates.
struct Cmyk32 {
  static constexpr int kComponents = 4;
  static constexpr uint32_t kSmoothLimit[kComponents] = {8, 8, 20, 8};
  static constexpr uint32_t kFlatLimit = 25;
  static constexpr int kDirectInkComponent = 3;
  static constexpr int kNodeBits = 5;
  static constexpr RoundBits kSharedRound{21, 3}, kPixelRound{22, 1}, kAverageRound{23, 3},
      kSmoothRound{20, 1};
  // Shared lookup: four nodes a quarter grid step apart, rounded by bits
  // 21..22.
  static constexpr int kSharedPoints = 4;
  static uint32_t SharedRound(uint32_t seed) { return kSharedRound.Of(seed); }
  // Per-pixel lookup: two nodes half a grid step apart, rounded by bit 22.
  static constexpr int kPixelPoints = 2;
  static uint32_t PixelRound(uint32_t seed) { return kPixelRound.Of(seed); }
  static uint32_t AverageRound(uint32_t seed) { return kAverageRound.Of(seed); }
  static uint32_t SmoothRound(uint32_t seed) { return kSmoothRound.Of(seed); }
  // Grid coordinates (Shift fraction bits) to the node index
  // ((C x 32 + M) x 32 + Y) x 32 + K.
  template <int Shift = 8>
  static uint32_t NodeIndex(const uint32_t* g) {
    return ((g[0] >> Shift) << 15) | ((g[1] >> Shift) << 10) | ((g[2] >> Shift) << 5) |
           (g[3] >> Shift);
  }
};

// ---- Value depth ----------------------------------------------------------

// 8-bit components: the high byte of a 16-bit sample, grid coordinates
// straight from the input map (8.8), noise bytes of the seed's top byte,
// the model's limits as they stand, attribute bytes.
struct Depth8 {
  static constexpr bool kWide = false;
  static constexpr int kFractionBits = 8;
  static constexpr uint32_t kUnit = 1u << kFractionBits;  // one grid node
  static constexpr uint32_t kLimitScale = 1;
  static constexpr uint32_t kPartner = 0x80;  // XOR of the partner offset
  static uint32_t Noise(uint32_t seed) { return (seed >> 24) & 0xFEu; }
  static uint32_t Grid(const uint32_t* map, uint32_t c) { return map[c]; }
};

// 16-bit components: an 8-bit sample x 256, or the 16-bit sample (reduced
// by c >> 8 when the band asks for the rescale), 16.16 grid coordinates
// interpolated between neighbouring map entries, 16-bit noise offsets, the
// model's limits x 256, 16-bit attribute samples for 16-bit input.
struct Depth16 {
  static constexpr bool kWide = true;
  static constexpr int kFractionBits = 16;
  static constexpr uint32_t kUnit = 1u << kFractionBits;
  static constexpr uint32_t kLimitScale = 256;
  static constexpr uint32_t kPartner = 0x8000;
  static uint32_t Noise(uint32_t seed) { return (seed >> 16) & 0xFFFEu; }
  // Entry c >> 8, plus the signed step to the next entry times the low
  // byte / 256 (arithmetic shift); the last entry ignores the low byte.
  static uint32_t Grid(const uint32_t* map, uint32_t c) {
    const uint32_t i = c >> 8;
    if (i >= 255) return map[255];
    const int64_t step = int64_t{static_cast<int32_t>(map[i + 1])} - static_cast<int32_t>(map[i]);
    return map[i] + static_cast<uint32_t>((step * int64_t{c & 255u}) >> 8);
  }
};

// ---- LUT records ----------------------------------------------------------

// First generation: the kernel's first argument is the SEP_LUT_BLOCK of the
// job's kernel record, one SEP_LUT per class (class 1 for attribute bytes
// with (attr & 3) == 1); the input map is always class 0's.
struct FirstGenLuts {
  using Record = SEP_LUT_BLOCK;
  static constexpr int kClasses = 2;
  // The caller's attribute line pointers move on with the pixels.
  static constexpr bool kAdvancesAttributes = true;
  // Class 1 is (attr & kClassMask) == kClassOne; the block role's vector
  // classification tests the classes by these two bytes.
  static constexpr uint8_t kClassMask = 3;
  static constexpr uint8_t kClassOne = 1;
  static uint32_t ClassOf(uint32_t attr) { return (attr & kClassMask) == kClassOne ? 1u : 0u; }
  // Class c's SEP_LUT; class 1 falls back to class 0 when there is none.
  static const SEP_LUT* Lut(const Record* r, uint32_t c) {
    return c == 1 && r->lutClass1 != nullptr ? r->lutClass1 : r->lutClass0;
  }
  // False when the record cannot be read (a kernel then writes nothing).
  static bool Usable(const Record* r) {
    return r != nullptr && r->lutClass0 != nullptr && r->lutClass0->lutData != nullptr &&
           Lut(r, 1)->lutData != nullptr;
  }
  static const uint32_t* Map(const Record* r) { return r->lutClass0->inputMap; }
  static const uint32_t* Nodes(const Record* r, uint32_t c) { return Lut(r, c)->lutData; }
  static const uint32_t* CurveA(const Record* r, uint32_t c) { return Lut(r, c)->curveA; }
  static const uint32_t* CurveB(const Record* r, uint32_t c) { return Lut(r, c)->curveB; }
  // The threshold word of ink i for class c.
  static uint32_t Threshold(const Record* r, uint32_t c, int i) {
    return Lut(r, c)->thresholdInputLevel[i];
  }
};

// Second generation: the kernel's first argument is the first of the job's
// per-attribute-value colour-table pointers (LutT: the generation's colour-
// table record); the kernels read entries 0 and 1 only, class 1 for
// attribute bytes with (attr & 3) == 1. The input map is entry 0's, node
// data, curves and thresholds come from the class's entry. The caller's
// attribute pointers are copied and never advanced.
template <class LutT>
struct SecondGenLuts {
  using Record = const LutT*;
  static constexpr int kClasses = 2;
  static constexpr bool kAdvancesAttributes = false;
  static constexpr uint8_t kClassMask = 3;
  static constexpr uint8_t kClassOne = 1;
  static uint32_t ClassOf(uint32_t attr) { return (attr & kClassMask) == kClassOne ? 1u : 0u; }
  // False when entry 0 or 1, or its node data, is missing.
  static bool Usable(const Record* r) {
    return r != nullptr && r[0] != nullptr && r[0]->packedValues != nullptr &&
           r[1] != nullptr && r[1]->packedValues != nullptr;
  }
  static const uint32_t* Map(const Record* r) { return r[0]->preTable; }
  static const uint32_t* Nodes(const Record* r, uint32_t c) { return r[c]->packedValues; }
  static const uint32_t* CurveA(const Record* r, uint32_t c) { return r[c]->toneTable; }
  static const uint32_t* CurveB(const Record* r, uint32_t c) { return r[c]->inverseToneTable; }
  static uint32_t Threshold(const Record* r, uint32_t c, int i) { return r[c]->inkThreshold[i]; }
};

// ---- Output samples -------------------------------------------------------

// 8-bit samples from nodes of ceil(N/4) words, ink i at shift 0, 16, 8, 24
// of word i/4 for i mod 4 = 0..3. Lane k holds inks 2k (bits 0..7) and
// 2k + 1 (bits 16..23); sums of up to four lanes plus rounding stay inside
// their halves, so means are taken two inks at a time.
template <int N>
struct Samples8 {
  static constexpr int kInks = N;
  static constexpr int kWords = (N + 3) / 4;
  static constexpr int kLanes = (N + 1) / 2;
  using Sample = uint8_t;
  using Attr = uint8_t;  // attribute output samples
  using Lane = uint32_t;
  using Lanes = std::array<Lane, kLanes>;

  static Sample* Line(const BAND_BUFFER* band, int32_t plane, int32_t line) {
    return GetBandLine8(band, plane, line);
  }
  static Attr* AttrLine(const BAND_BUFFER* band, int32_t line) {
    return GetAttributeLine8(band, line);
  }
  static Lane LaneOf(const uint32_t* node, int k) {
    return (node[k >> 1] >> (8 * (k & 1))) & 0x00FF00FFu;
  }
  // (sum + round) >> shift in both halves.
  static Lane Mean(Lane sum, uint32_t round, int shift) {
    return ((sum + round * 0x10001u) >> shift) & 0x00FF00FFu;
  }
  static uint32_t Ink(const Lanes& lanes, int i) {
    return (lanes[i >> 1] >> (16 * (i & 1))) & 0xFFu;
  }
  static void SetInk(Lanes& lanes, int i, uint32_t v) {
    const int shift = 16 * (i & 1);
    lanes[i >> 1] = (lanes[i >> 1] & ~(0xFFu << shift)) | ((v & 0xFFu) << shift);
  }
  static void Put(Sample* line, int32_t x, uint32_t v) { line[x] = static_cast<Sample>(v & 0xFFu); }
  // Samples x and x + 1 in one store.
  static void PutPair(Sample* line, int32_t x, uint32_t left, uint32_t right) {
    const auto pair = static_cast<uint16_t>((left & 0xFFu) | (right & 0xFFu) << 8);
    std::memcpy(line + x, &pair, sizeof pair);
  }
  static void Clear(Lanes& lanes, int i) { lanes[i >> 1] &= ~(0xFFu << (16 * (i & 1))); }
};

// 16-bit samples from nodes of ceil(N/2) words, ink i in the low (even i)
// or high (odd i) half of word i/2. Lane k is word k with its halves 32 bits
// apart (inks 2k at bits 0..15, 2k + 1 at bits 32..47): a sum of four
// lanes, a rounding and a weighting by up to 256 stay inside their halves,
// so means are taken two inks at a time without a carry between them. For
// odd N the high half of the last lane is computed and never written.
template <int N>
struct Samples16 {
  static constexpr int kInks = N;
  static constexpr int kWords = (N + 1) / 2;
  static constexpr int kLanes = kWords;
  using Sample = uint16_t;
  using Attr = uint16_t;
  using Lane = uint64_t;
  using Lanes = std::array<Lane, kLanes>;
  static constexpr Lane kMask = 0x0000FFFF0000FFFFull;

  static Sample* Line(const BAND_BUFFER* band, int32_t plane, int32_t line) {
    return GetBandLine16(band, plane, line);
  }
  static Attr* AttrLine(const BAND_BUFFER* band, int32_t line) {
    return GetAttributeLine16(band, line);
  }
  static Lane LaneOf(const uint32_t* node, int k) {
    const uint32_t w = node[k];
    return (w & 0xFFFFu) | (static_cast<Lane>(w >> 16) << 32);
  }
  static Lane Mean(Lane sum, uint32_t round, int shift) {
    return ((sum + round * 0x100000001ull) >> shift) & kMask;
  }
  // ((256 - f) x a + f x b) >> 8 in both halves, f in 0..255.
  static Lane Lerp(Lane a, Lane b, uint32_t f) {
    return (((256u - f) * a + f * b) >> 8) & kMask;
  }
  static uint32_t Ink(const Lanes& lanes, int i) {
    return static_cast<uint32_t>(lanes[i >> 1] >> (32 * (i & 1))) & 0xFFFFu;
  }
  static void SetInk(Lanes& lanes, int i, uint32_t v) {
    const int shift = 32 * (i & 1);
    lanes[i >> 1] = (lanes[i >> 1] & ~(Lane{0xFFFFu} << shift)) | (Lane{v & 0xFFFFu} << shift);
  }
  static void Put(Sample* line, int32_t x, uint32_t v) { line[x] = static_cast<Sample>(v & 0xFFFFu); }
  static void PutPair(Sample* line, int32_t x, uint32_t left, uint32_t right) {
    line[x] = static_cast<Sample>(left & 0xFFFFu);
    line[x + 1] = static_cast<Sample>(right & 0xFFFFu);
  }
  static void Clear(Lanes& lanes, int i) { lanes[i >> 1] &= ~(Lane{0xFFFFu} << (32 * (i & 1))); }
};

// ---- Hooks ----------------------------------------------------------------

// The plain family: no hook does anything.
struct NoHooks {
  // Per-call hook state, made from the kernel's LUT record, aux argument
  // and band.
  struct State {
    template <class Record>
    State(const Record* /*luts*/, const void* /*aux*/, const BAND_BUFFER* /*band*/) {}
  };
  // False when the kernel must write nothing (checked before anything else
  // of the call is done, after the LUT record was found usable).
  template <class Record>
  static bool Usable(const Record* /*luts*/, const void* /*aux*/) {
    return true;
  }
  // Whether the family may rewrite nodes; then, for the call, Rewrites
  // says whether RewriteNode turns every node a lookup reads into words
  // that the lookup uses instead.
  static constexpr bool kRewritesNodes = false;
  static bool Rewrites(const State&) { return false; }
  template <class Pixel>
  static void RewriteNode(State&, uint32_t* /*words*/, const uint32_t* /*node*/,
                          const Pixel& /*colour*/, uint32_t /*cls*/) {}
  // After a shared lookup and its smoothing, on the values to be written
  // (the smoothing history keeps its own copy). colour: the colour looked
  // up (the pixel, or the block's average), key: the step's reference
  // colour (the pixel, the top-left pixel, or the average in the halve
  // role), uniform: the block's four pixels are equal, redo(offset, out): a
  // shared lookup of colour without noise at the given grid offset.
  template <class Lanes, class Pixel, class Redo>
  static void AfterShared(State&, Lanes& /*values*/, const Pixel& /*colour*/,
                          const Pixel& /*key*/, uint32_t /*cls*/, bool /*uniform*/,
                          const Redo& /*redo*/) {}
  // After a block that took per-pixel lookups.
  static void AfterPixels(State&) {}
  // Before values are written: may change them; false writes no ink sample
  // (attribute bytes are written all the same). tested: the colour the
  // values stand for, attr its attribute byte.
  template <class Lanes, class Pixel>
  static bool Output(State&, Lanes& /*values*/, const Pixel& /*tested*/, uint32_t /*attr*/) {
    return true;
  }
};

// Blank pixels: the blank ink (the plane of ink code 10) gets 0 where the
// tested colour is all zero and the attribute byte has neither bit 2 nor
// bit 4. A band without that ink, or with an index outside the kernel's
// inks, blanks nothing.
template <class S>
struct BlankInk {
  struct State {
    int32_t ink;
    template <class Record>
    State(const Record* /*luts*/, const void* /*aux*/, const BAND_BUFFER* band) : ink(GetInk10PlaneIndex(band)) {
      if (static_cast<uint32_t>(ink) >= static_cast<uint32_t>(S::kInks)) ink = -1;
    }
  };
  template <class Record>
  static bool Usable(const Record* /*luts*/, const void* /*aux*/) {
    return true;
  }
  static constexpr bool kRewritesNodes = false;
  static bool Rewrites(const State&) { return false; }
  template <class Pixel>
  static void RewriteNode(State&, uint32_t* /*words*/, const uint32_t* /*node*/,
                          const Pixel& /*colour*/, uint32_t /*cls*/) {}
  template <class Lanes, class Pixel, class Redo>
  static void AfterShared(State&, Lanes& /*values*/, const Pixel& /*colour*/, const Pixel& /*key*/,
                          uint32_t /*cls*/, bool /*uniform*/, const Redo& /*redo*/) {}
  static void AfterPixels(State&) {}
  static constexpr uint32_t kExempt = 0x14;
  template <class Lanes, class Pixel>
  static bool Output(State& s, Lanes& values, const Pixel& tested, uint32_t attr) {
    if (s.ink < 0 || (attr & kExempt) != 0) return true;
    for (const uint32_t c : tested.c) {
      if (c != 0) return true;
    }
    S::Clear(values, s.ink);
    return true;
  }
};

// ---- Per-pixel ink source -------------------------------------------------

// Every pixel takes its inks from the colour table.
struct NoDirectInk {
  static constexpr bool kEnabled = false;
  static constexpr bool kInterpolates = false;
  static constexpr uint8_t kBit = 0;
};

// Pixels whose attribute byte has bit 2 set take their inks from the
// direct-ink table (the kernel's aux argument: 256 nodes in the colour
// table's node layout), indexed by the model's direct-ink component. Such
// pixels never join a flat block.
struct DirectInk {
  static constexpr bool kEnabled = true;
  static constexpr bool kInterpolates = false;
  static constexpr uint8_t kBit = 4;
  static bool Marked(uint32_t attr) { return (attr & kBit) != 0; }
};

// Direct inks of 16-bit components: with k = c >> 8 and f = c & 255 of the
// direct-ink component c, entry 255 when k is 255, else
// ((256 - f) x E(k) + f x E(k + 1)) >> 8 per ink (samples with Lerp).
struct InterpolatedDirectInk {
  static constexpr bool kEnabled = true;
  static constexpr bool kInterpolates = true;
  static constexpr uint8_t kBit = 4;
  static bool Marked(uint32_t attr) { return (attr & kBit) != 0; }
};

// ---- Halve merge ----------------------------------------------------------

// Two single-lookup values of neighbours: the plain mean, or, with the
// band's pair-combine flag, CombineSamplePair through the amount curves.
struct CombineMerge {
  static constexpr bool kCombines = true;
};
// Always the plain mean (the flag is not read).
struct PlainMerge {
  static constexpr bool kCombines = false;
};

// ---- Bundle ---------------------------------------------------------------

template <class ModelT, class LutsT, class SamplesT, class HooksT = NoHooks,
          class DirectT = NoDirectInk, class MergeT = CombineMerge, class DepthT = Depth8>
struct Policy {
  using Model = ModelT;
  using Luts = LutsT;
  using Samples = SamplesT;
  using Hooks = HooksT;
  using Direct = DirectT;
  using Merge = MergeT;
  using Depth = DepthT;
};

// The first generation's RGB members for N inks.
template <int N>
using RgbFirstGen = Policy<Rgb64, FirstGenLuts, Samples8<N>>;
template <int N>
using RgbFirstGenDirectInk = Policy<Rgb64, FirstGenLuts, Samples8<N>, NoHooks, DirectInk>;

// The first generation's CMYK members for N inks, plain and blank-pixel.
template <int N>
using CmykFirstGen = Policy<Cmyk32, FirstGenLuts, Samples8<N>>;
template <int N>
using CmykBlankFirstGen = Policy<Cmyk32, FirstGenLuts, Samples8<N>, BlankInk<Samples8<N>>>;
// Their attribute members: the block role with direct inks.
template <int N>
using CmykFirstGenDirectInk = Policy<Cmyk32, FirstGenLuts, Samples8<N>, NoHooks, DirectInk>;
template <int N>
using CmykBlankFirstGenDirectInk =
    Policy<Cmyk32, FirstGenLuts, Samples8<N>, BlankInk<Samples8<N>>, DirectInk>;

}  // namespace vorn::ht::sep

#endif
