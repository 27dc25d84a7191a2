#include "halftone/front/scale_columns.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace vorn::ht {

namespace {

constexpr int64_t kMaxColumnBytes = 20;
// Steps up to this many bytes copy 16 bytes at a time.
constexpr int64_t kMaskedStepMax = 16;

// Bytes 0 .. bytes - 1 of each of `count` units of `step` bytes, from src to
// dst; the other bytes of dst keep their values.
void CopyStridedBytes(uint8_t* dst, const uint8_t* src, int64_t count, int64_t step, int64_t bytes) {
  if (count <= 0) return;
  const int64_t length = (count - 1) * step + bytes;
  int64_t j = 0;
  if (step <= kMaskedStepMax) {
    // The byte pattern repeats every 16 units: 16 x step bytes, whole
    // vectors.
    const int64_t period = 16 * step;
    alignas(16) uint8_t mask[16 * kMaskedStepMax];
    for (int64_t i = 0; i < period; ++i) mask[i] = i % step < bytes ? 0xFF : 0;
    for (int64_t at = 0; j + 16 <= length; j += 16, at = at + 16 == period ? 0 : at + 16) {
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask + at));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + j));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_or_si128(_mm_and_si128(m, v), _mm_andnot_si128(m, d)));
    }
  }
  for (; j < length; ++j) {
    if (j % step < bytes) dst[j] = src[j];
  }
}

}  // namespace

void ScaleColumns(uint8_t* dst, const uint8_t* src, const ColumnScale& s) {
  // Everything the loops read is held in locals: the byte stores below may
  // alias any memory, so fields read through references would be fetched
  // again for every column.
  const int64_t step = s.step;
  const int64_t n = std::clamp<int64_t>(s.bytes, 1, std::min(s.pixel_bytes, kMaxColumnBytes));
  const int32_t* offsets = s.offsets;
  const int32_t* pixels = s.pixels;
  const int64_t entries = s.entries, width = s.width, bpl = s.bpl, pixel_bytes = s.pixel_bytes;
  const int64_t first = s.first, start = s.start;
  uint8_t fills[kMaxColumnBytes];
  std::memset(fills, s.fill, sizeof fills);
  const auto put = [dst, step, n](int64_t c, const uint8_t* from) {
    if (n == 1) {
      dst[c * step] = *from;
    } else {
      std::memcpy(dst + c * step, from, static_cast<size_t>(n));
    }
  };
  const auto fill_columns = [&](int64_t from, int64_t to) {
    for (int64_t c = from; c < to; ++c) put(c, fills);
  };
  fill_columns(0, s.lo);
  if (s.linear > 0) {
    // Entry t passes when t < entries, t < width and t * linear +
    // pixel_bytes <= bpl: the entries below the smallest bound.
    const int64_t fit = bpl >= pixel_bytes ? (bpl - pixel_bytes) / s.linear + 1 : 0;
    const int64_t valid = std::max<int64_t>(std::min({entries, width, fit}), 0);
    const int64_t from = std::clamp<int64_t>(first - start, s.lo, s.hi);
    const int64_t to = std::clamp<int64_t>(first - start + valid, from, s.hi);
    fill_columns(s.lo, from);
    if (to > from) {
      const uint8_t* at = src + (start + from - first) * s.linear;
      if (step == n && s.linear == n) {
        std::memcpy(dst + from * step, at, static_cast<size_t>((to - from) * n));
      } else if (s.linear == step) {
        CopyStridedBytes(dst + from * step, at, to - from, step, n);
      } else {
        for (int64_t c = from; c < to; ++c, at += s.linear) put(c, at);
      }
    }
    fill_columns(to, s.hi);
  } else {
    for (int64_t c = s.lo; c < s.hi; ++c) {
      const int64_t t = start + (c - first);
      if (t >= 0 && t < entries && pixels[t] < width && int64_t{offsets[t]} + pixel_bytes <= bpl) {
        put(c, src + offsets[t]);
      } else {
        put(c, fills);
      }
    }
  }
  fill_columns(s.hi, s.columns);
}

}  // namespace vorn::ht
