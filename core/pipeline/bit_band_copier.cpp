#include "core/pipeline/bit_band_copier.h"

#include <cstring>

#include "vorn_host_records.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

bool ValidDepth(int32_t b) { return b == 1 || b == 2; }

// Bytes that hold the first `pixels` pixels of a line.
int64_t BytesFor(int64_t pixels, int32_t b) { return (pixels * b + 7) / 8; }

}  // namespace

CBitBandCopier::CBitBandCopier() {
  std::memset(highMask_, 0, sizeof highMask_);
  std::memset(lowMask_, 0, sizeof lowMask_);
}

void CBitBandCopier::Init(int32_t bitsPerPixel, char* messageBuffer, int32_t messageSize) {
  bits_ = bitsPerPixel;
  message_ = messageBuffer;
  messageSize_ = messageSize;
  if (!ValidDepth(bitsPerPixel)) return;
  // Shifts are multiples of the depth, so 2 bits per pixel needs only the
  // even entries.
  for (int s = 0; s < 8; s += bitsPerPixel) {
    highMask_[s] = static_cast<uint8_t>((0xFF << (8 - s)) & 0xFF);
    lowMask_[s] = static_cast<uint8_t>(0xFF >> s);
  }
}

int32_t CBitBandCopier::FindInkIndex(const int32_t* codes, int32_t n, int32_t code) {
  if (codes == nullptr || n < 1) return -1;
  for (int32_t i = 0; i < n; ++i) {
    if (codes[i] == code) return i;
  }
  return -1;
}

uint32_t CBitBandCopier::ComputeSpan(int32_t x0, int32_t n, BitSpan* span) const {
  if (span == nullptr || !ValidDepth(bits_) || x0 < 0 || n < 0) return VORN_ERR_PARAM;
  const int64_t b = bits_;
  BitSpan s;
  s.startByte = static_cast<int32_t>(b * x0 / 8);
  if (n == 0) {  // nothing to write
    *span = s;
    return VORN_OK;
  }
  const int32_t lead = static_cast<int32_t>(b * x0 % 8);
  if (lead > 0) {
    s.hasLead = 1;
    s.leadMask = static_cast<uint8_t>(0xFF >> lead);
  }
  const int32_t tail = static_cast<int32_t>(b * (static_cast<int64_t>(x0) + n) % 8);
  if (tail != 0) {
    s.hasTail = 1;
    s.tailMask = static_cast<uint8_t>((0xFF << (8 - tail)) & 0xFF);
  }
  const int64_t middleBits = lead - tail + b * n - (lead > 0 ? 8 : 0);
  if (middleBits < 0) {  // inside one byte
    s.middle = -1;
    s.leadMask = static_cast<uint8_t>(s.leadMask & s.tailMask);
    s.tailMask = s.leadMask;
  } else {
    s.middle = static_cast<int32_t>(middleBits / 8);
  }
  *span = s;
  return VORN_OK;
}

