// Multilinear kernels of colour tables: one input indexes the table by the
// sample itself; three or four inputs interpolate between the 8 or 16
// corners of the cell that holds the pixel, in double precision and in a
// fixed nesting (dimension 0 innermost), then scale the sum down by the
// fraction scale with a fixed sequence of products, which is not an exact
// division: the order of the operations decides the low bits, so it is
// kept as it is. Two further members read tables of byte nodes and
// interpolate in integers.
//
// Runs of equal 8-bit pixels are converted once; the pixels after the
// first of a run take copies of its output samples.
//
// The rows of 32-bit nodes are built twice, for the baseline machine and
// for AVX2, chosen when the library loads; both give the same bytes.
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_frame.h"
#include "halftone/colour/kernels/kernel_paths.h"
#include "halftone/colour/kernels/wide_rows.h"

namespace vorn::colour {

namespace {

using namespace kernels;

// The reduction to 8-bit output.
enum class Reduce { kNone, kRounded, kDithered };

// Cell index and fraction of a sample in its channel's index table.
template <int InBits>
inline void LocateCell(const uint8_t* table, uint32_t s, uint32_t* k, int32_t* f) {
  if constexpr (InBits == 8) {
    *k = table[2 * s];
    *f = table[2 * s + 1];
  } else {
    const uint8_t* e = table + 4 * static_cast<size_t>(s);
    uint16_t frac;
    std::memcpy(&frac, e + 2, sizeof frac);
    *k = e[0];
    *f = frac;
  }
}

// The previous-pixel cache of 8-bit pixels: the key of the raw samples and
// the output samples of the last pixel converted. Its first key can match
// no pixel: 0 when the first pixel's first channel is not 0, else all bits
// set.
template <int InCh, int OutBits, int OutCh>
struct PixelCache {
  uint32_t key;
  Sample<OutBits> out[OutCh];

