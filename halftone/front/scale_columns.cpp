#include "halftone/front/scale_columns.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vorn::ht {

namespace {

constexpr int64_t kMaxColumnBytes = 20;
// Steps up to this many bytes copy 16 bytes at a time.
constexpr int64_t kMaskedStepMax = 16;

// The masked copy of CopyStridedBytes 32 bytes at a time, for the whole
// vectors of the first `length` bytes; the count of bytes it copied (a
// multiple of 32).
[[gnu::target("avx2")]] int64_t CopyStridedBytesWide(uint8_t* const* dst, const uint8_t* const* src, int32_t lines,
                                                     int64_t length, int64_t step, int64_t bytes) {
  // The byte pattern repeats every 32 units: 32 x step bytes, whole vectors.
  const int64_t period = 32 * step;
  alignas(32) uint8_t mask[32 * kMaskedStepMax];
  for (int64_t i = 0; i < period; ++i) mask[i] = i % step < bytes ? 0xFF : 0;
  int64_t j = 0;
  for (int64_t at = 0; j + 32 <= length; j += 32, at = at + 32 == period ? 0 : at + 32) {
    const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask + at));
    for (int32_t k = 0; k < lines; ++k) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst[k] + j));
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[k] + j));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst[k] + j), _mm256_blendv_epi8(d, v, m));
    }
  }
  return j;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Bytes 0 .. bytes - 1 of each of `count` units of `step` bytes, from src[k]
// to dst[k] for each of `lines` line pairs; the other bytes of dst keep
// their values. Each source vector and mask is read once for all lines;
// the destinations do not overlap. The processor's widest vectors go first,
// then 16 bytes at a time, then byte by byte.
void CopyStridedBytes(uint8_t* const* dst, const uint8_t* const* src, int32_t lines, int64_t count,
                      int64_t step, int64_t bytes) {
  if (count <= 0) return;
  const int64_t length = (count - 1) * step + bytes;
  int64_t j = 0;
  if (step <= kMaskedStepMax) {
    if (HasAvx2()) j = CopyStridedBytesWide(dst, src, lines, length, step, bytes);
    // The byte pattern repeats every 16 units: 16 x step bytes, whole
    // vectors.
    const int64_t period = 16 * step;
    alignas(16) uint8_t mask[16 * kMaskedStepMax];
    for (int64_t i = 0; i < period; ++i) mask[i] = i % step < bytes ? 0xFF : 0;
    for (int64_t at = j % period; j + 16 <= length; j += 16, at = at + 16 == period ? 0 : at + 16) {
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask + at));
      for (int32_t k = 0; k < lines; ++k) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst[k] + j));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k] + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[k] + j), _mm_or_si128(_mm_and_si128(m, v), _mm_andnot_si128(m, d)));
      }
    }
  }
  for (; j < length; ++j) {
    if (j % step < bytes) {
      for (int32_t k = 0; k < lines; ++k) dst[k][j] = src[k][j];
    }
  }
}

// The bytes of each column.
int64_t ColumnBytes(const ColumnScale& s) {
  return std::clamp<int64_t>(s.bytes, 1, std::min(s.pixel_bytes, kMaxColumnBytes));
}

// Column c's bytes from `from` (a pixel's bytes, or the fill).
void PutColumn(uint8_t* dst, int64_t step, int64_t n, int64_t c, const uint8_t* from) {
  if (n == 1) {
    dst[c * step] = *from;
  } else {
    std::memcpy(dst + c * step, from, static_cast<size_t>(n));
  }
}

void FillColumns(uint8_t* dst, const ColumnScale& s, int64_t from, int64_t to) {
  uint8_t fills[kMaxColumnBytes];
  std::memset(fills, s.fill, sizeof fills);
  const int64_t step = s.step, n = ColumnBytes(s);
  for (int64_t c = from; c < to; ++c) PutColumn(dst, step, n, c, fills);
}

// With linear offsets, the columns [from, to) that take a pixel: entry t
// passes when t < entries, t < width and t * linear + pixel_bytes <= bpl,
// so they are the entries below the smallest bound; lo <= from <= to <= hi.
void LinearRun(const ColumnScale& s, int64_t* from, int64_t* to) {
  const int64_t fit = s.bpl >= s.pixel_bytes ? (s.bpl - s.pixel_bytes) / s.linear + 1 : 0;
  const int64_t valid = std::max<int64_t>(std::min({s.entries, s.width, fit}), 0);
  *from = std::clamp<int64_t>(s.first - s.start, s.lo, s.hi);
  *to = std::clamp<int64_t>(s.first - s.start + valid, *from, s.hi);
}

