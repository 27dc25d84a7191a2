// Curve kernels: every channel through its own table, three channels to
// three (signed 32-bit entries) or grey (16-bit entries), always from the
// first pixel to the last. The 8-bit reduction shifts the entry right by
// valueBits - 8 without rounding; the 8 to 8 members can add a noise value
// of valueBits - 8 bits first.
#include <algorithm>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_frame.h"

namespace vorn::colour {

namespace {

using namespace kernels;

// The number of channels of a pixel kind (0 for an unknown kind).
int32_t KindChannels(int32_t kind) {
  if (kind == kPixelGrey) return 1;
  if (kind >= 11 && kind <= kPixelKindMax) return kind - 7;
  if (kind == 4 || kind == 5 || kind == kPixelCmyk) return 4;
  return kind >= 0 && kind <= 9 ? 3 : 0;
}

// Grey: one channel, and with Fill (16 to 16, 8 to 8) the value goes into
// every channel of the output pixel, at most outPixelStride of them.
template <int InBits, int OutBits, bool Grey, bool Noise>
void CurveRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  using Entry = std::conditional_t<Grey, uint16_t, int32_t>;
  constexpr int kChannels = Grey ? 1 : 3;
  constexpr bool kFill = Grey && InBits == OutBits;
  const int32_t width = conv->format.width;
  if (width < 1) return;
  RowGeometry g;
  GetRowLayout(&conv->format, &g.inStride, &g.outStride, g.inPos, g.outPos);
  const auto* src = static_cast<const Sample<InBits>*>(source);
  auto* dst = static_cast<Sample<OutBits>*>(destination);
  const Entry* tables[kChannels];
  for (int c = 0; c < kChannels; ++c) tables[c] = static_cast<const Entry*>(conv->curveStage.tables[c]);
  const uint32_t valueBits = conv->curveStage.valueBits;
  const uint32_t down = OutBits == 8 ? valueBits - 8 : 0;
  const int32_t fill = kFill ? std::min(KindChannels(conv->format.outFormat), g.outStride) : 1;
  const uint32_t line = conv->lineCounter;
  uint32_t state = conv->noiseState;
  for (int32_t p = 0; p < width; ++p) {
    uint64_t d = 0;
    if constexpr (Noise) d = NextNoiseWord(state, line, static_cast<uint32_t>(p)) >> (40 - valueBits);
    const Sample<InBits>* in = src + static_cast<int64_t>(p) * g.inStride;
    Sample<OutBits>* out = dst + static_cast<int64_t>(p) * g.outStride;
    for (int c = 0; c < kChannels; ++c) {
      const Entry e = tables[c][in[g.inPos[c]]];
      Sample<OutBits> v;
      if constexpr (OutBits == 16) {
        v = static_cast<uint16_t>(Clamp16(e));
      } else {
        // Logical: the entry's 32 bits taken unsigned, summed without wrapping.
        const uint64_t u = static_cast<uint64_t>(static_cast<uint32_t>(e)) + d;
        v = static_cast<uint8_t>(std::min<uint64_t>(u >> down, 255));
      }
      if constexpr (kFill) {
        for (int32_t k = 0; k < fill; ++k) out[g.outPos[k]] = v;
      } else {
        out[g.outPos[c]] = v;
      }
    }
  }
  if constexpr (Noise) conv->noiseState = state;
}

template <int InBits, int OutBits, bool Grey>
int32_t CurveKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  if constexpr (InBits == 8 && OutBits == 8) {
    if (conv->flags & kConvDithered) {
      CurveRow<InBits, OutBits, Grey, true>(conv, source, destination);
      return kKernelOk;
    }
  }
  CurveRow<InBits, OutBits, Grey, false>(conv, source, destination);
  return kKernelOk;
}

}  // namespace

const CMM_PIXEL_KERNEL CurveKernels[2][2] = {{CurveKernel<8, 8, false>, CurveKernel<8, 16, false>},
                                             {CurveKernel<16, 8, false>, CurveKernel<16, 16, false>}};
const CMM_PIXEL_KERNEL GreyCurveKernels[2][2] = {{CurveKernel<8, 8, true>, CurveKernel<8, 16, true>},
                                                 {CurveKernel<16, 8, true>, CurveKernel<16, 16, true>}};

}  // namespace vorn::colour
