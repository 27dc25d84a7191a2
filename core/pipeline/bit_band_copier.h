// Copies band planes that the host delivers already halftoned into the
// halftone stage's output planes, ink by ink, at their absolute horizontal
// position.
//
// Samples are 1 or 2 bits per pixel, packed most significant bit first. Pixel
// srcX of an output line is pixel 0 of the source line; when that position
// does not fall on a byte boundary of the output, each output byte is put
// together from two neighbouring source bytes. Only bytes that hold pixels of
// the span are written; bits of such an edge byte outside the span become 0.
// Only source bytes that hold pixels of the span are read.
#ifndef VORN_CORE_PIPELINE_BIT_BAND_COPIER_H
#define VORN_CORE_PIPELINE_BIT_BAND_COPIER_H

#include <cstdint>

namespace vorn::core {

// The output bytes of one span of pixels.
struct BitSpan {
  int32_t startByte = 0;  // first output byte of the span
  int32_t hasLead = 0;    // the first byte is partial
  int32_t middle = 0;     // whole bytes between lead and tail; -1: span inside one byte
  int32_t hasTail = 0;    // the last byte is partial
  uint8_t leadMask = 0xFF;
  uint8_t tailMask = 0xFF;
};

class CBitBandCopier {
 public:
  CBitBandCopier();

  // Stores the three values; for 1 or 2 bits per pixel also fills the mask
  // tables. With any other depth every copy is refused.
  void Init(int32_t bitsPerPixel, char* messageBuffer, int32_t messageSize);

  // Copies the clip rectangle {left, top, right, bottom} (absolute output
  // pixels and lines) of every destination ink that the source has, for each
  // head. Source line y - top of ink k starts at srcPlanes[k] + (y - top) *
  // srcLineBytes; the destination line of ink i and head h at dstBase + (h *
  // dstInkNum + i) * dstPlaneStride + (y - top) * dstLineStride. A
  // destination ink the source lacks keeps what its plane held. The three
  // unnamed values are not used.
  // 0; VORN_ERR_PARAM when a pointer is missing, an ink count is above 20,
  // the depth is not 1 or 2, or the span does not fit the source line (it
  // starts left of srcX or ends beyond srcLineBytes) or the destination line
  // (beyond dstLineStride); or the first error of a span copy.
  uint32_t CopyBand(const uint8_t* const* srcPlanes, uint8_t* dstBase, const int32_t* srcInkCodes,
                    int32_t srcInkNum, int32_t srcX, int32_t, int32_t, int32_t,
                    int32_t srcLineBytes, int32_t dstLineStride, int64_t dstPlaneStride,
                    int32_t headNum, const int32_t* clipRect, const int32_t* dstInkCodes,
                    int32_t dstInkNum) const;

  // The output bytes of the n pixels from pixel x0. n = 0 gives an empty
  // span. VORN_ERR_PARAM without a span, for a negative x0 or n, or a depth
  // other than 1 or 2.
  uint32_t ComputeSpan(int32_t x0, int32_t n, BitSpan* span) const;

  // Copies the span from a source line that begins at output pixel srcX.
  // VORN_ERR_PARAM without a line or a span, for a depth other than 1 or 2,
  // or when the span starts left of srcX.
  uint32_t CopySpan(const uint8_t* src, int32_t srcX, uint8_t* dst, const BitSpan* span) const;

  // First position of code among the n codes, -1 when absent or n < 1.
  static int32_t FindInkIndex(const int32_t* codes, int32_t n, int32_t code);

  int32_t bitsPerPixel() const { return bits_; }
  char* messageBuffer() const { return message_; }
  int32_t messageSize() const { return messageSize_; }

 private:
  int32_t bits_ = 0;
  uint8_t highMask_[8];  // highMask_[s]: the top s bits
  uint8_t lowMask_[8];   // lowMask_[s]: the low 8 - s bits
  char* message_ = nullptr;
  int32_t messageSize_ = 0;
};

// dst[i] |= src[i] for n bytes; nothing for a NULL pointer or n below 1.
void OrMergeRows(uint8_t* dst, const uint8_t* src, int64_t n);

}  // namespace vorn::core

#endif
