// Tetrahedral kernels of three-input tables: the cell that holds the pixel
// is split into six tetrahedra along its main diagonal, the order of the
// three fractions picks one, and each output is the weighted sum of its four
// corners divided by the fraction scale. The weighted sums are exact
// integers (products below 2^48) and the scale a positive integer, so an
// integer division truncated toward zero gives what the sum divided in
// double precision and truncated gives.
#include <cstring>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_frame.h"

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

// The tetrahedron of the cell that holds fractions f0, f1, f2 (scale S):
// the offsets of its two middle corners (corner 0 and corner 7 are the
// others) and the fractions in the order its edges take them, a >= b >= c.
// Equal fractions count as not smaller, so ties go to the lower input.
[[gnu::always_inline]] inline void ChooseTetrahedron(int32_t f0, int32_t f1, int32_t f2, const int32_t* corner,
                                                     int32_t* o1, int32_t* o2, int32_t* a, int32_t* b, int32_t* c) {
  if (f0 >= f1) {
    if (f1 >= f2) {
      *o1 = corner[1], *o2 = corner[3], *a = f0, *b = f1, *c = f2;
    } else if (f0 >= f2) {
      *o1 = corner[1], *o2 = corner[5], *a = f0, *b = f2, *c = f1;
    } else {
      *o1 = corner[4], *o2 = corner[5], *a = f2, *b = f0, *c = f1;
    }
  } else if (f0 >= f2) {
    *o1 = corner[2], *o2 = corner[3], *a = f1, *b = f0, *c = f2;
  } else if (f1 >= f2) {
    *o1 = corner[2], *o2 = corner[6], *a = f1, *b = f2, *c = f0;
  } else {
    *o1 = corner[4], *o2 = corner[6], *a = f2, *b = f1, *c = f0;
  }
}

// (w0 v0 + w1 v1 + w2 v2 + w3 v3 + H) / S truncated toward zero, clamped to
// 0..65535. Clamping the sum to 0..65536 S - 1 before dividing gives the
// same result and lets the division run on 32 unsigned bits.
template <int32_t S, int64_t H>
[[gnu::always_inline]] inline uint32_t Blend(int64_t w0, int64_t w1, int64_t w2, int64_t w3, int32_t v0, int32_t v1,
                                             int32_t v2, int32_t v3) {
  int64_t sum = w0 * v0 + w1 * v1 + w2 * v2 + w3 * v3 + H;
  constexpr int64_t kTop = int64_t{65536} * S - 1;
  sum = sum < 0 ? 0 : (sum > kTop ? kTop : sum);
  return static_cast<uint32_t>(sum) / static_cast<uint32_t>(S);
}