  static uint32_t KeyOf(const uint8_t* in, const int32_t* pos) {
    uint32_t key = 0;
    for (int c = 0; c < InCh; ++c) key = key << 8 | in[pos[c]];
    return key;
  }
  void Start(const uint8_t* first, const int32_t* pos) { key = first[pos[0]] != 0 ? 0u : ~0u; }
};

// Reduces value v of output channel j to its sample; the one-output
// members binarise their rounded byte.
template <int OutBits, bool Post, Reduce R>
inline Sample<OutBits> Store(int64_t v, const uint16_t* const* post, int j, int32_t add) {
  const uint16_t* table = Post ? post[j] : nullptr;
  if constexpr (OutBits == 16) {
    return ToSample16(v, table);
  } else {
    return ToSample8(v, table, add);
  }
}

namespace plain {
#define VORN_MULTILINEAR_WIDE 0
#include "halftone/colour/kernels/multilinear_rows.inc"
#undef VORN_MULTILINEAR_WIDE
}  // namespace plain

VORN_WIDE_ROWS_BEGIN
namespace wide {
#define VORN_MULTILINEAR_WIDE 1
#include "halftone/colour/kernels/multilinear_rows.inc"
#undef VORN_MULTILINEAR_WIDE
}  // namespace wide
VORN_WIDE_ROWS_END

// Whether the machine runs the AVX2 rows.
const bool kWideRows = __builtin_cpu_supports("avx2");

// Byte nodes, 8-bit samples: integer weights over the eight corners. The
// cache also serves noisy output: a repeated pixel takes the last pixel's
// values with fresh noise.
template <bool Pre, bool Post, Reduce R>
void ByteNode8Row(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  RowGeometry g;
  LoadGeometry(conv, &g);
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  const auto* clut = static_cast<const uint8_t*>(conv->stage.clutData);
  const auto* pre = ToneTables<uint8_t>(conv, conv->preCurves, kConvInputTones);
  const auto* post = ToneTables<uint16_t>(conv, conv->postCurves, kConvOutputTones);
  const uint8_t* curves[3];
  for (int c = 0; c < 3; ++c) curves[c] = static_cast<const uint8_t*>(conv->inputCurves[c]);
  int32_t corner[8];
  for (int n = 0; n < 8; ++n) corner[n] = conv->cornerOffsets[n];
  const uint32_t line = conv->lineCounter;
  uint32_t state = conv->noiseState;
  const RowWalk walk = RowOrder(g, conv->format.width);
  const int32_t width = conv->format.width;
  uint32_t lastKey = 0;
  uint32_t value[3] = {0, 0, 0};
  if (width > 0) lastKey = src[int64_t{walk.first} * g.inStride + g.inPos[0]] != 0 ? 0u : ~0u;
  int32_t p = walk.first;
  for (int32_t i = 0; i < width; ++i, p += walk.step) {
    const uint8_t* in = src + static_cast<int64_t>(p) * g.inStride;
    uint8_t* out = dst + static_cast<int64_t>(p) * g.outStride;
    const uint32_t key = PixelCache<3, 8, 3>::KeyOf(in, g.inPos);
    if (key != lastKey) {
      lastKey = key;
      uint32_t hi[3], lo[3];
      int64_t base = 0;
      for (int c = 0; c < 3; ++c) {
        uint32_t s = in[g.inPos[c]];
        if constexpr (Pre) s = pre[c][s];
        uint32_t k;
        int32_t f;
        LocateCell<8>(curves[c], s, &k, &f);
        base += k * g.nodeStrides[c];
        hi[c] = static_cast<uint32_t>(f);
        lo[c] = 255u - static_cast<uint32_t>(f);
      }
      uint32_t w[8];
      for (int n = 0; n < 8; ++n) w[n] = (n & 1 ? hi[0] : lo[0]) * (n & 2 ? hi[1] : lo[1]) * (n & 4 ? hi[2] : lo[2]);
      const uint8_t* cell = clut + base;
      for (int j = 0; j < 3; ++j) {
        uint32_t sum = 0;
        for (int n = 0; n < 8; ++n) sum += cell[corner[n] + j] * w[n];
        value[j] = (sum + 32768u) >> 16;
        if constexpr (Post) value[j] = post[j][value[j]];
      }
    }
    int32_t add = 128;
    if constexpr (R == Reduce::kDithered) add = UnsignedNoise(NextNoiseWord(state, line, static_cast<uint32_t>(i)));
    for (int j = 0; j < 3; ++j) out[g.outPos[j]] = static_cast<uint8_t>(Clamp8((int64_t{value[j]} + add) >> 8));
  }
  if constexpr (R == Reduce::kDithered) conv->noiseState = state;
}

// (a (65535 - f) + b f + 32768) >> 16 in unsigned 32 bits; f may be 65536.
inline uint32_t Lerp16(uint32_t a, uint32_t b, uint32_t f) { return (a * (65535u - f) + b * f + 32768u) >> 16; }

// Byte nodes, 16-bit samples: nested integer interpolation; a sample of
// 65535 reaches one past the full fraction.
template <bool Pre, bool Post>
void ByteNode16Row(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  RowGeometry g;
  LoadGeometry(conv, &g);
  const auto* src = static_cast<const uint16_t*>(source);
  auto* dst = static_cast<uint16_t*>(destination);
  const auto* clut = static_cast<const uint8_t*>(conv->stage.clutData);
  const auto* pre = ToneTables<uint16_t>(conv, conv->preCurves, kConvInputTones);
  const auto* post = ToneTables<uint16_t>(conv, conv->postCurves, kConvOutputTones);
  const uint8_t* curves[3];
  for (int c = 0; c < 3; ++c) curves[c] = static_cast<const uint8_t*>(conv->inputCurves[c]);
  int32_t corner[4];
  for (int n = 0; n < 4; ++n) corner[n] = conv->cornerOffsets[n];
  const RowWalk walk = RowOrder(g, conv->format.width);
  const int32_t width = conv->format.width;
  int32_t p = walk.first;
  for (int32_t i = 0; i < width; ++i, p += walk.step) {
    const uint16_t* in = src + static_cast<int64_t>(p) * g.inStride;
    uint16_t* out = dst + static_cast<int64_t>(p) * g.outStride;
    uint32_t f[3];
    int64_t base = 0;
    for (int c = 0; c < 3; ++c) {
      uint32_t s = in[g.inPos[c]];
      if constexpr (Pre) s = pre[c][s];
      uint32_t k;
      int32_t fr;
      LocateCell<16>(curves[c], s, &k, &fr);
      base += k * g.nodeStrides[c];
      f[c] = static_cast<uint32_t>(fr) + ((s + 1) >> 16);
    }
    const uint8_t* cell = clut + base;
    for (int j = 0; j < 3; ++j) {
      uint32_t plane[2];
      for (int z = 0; z < 2; ++z) {
        const uint8_t* v = cell + 3 * z + j;
        const uint32_t a = Lerp16(v[corner[0]] * 257u, v[corner[1]] * 257u, f[0]);
        const uint32_t b = Lerp16(v[corner[2]] * 257u, v[corner[3]] * 257u, f[0]);
        plane[z] = Lerp16(a, b, f[1]);
      }
      const uint32_t value = Lerp16(plane[0], plane[1], f[2]);
      out[g.outPos[j]] = ToSample16(value, Post ? post[j] : nullptr);
    }
  }
}

// The row of a member for its tone tables and reduction.
template <template <bool, bool, Reduce> class Row, int OutBits, bool Noise>
int32_t RunRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const bool pre = ToneTables<void>(conv, conv->preCurves, kConvInputTones) != nullptr;
  const bool post = ToneTables<void>(conv, conv->postCurves, kConvOutputTones) != nullptr;
  auto reduce = [&]<bool P, bool Q>() {
    if constexpr (OutBits == 16 || !Noise) {
      Row<P, Q, OutBits == 16 ? Reduce::kNone : Reduce::kRounded>::Run(conv, source, destination);
    } else if (conv->flags & kConvDithered) {
      Row<P, Q, Reduce::kDithered>::Run(conv, source, destination);
    } else {
      Row<P, Q, Reduce::kRounded>::Run(conv, source, destination);
    }
  };
  if (pre) {
    if (post) reduce.template operator()<true, true>();
    else reduce.template operator()<true, false>();
  } else {
    if (post) reduce.template operator()<false, true>();
    else reduce.template operator()<false, false>();
  }
  return kKernelOk;
}

// Wide: the AVX2 rows where the machine has them; else the baseline rows.
template <int InBits, int OutBits, int InCh, int OutCh, bool Wide>
struct Interpolated {
  template <bool Pre, bool Post, Reduce R>
  struct Row {
    static void Run(PIXEL_CONVERTER* conv, const void* s, void* d) {
      if constexpr (InCh == 1) {
        if (Wide && kWideRows) {
          wide::DirectRow<InBits, OutBits, OutCh, Pre, Post>(conv, s, d);
        } else {
          plain::DirectRow<InBits, OutBits, OutCh, Pre, Post>(conv, s, d);
        }
      } else if (Wide && kWideRows) {
        wide::InterpolatedRow<InBits, OutBits, InCh, OutCh, Pre, Post, R>(conv, s, d);
      } else {
        plain::InterpolatedRow<InBits, OutBits, InCh, OutCh, Pre, Post, R>(conv, s, d);
      }
    }
  };
};

template <int Bits>
struct ByteNodes {
  template <bool Pre, bool Post, Reduce R>
  struct Row {
    static void Run(PIXEL_CONVERTER* conv, const void* s, void* d) {
      if constexpr (Bits == 8) {
        ByteNode8Row<Pre, Post, R>(conv, s, d);
      } else {
        ByteNode16Row<Pre, Post>(conv, s, d);
      }
    }
  };
};

template <int InBits, int OutBits, int InCh, int OutCh, bool Wide = true>
int32_t MultilinearKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  // One-input members have no noise variant.
  return RunRow<Interpolated<InBits, OutBits, InCh, OutCh, Wide>::template Row, OutBits, InCh != 1>(conv, source,
                                                                                                   destination);
}