uint32_t CBitBandCopier::CopySpan(const uint8_t* src, int32_t srcX, uint8_t* dst,
                                  const BitSpan* span) const {
  if (src == nullptr || dst == nullptr || span == nullptr || !ValidDepth(bits_) || srcX < 0) {
    return VORN_ERR_PARAM;
  }
  const int32_t p = 8 / bits_;  // pixels per byte
  const int64_t q = srcX / p;
  const int32_t shift = bits_ * (srcX % p);
  const uint8_t hiMask = highMask_[shift];  // bits from the previous source byte
  const uint8_t loMask = lowMask_[shift];   // bits from the source byte itself

  const int64_t count =
      span->middle < 0 ? 1 : int64_t{span->hasLead} + span->middle + int64_t{span->hasTail};
  if (count == 0) return VORN_OK;

  // Output byte B is source byte B - q shifted right, with the low bits of
  // source byte B - q - 1 on top. A part is read only when the span has pixels
  // in it, so nothing left of srcX or beyond the span's last pixel is read.
  // The indexes grow with B: checking the first byte covers the span.
  const auto maskOf = [&](int64_t i) -> uint8_t {
    uint8_t m = 0xFF;
    if (i == 0 && span->hasLead) m = span->leadMask;
    if (i == count - 1 && span->hasTail) m &= span->tailMask;
    return m;
  };
  {
    const int64_t j = span->startByte - q;
    const uint8_t m = maskOf(0);
    const bool needHi = shift > 0 && (m & hiMask) != 0;
    const bool needLo = shift == 0 ? m != 0 : (m & loMask) != 0;
    if ((needHi && j - 1 < 0) || (needLo && j < 0)) return VORN_ERR_PARAM;
  }
  for (int64_t i = 0; i < count; ++i) {
    const int64_t byte = span->startByte + i;
    const int64_t j = byte - q;
    const uint8_t m = maskOf(i);
    uint8_t v = 0;
    if (shift == 0) {
      if (m != 0) v = src[j];
    } else {
      if ((m & hiMask) != 0) v |= static_cast<uint8_t>((src[j - 1] << (8 - shift)) & hiMask);
      if ((m & loMask) != 0) v |= static_cast<uint8_t>((src[j] >> shift) & loMask);
    }
    dst[byte] = static_cast<uint8_t>(v & m);
  }
  return VORN_OK;
}

uint32_t CBitBandCopier::CopyBand(const uint8_t* const* srcPlanes, uint8_t* dstBase,
                                  const int32_t* srcInkCodes, int32_t srcInkNum, int32_t srcX,
                                  int32_t, int32_t, int32_t, int32_t srcLineBytes,
                                  int32_t dstLineStride, int64_t dstPlaneStride, int32_t headNum,
                                  const int32_t* clipRect, const int32_t* dstInkCodes,
                                  int32_t dstInkNum) const {
  if (srcPlanes == nullptr || dstBase == nullptr || srcInkCodes == nullptr ||
      dstInkCodes == nullptr || clipRect == nullptr) {
    return VORN_ERR_PARAM;
  }
  if (!ValidDepth(bits_) || srcInkNum > VORN_INK_NUM_MAX || dstInkNum > VORN_INK_NUM_MAX) {
    return VORN_ERR_PARAM;
  }
  const int32_t left = clipRect[0], top = clipRect[1], right = clipRect[2], bottom = clipRect[3];
  const int64_t width = int64_t{right} - left;
  if (width < 0 || width > INT32_MAX) return VORN_ERR_PARAM;
  BitSpan span;
  if (const uint32_t r = ComputeSpan(left, static_cast<int32_t>(width), &span); r != VORN_OK) {
    return r;
  }
  if (width > 0) {
    // The span must lie inside both lines.
    if (left < srcX || BytesFor(int64_t{right} - srcX, bits_) > srcLineBytes ||
        BytesFor(right, bits_) > dstLineStride) {
      return VORN_ERR_PARAM;
    }
  }

  for (int32_t i = 0; i < dstInkNum; ++i) {
    const int32_t k = FindInkIndex(srcInkCodes, srcInkNum, dstInkCodes[i]);
    if (k < 0) continue;  // the source lacks this ink: its plane keeps what it held
    for (int32_t h = 0; h < headNum; ++h) {
      uint8_t* plane = dstBase + (int64_t{h} * dstInkNum + i) * dstPlaneStride;
      for (int32_t y = top; y < bottom; ++y) {
        const int64_t line = int64_t{y} - top;
        const uint8_t* s = srcPlanes[k] == nullptr ? nullptr : srcPlanes[k] + line * srcLineBytes;
        const uint32_t r = CopySpan(s, srcX, plane + line * dstLineStride, &span);
        if (r != VORN_OK) return r;
      }
    }
  }
  return VORN_OK;
}

void OrMergeRows(uint8_t* dst, const uint8_t* src, int64_t n) {
  if (dst == nullptr || src == nullptr || n < 1) return;
  for (int64_t i = 0; i < n; ++i) dst[i] |= src[i];
}

}  // namespace vorn::core
