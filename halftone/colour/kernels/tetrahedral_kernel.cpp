// Tetrahedral kernels of three-input tables: the cell that holds the pixel
// is split into six tetrahedra along its main diagonal, the order of the
// three fractions picks one, and each output is the weighted sum of its four
// corners divided by the fraction scale. The weighted sums are exact
// integers and the scale is a positive integer, so an integer division
// truncated toward zero gives what the sum divided in double precision and
// truncated gives.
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

// The four corners of the tetrahedron that holds fractions f and their
// weights, on the scale S.
struct Tetrahedron {
  int32_t c1;
  int32_t c2;
  int64_t w[4];
};

inline void ChooseTetrahedron(int32_t f0, int32_t f1, int32_t f2, int32_t S, Tetrahedron* t) {
  // Equal fractions count as not smaller, so ties go to the lower input.
  int32_t a, b, c;  // the fractions in the order the tetrahedron walks them
  if (f0 >= f1) {
    if (f1 >= f2) {
      t->c1 = 1, t->c2 = 3, a = f0, b = f1, c = f2;
    } else if (f0 >= f2) {
      t->c1 = 1, t->c2 = 5, a = f0, b = f2, c = f1;
    } else {
      t->c1 = 4, t->c2 = 5, a = f2, b = f0, c = f1;
    }
  } else if (f0 >= f2) {
    t->c1 = 2, t->c2 = 3, a = f1, b = f0, c = f2;
  } else if (f1 >= f2) {
    t->c1 = 2, t->c2 = 6, a = f1, b = f2, c = f0;
  } else {
    t->c1 = 4, t->c2 = 6, a = f2, b = f1, c = f0;
  }
  t->w[0] = S - a;
  t->w[1] = a - b;
  t->w[2] = b - c;
  t->w[3] = c;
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
  const int32_t* corner = conv->cornerOffsets;
  const int32_t c7 = corner[7];
  // Rounded 8-bit Lab output of version 4 truncates.
  [[maybe_unused]] const int32_t addend =
      (OutCh == 3 && conv->profileVersion == 4 && conv->format.outFormat == kPixelLab) ? 0 : 128;
  const bool binarise =
      OutCh == 1 && R == Reduce::kRounded && (conv->flags & kConvGreyThreshold) != 0 && conv->greyThreshold != -1;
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
    const int32_t* base = clut + (k[0] * g.nodeStrides[0] + k[1] * g.nodeStrides[1] + k[2] * g.nodeStrides[2]);
    Tetrahedron t;
    ChooseTetrahedron(f[0], f[1], f[2], S, &t);
    const int32_t* v1 = base + corner[t.c1];
    const int32_t* v2 = base + corner[t.c2];
    const int32_t* v3 = base + c7;
    int32_t noise = 0;
    if constexpr (R == Reduce::kDithered) {
      const uint32_t word = NextNoiseWord(state, line, i);
      noise = OutCh == 3 ? UnsignedNoise(word) : SignedNoise(word);
    }
    Sample<OutBits>* out = dst + static_cast<int64_t>(p) * g.outStride;
    for (int j = 0; j < OutCh; ++j) {
      const int64_t sum = t.w[0] * base[j] + t.w[1] * v1[j] + t.w[2] * v2[j] + t.w[3] * v3[j] + H;
      const int64_t value = sum / S;
      const uint16_t* table = Post ? post[j] : nullptr;
      if constexpr (OutBits == 16) {
        out[g.outPos[j]] = ToSample16(value, table);
      } else if constexpr (R == Reduce::kDithered) {
        out[g.outPos[j]] = ToSample8(value, table, noise);
      } else {
        out[g.outPos[j]] = ToSample8(value, table, addend);
      }
    }
    if (binarise) {
      Sample<OutBits>& b = out[g.outPos[0]];
      b = static_cast<int32_t>(b) <= threshold ? 0 : 255;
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
