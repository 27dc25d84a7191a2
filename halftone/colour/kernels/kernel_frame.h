// What every pixel kernel of a colour-table stage shares: the row geometry,
// the pixel walk, the rounding noise, the tone tables and the conversion of
// a 16-bit-scale value into an output sample. Internal to the kernels.
#ifndef VORN_HALFTONE_COLOUR_KERNELS_KERNEL_FRAME_H
#define VORN_HALFTONE_COLOUR_KERNELS_KERNEL_FRAME_H

#include <cstdint>
#include <type_traits>

#include "halftone/colour/kernels/pixel_converter.h"

namespace vorn::colour::kernels {

template <int Bits>
using Sample = std::conditional_t<Bits == 8, uint8_t, uint16_t>;

// Strides, channel positions and node strides of one row.
struct RowGeometry {
  int32_t inStride;
  int32_t outStride;
  int32_t inPos[kRowMaxChannels];
  int32_t outPos[kRowMaxChannels];
  int64_t nodeStrides[kRowMaxChannels];
};

inline void LoadGeometry(const PIXEL_CONVERTER* conv, RowGeometry* g) {
  GetRowLayoutStrides(&conv->format, &conv->stage, &g->inStride, &g->outStride, g->inPos, g->outPos, g->nodeStrides);
}

// The order of the pixels of a row: from the last pixel down when the input
// pixels are narrower than the output pixels (so a row converted in place
// never overwrites samples it has still to read), else from the first up.
// The i-th pixel processed is first + i x step.
struct RowWalk {
  int32_t first;
  int32_t step;
};
inline RowWalk RowOrder(const RowGeometry& g, int32_t width) {
  return g.inStride < g.outStride ? RowWalk{width - 1, -1} : RowWalk{0, 1};
}

// Advances the noise state and returns the noise word: bit 31 the parity of
// lineCounter + i, bits 0..30 the state's upper 31 bits. Its top byte is the
// noise byte, read unsigned or signed.
inline uint32_t NextNoiseWord(uint32_t& state, uint32_t lineCounter, uint32_t i) {
  state = state * 13u + 1u;
  return ((lineCounter + i) << 31) + (state >> 1);
}
inline int32_t UnsignedNoise(uint32_t word) { return static_cast<int32_t>(word >> 24); }
inline int32_t SignedNoise(uint32_t word) { return static_cast<int32_t>(word) >> 24; }

// The tables of a tone-table set that applies, or NULL.
template <class T>
inline const T* const* ToneTables(const PIXEL_CONVERTER* conv, const TONE_TABLE_SET* set, uint32_t flag) {
  if ((conv->flags & flag) == 0 || set == nullptr) return nullptr;
  return reinterpret_cast<const T* const*>(set->tables);
}

inline int64_t Clamp16(int64_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }
inline int64_t Clamp8(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A value on the 16-bit scale, through the output tone table of its
// channel when there is one (post), as an 8-bit sample: (value + addend) >>
// 8, clamped. Without tone tables the value is taken as it is.
inline uint8_t ToSample8(int64_t v, const uint16_t* post, int32_t addend) {
  if (post != nullptr) v = post[Clamp16(v)];
  return static_cast<uint8_t>(Clamp8((v + addend) >> 8));
}

// A value clamped to 16 bits, then through the channel's output tone table.
inline uint16_t ToSample16(int64_t v, const uint16_t* post) {
  const int64_t c = Clamp16(v);
  return post != nullptr ? post[c] : static_cast<uint16_t>(c);
}

}  // namespace vorn::colour::kernels

#endif