// Whether two byte ranges share a byte.
bool Overlap(const uint8_t* a, int64_t a_bytes, const uint8_t* b, int64_t b_bytes) {
  return a < b + b_bytes && b < a + a_bytes;
}

// Whether the columns of `lines` lines go through one masked pass: linear
// offsets at the column step that are not a plain copy, into lines apart
// from each other and from every source run, so that the order of the
// lines' writes cannot change what a line reads. from, to: LinearRun's.
bool OnePass(uint8_t* const* dst, const uint8_t* const* src, int32_t lines, const ColumnScale& s,
             int64_t from, int64_t to) {
  const int64_t step = s.step, n = ColumnBytes(s);
  if (lines < 2 || lines > kMaxScaledLines || s.linear <= 0 || s.linear != step || step > kMaskedStepMax ||
      step == n || s.columns <= 0) {
    return false;
  }
  const int64_t span = (s.columns - 1) * step + n;
  const int64_t run = to > from ? (to - from - 1) * step + n : 0;
  const int64_t run_at = (s.start + from - s.first) * s.linear;
  for (int32_t k = 0; k < lines; ++k) {
    for (int32_t i = 0; i < lines; ++i) {
      if (i < k && Overlap(dst[k], span, dst[i], span)) return false;
      if (run > 0 && Overlap(dst[k], span, src[i] + run_at, run)) return false;
    }
  }
  return true;
}

}  // namespace

bool ColumnsFromLine(const ColumnScale& s, int64_t first, int64_t count, int64_t* offset) {
  if (s.linear <= 0 || s.linear != s.step || count <= 0) return false;
  int64_t from = 0, to = 0;
  LinearRun(s, &from, &to);
  if (first < from || count > to - first) return false;
  *offset = (s.start + first - s.first) * s.linear;
  return true;
}

void ScaleColumns(uint8_t* dst, const uint8_t* src, const ColumnScale& s) {
  // Everything the loops read is held in locals: the byte stores below may
  // alias any memory, so fields read through references would be fetched
  // again for every column.
  const int64_t step = s.step;
  const int64_t n = ColumnBytes(s);
  const int32_t* offsets = s.offsets;
  const int32_t* pixels = s.pixels;
  const int64_t entries = s.entries, width = s.width, bpl = s.bpl, pixel_bytes = s.pixel_bytes;
  const int64_t first = s.first, start = s.start;
  uint8_t fills[kMaxColumnBytes];
  std::memset(fills, s.fill, sizeof fills);
  FillColumns(dst, s, 0, s.lo);
  if (s.linear > 0) {
    int64_t from = 0, to = 0;
    LinearRun(s, &from, &to);
    FillColumns(dst, s, s.lo, from);
    if (to > from) {
      const uint8_t* at = src + (start + from - first) * s.linear;
      if (step == n && s.linear == n) {
        std::memcpy(dst + from * step, at, static_cast<size_t>((to - from) * n));
      } else if (s.linear == step) {
        uint8_t* const line = dst + from * step;
        CopyStridedBytes(&line, &at, 1, to - from, step, n);
      } else {
        for (int64_t c = from; c < to; ++c, at += s.linear) PutColumn(dst, step, n, c, at);
      }
    }
    FillColumns(dst, s, to, s.hi);
  } else {
    for (int64_t c = s.lo; c < s.hi; ++c) {
      const int64_t t = start + (c - first);
      if (t >= 0 && t < entries && pixels[t] < width && int64_t{offsets[t]} + pixel_bytes <= bpl) {
        PutColumn(dst, step, n, c, src + offsets[t]);
      } else {
        PutColumn(dst, step, n, c, fills);
      }
    }
  }
  FillColumns(dst, s, s.hi, s.columns);
}

void ScaleColumns(uint8_t* const* dst, const uint8_t* const* src, int32_t lines, const ColumnScale& s) {
  int64_t from = 0, to = 0;
  if (s.linear > 0) LinearRun(s, &from, &to);
  if (!OnePass(dst, src, lines, s, from, to)) {
    for (int32_t k = 0; k < lines; ++k) ScaleColumns(dst[k], src[k], s);
    return;
  }
  for (int32_t k = 0; k < lines; ++k) {
    FillColumns(dst[k], s, 0, from);
    FillColumns(dst[k], s, to, s.columns);
  }
  if (to <= from) return;
  uint8_t* run_dst[kMaxScaledLines];
  const uint8_t* run_src[kMaxScaledLines];
  for (int32_t k = 0; k < lines; ++k) {
    run_dst[k] = dst[k] + from * s.step;
    run_src[k] = src[k] + (s.start + from - s.first) * s.linear;
  }
  CopyStridedBytes(run_dst, run_src, lines, to - from, s.step, ColumnBytes(s));
}

}  // namespace vorn::ht