template <int InBits, int OutBits, int OutCh, bool Pre, bool Post, Reduce R>
void TetrahedralRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  constexpr int32_t S = InBits == 8 ? 255 : 65535;
  constexpr int64_t H = InBits == 8 ? 128 : 32768;
  RowGeometry g;
  LoadGeometry(conv, &g);
  const auto* src = static_cast<const Sample<InBits>*>(source);
  auto* dst = static_cast<Sample<OutBits>*>(destination);
  const auto* clut = static_cast<const int32_t*>(conv->stage.clutData);
  const auto* pre = ToneTables<Sample<InBits>>(conv, conv->preCurves, kConvInputTones);
  const auto* post = ToneTables<uint16_t>(conv, conv->postCurves, kConvOutputTones);
  const uint8_t* curves[3];
  for (int c = 0; c < 3; ++c) curves[c] = static_cast<const uint8_t*>(conv->inputCurves[c]);
  int32_t corner[8];
  for (int n = 0; n < 8; ++n) corner[n] = conv->cornerOffsets[n];
  // Rounded 8-bit Lab output of version 4 truncates.
  [[maybe_unused]] const int32_t addend =
      (OutCh == 3 && conv->profileVersion == 4 && conv->format.outFormat == kPixelLab) ? 0 : 128;
  const bool binarise = OutCh == 1 && R == Reduce::kRounded && (conv->flags & kConvGreyThreshold) != 0 &&
                        conv->greyThreshold != -1;
  const int32_t threshold = conv->greyThreshold;
  const uint32_t line = conv->lineCounter;
  uint32_t state = conv->noiseState;
  WalkRow(g, conv->format.width, [&](int32_t p, uint32_t i) {
    const Sample<InBits>* in = src + static_cast<int64_t>(p) * g.inStride;
    uint32_t k[3];
    int32_t f[3];
    for (int c = 0; c < 3; ++c) {
      uint32_t s = in[g.inPos[c]];
      if constexpr (Pre) s = pre[c][s];
      LocateCell<InBits>(curves[c], s, &k[c], &f[c]);
    }
    const int32_t* v0 = clut + (k[0] * g.nodeStrides[0] + k[1] * g.nodeStrides[1] + k[2] * g.nodeStrides[2]);
    int32_t o1, o2, a, b, c;
    ChooseTetrahedron(f[0], f[1], f[2], corner, &o1, &o2, &a, &b, &c);
    const int64_t w0 = S - a, w1 = a - b, w2 = b - c, w3 = c;
    const int32_t* v1 = v0 + o1;
    const int32_t* v2 = v0 + o2;
    const int32_t* v3 = v0 + corner[7];
    int32_t noise = 0;
    if constexpr (R == Reduce::kDithered) {
      const uint32_t word = NextNoiseWord(state, line, i);
      noise = OutCh == 3 ? UnsignedNoise(word) : SignedNoise(word);
    }
    Sample<OutBits>* out = dst + static_cast<int64_t>(p) * g.outStride;
    for (int j = 0; j < OutCh; ++j) {
      uint32_t value = Blend<S, H>(w0, w1, w2, w3, v0[j], v1[j], v2[j], v3[j]);
      if constexpr (Post) value = post[j][value];
      if constexpr (OutBits == 16) {
        out[g.outPos[j]] = static_cast<uint16_t>(value);
      } else {
        const int32_t reduced = (static_cast<int32_t>(value) + (R == Reduce::kDithered ? noise : addend)) >> 8;
        out[g.outPos[j]] = static_cast<uint8_t>(reduced < 0 ? 0 : (reduced > 255 ? 255 : reduced));
      }
    }
    if (binarise) {
      Sample<OutBits>& t = out[g.outPos[0]];
      t = static_cast<int32_t>(t) <= threshold ? 0 : 255;
    }
  });
  if constexpr (R == Reduce::kDithered) conv->noiseState = state;
}

template <int InBits, int OutBits, int OutCh, bool Pre, bool Post>
void TetrahedralReduce(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  if constexpr (OutBits == 16) {
    TetrahedralRow<InBits, OutBits, OutCh, Pre, Post, Reduce::kNone>(conv, source, destination);
  } else if (conv->flags & kConvDithered) {
    TetrahedralRow<InBits, OutBits, OutCh, Pre, Post, Reduce::kDithered>(conv, source, destination);
  } else {
    TetrahedralRow<InBits, OutBits, OutCh, Pre, Post, Reduce::kRounded>(conv, source, destination);
  }
}

template <int InBits, int OutBits, int OutCh>
int32_t TetrahedralKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const bool pre = ToneTables<void>(conv, conv->preCurves, kConvInputTones) != nullptr;
  const bool post = ToneTables<void>(conv, conv->postCurves, kConvOutputTones) != nullptr;
  if (pre) {
    if (post)
      TetrahedralReduce<InBits, OutBits, OutCh, true, true>(conv, source, destination);
    else
      TetrahedralReduce<InBits, OutBits, OutCh, true, false>(conv, source, destination);
  } else {
    if (post)
      TetrahedralReduce<InBits, OutBits, OutCh, false, true>(conv, source, destination);
    else
      TetrahedralReduce<InBits, OutBits, OutCh, false, false>(conv, source, destination);
  }
  return kKernelOk;
}

template <int InBits, int OutBits>
constexpr KernelsByOutputs TetrahedralByOutputs() {
  return {TetrahedralKernel<InBits, OutBits, 1>, TetrahedralKernel<InBits, OutBits, 3>,
          TetrahedralKernel<InBits, OutBits, 4>};
}

}  // namespace

const KernelsByOutputs CellKernels[2][2] = {
    {TetrahedralByOutputs<8, 8>(), TetrahedralByOutputs<8, 16>()},
    {TetrahedralByOutputs<16, 8>(), TetrahedralByOutputs<16, 16>()},
};

}  // namespace vorn::colour
