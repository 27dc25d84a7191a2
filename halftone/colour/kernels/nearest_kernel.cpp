// Nearest-node kernels: every input channel's grid position, in 1/256 of a
// grid step, plus one noise byte per pixel, shifted down by 8, picks the
// node; the node's values are the pixel's outputs. A position between two
// nodes lands on the upper one with a probability of its fraction; a
// position on a node stays on it.
#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_frame.h"

namespace vorn::colour {

namespace {

using namespace kernels;

// Pre and Post are template parameters, so the tone-table choice costs no test per pixel;
// NearestKernel picks the instance. The node values are read as signed 32-bit integers, so the
// stage data must have that width.
template <int InBits, int OutBits, int InCh, int OutCh, bool Pre, bool Post>
void NearestRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  RowGeometry g;
  LoadGeometry(conv, &g);
  const auto* src = static_cast<const Sample<InBits>*>(source);
  auto* dst = static_cast<Sample<OutBits>*>(destination);
  const auto* clut = static_cast<const int32_t*>(conv->stage.clutData);
  const auto* pre = ToneTables<Sample<InBits>>(conv, conv->preCurves, kConvInputTones);
  const auto* post = ToneTables<uint16_t>(conv, conv->postCurves, kConvOutputTones);
  const uint32_t* curves[InCh];
  for (int c = 0; c < InCh; ++c) curves[c] = static_cast<const uint32_t*>(conv->inputCurves[c]);
  const uint32_t line = conv->lineCounter;
  uint32_t state = conv->noiseState;
  // The noise is drawn with the visit index i, not the position p, so the walk order decides which
  // pixel gets which noise byte.
  const RowWalk walk = RowOrder(g, conv->format.width);
  const int32_t width = conv->format.width;
  int32_t p = walk.first;
  for (int32_t i = 0; i < width; ++i, p += walk.step) {
    // The top byte of the noise word, 0 to 255, is shared by all channels of the pixel.
    const uint32_t d = NextNoiseWord(state, line, static_cast<uint32_t>(i)) >> 24;
    const Sample<InBits>* in = src + static_cast<int64_t>(p) * g.inStride;
    int64_t node = 0;
    for (int c = 0; c < InCh; ++c) {
      uint32_t s = in[g.inPos[c]];
      // The tone table is indexed with the full sample, so a 16-bit sample must pass it before
      // being cut to its high byte for the 256-entry index table.
      if constexpr (Pre) s = pre[c][s];
      if constexpr (InBits == 16) s >>= 8;
      // With an entry of 1344 (cell 5, fraction 64), d from 192 up reaches 1536 and gives cell 6,
      // for 64 of the 256 noise values; a lower d stays in cell 5. A fraction of 0 plus 255 does
      // not carry.
      node += static_cast<int64_t>((curves[c][s] + d) >> 8) * g.nodeStrides[c];
    }
    const int32_t* values = clut + node;
    Sample<OutBits>* out = dst + static_cast<int64_t>(p) * g.outStride;
    for (int j = 0; j < OutCh; ++j) {
      const uint16_t* table = Post ? post[j] : nullptr;
      if constexpr (OutBits == 16) {
        out[g.outPos[j]] = ToSample16(values[j], table);
      } else {
        out[g.outPos[j]] = ToSample8(values[j], table, 128);
      }
    }
  }
  // The loop works on a local copy, so the state must be stored for the next row to continue from
  // it.
  conv->noiseState = state;
}

template <int InBits, int OutBits, int InCh, int OutCh>
int32_t NearestKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const bool pre = ToneTables<void>(conv, conv->preCurves, kConvInputTones) != nullptr;
  const bool post = ToneTables<void>(conv, conv->postCurves, kConvOutputTones) != nullptr;
  if (pre) {
    if (post)
      NearestRow<InBits, OutBits, InCh, OutCh, true, true>(conv, source, destination);
    else
      NearestRow<InBits, OutBits, InCh, OutCh, true, false>(conv, source, destination);
  } else {
    if (post)
      NearestRow<InBits, OutBits, InCh, OutCh, false, true>(conv, source, destination);
    else
      NearestRow<InBits, OutBits, InCh, OutCh, false, false>(conv, source, destination);
  }
  return kKernelOk;
}

template <int InBits, int OutBits, int InCh>
constexpr KernelsByOutputs NearestByOutputs() {
  return {NearestKernel<InBits, OutBits, InCh, 1>, NearestKernel<InBits, OutBits, InCh, 3>,
          NearestKernel<InBits, OutBits, InCh, 4>};
}

}  // namespace

// Indexed by input width, then output width (8 before 16 bits), then input channels (3 before 4).
const KernelsByOutputs NearestKernels[2][2][2] = {
    {{NearestByOutputs<8, 8, 3>(), NearestByOutputs<8, 8, 4>()},
     {NearestByOutputs<8, 16, 3>(), NearestByOutputs<8, 16, 4>()}},
    {{NearestByOutputs<16, 8, 3>(), NearestByOutputs<16, 8, 4>()},
     {NearestByOutputs<16, 16, 3>(), NearestByOutputs<16, 16, 4>()}},
};

}  // namespace vorn::colour