template <int Bits>
int32_t ByteNodeKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  return RunRow<ByteNodes<Bits>::template Row, Bits, true>(conv, source, destination);
}

template <int InBits, int OutBits, int InCh, bool Wide = true>
constexpr KernelsByOutputs MultilinearByOutputs() {
  return {MultilinearKernel<InBits, OutBits, InCh, 1, Wide>, MultilinearKernel<InBits, OutBits, InCh, 3, Wide>,
          MultilinearKernel<InBits, OutBits, InCh, 4, Wide>};
}

}  // namespace

const KernelsByOutputs InterpolationKernels[2][2][3] = {
    {{MultilinearByOutputs<8, 8, 1>(), MultilinearByOutputs<8, 8, 3>(), MultilinearByOutputs<8, 8, 4>()},
     {MultilinearByOutputs<8, 16, 1>(), MultilinearByOutputs<8, 16, 3>(), MultilinearByOutputs<8, 16, 4>()}},
    {{MultilinearByOutputs<16, 8, 1>(), MultilinearByOutputs<16, 8, 3>(), MultilinearByOutputs<16, 8, 4>()},
     {MultilinearByOutputs<16, 16, 1>(), MultilinearByOutputs<16, 16, 3>(), MultilinearByOutputs<16, 16, 4>()}},
};

const CMM_PIXEL_KERNEL ByteNodeKernels[2] = {ByteNodeKernel<8>, ByteNodeKernel<16>};

const KernelsByOutputs PlainInterpolationKernels[2][2][3] = {
    {{MultilinearByOutputs<8, 8, 1, false>(), MultilinearByOutputs<8, 8, 3, false>(),
      MultilinearByOutputs<8, 8, 4, false>()},
     {MultilinearByOutputs<8, 16, 1, false>(), MultilinearByOutputs<8, 16, 3, false>(),
      MultilinearByOutputs<8, 16, 4, false>()}},
    {{MultilinearByOutputs<16, 8, 1, false>(), MultilinearByOutputs<16, 8, 3, false>(),
      MultilinearByOutputs<16, 8, 4, false>()},
     {MultilinearByOutputs<16, 16, 1, false>(), MultilinearByOutputs<16, 16, 3, false>(),
      MultilinearByOutputs<16, 16, 4, false>()}},
};

bool WideInterpolationKernels() { return kWideRows; }

}  // namespace vorn::colour
