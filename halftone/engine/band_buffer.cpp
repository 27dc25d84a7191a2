#include "halftone/engine/band_buffer.h"

#include <cstddef>
#include <limits>

namespace vorn::ht {

namespace {

bool InRange(int32_t v, int32_t count) { return v >= 0 && v < count; }

// Line index 2p + l of a plane line, line 1 folded onto line 0 in one-line
// mode; -1 out of range.
int32_t LineIndex(const BAND_BUFFER* band, int32_t plane, int32_t line) {
  if (band == nullptr || !InRange(plane, band->planeCount) || !InRange(line, 2)) return -1;
  return 2 * plane + (band->oneLineMode == 1 ? 0 : line);
}

// Byte offset of line index i: lineWidth x sampleSize x i.
size_t LineOffset(const BAND_BUFFER* band, int32_t i, int32_t bytesPerSample) {
  // Each factor is widened before multiplying, so large strides do not overflow 32 bits. Stride
  // 104, 2-byte samples and index 3 give byte 624.
  return static_cast<size_t>(band->lineWidth) * static_cast<size_t>(bytesPerSample) *
         static_cast<size_t>(i);
}

uint8_t* ValidLine(const BAND_BUFFER* band, int32_t plane, int32_t line, int32_t sampleSize) {
  const int32_t i = LineIndex(band, plane, line);
  if (i < 0 || band->sampleSize != sampleSize) return nullptr;
  if (band->lineValid[i / 2][i % 2] != 1) return nullptr;
  return band->data + LineOffset(band, i, sampleSize);
}

uint8_t* AttributeLine(const BAND_BUFFER* band, int32_t line, int32_t bytesPerSample) {
  if (band == nullptr || !InRange(line, 2) || band->attributeLines == nullptr) return nullptr;
  return band->attributeLines + LineOffset(band, band->oneLineMode == 1 ? 0 : line, bytesPerSample);
}

}  // namespace

BAND_BUFFER* CreateBandBufferWithStride(int32_t planeCount, int32_t lineWidth, int32_t sampleSize,
                                        int32_t withAttributes, const int32_t* planeFlags,
                                        int32_t ink10PlaneIndex, RUK_MEM_POOL* pool) {
  if (planeCount < 1 || planeCount > kBandPlanesMax || lineWidth < 1) return nullptr;
  if (withAttributes != 0 && withAttributes != 1) return nullptr;
  if (sampleSize != 1 && sampleSize != 2) return nullptr;
  auto* band = static_cast<BAND_BUFFER*>(PoolAlloc(pool, sizeof(BAND_BUFFER)));
  if (band == nullptr) return nullptr;
  // (planes + attribute plane) x 2 lines x stride x sample size, at most
  // 33 x 2 x 2^31 x 2: PoolAlloc refuses what the host cannot take.
  const uint64_t bytes = static_cast<uint64_t>(planeCount + withAttributes) * 2 *
                         static_cast<uint64_t>(lineWidth) * static_cast<uint64_t>(sampleSize);
  band->data = static_cast<uint8_t*>(PoolAlloc(pool, static_cast<size_t>(bytes)));
  if (band->data == nullptr) return nullptr;
  band->planeCount = planeCount;
  band->lineWidth = lineWidth;
  band->sampleSize = sampleSize;
  // Index 2 x planeCount is the first line behind the planes: 4 planes of stride 104 with 1-byte
  // samples put the attributes at byte 832.
  band->attributeLines =
      withAttributes == 1 ? band->data + LineOffset(band, 2 * planeCount, sampleSize) : nullptr;
  for (int32_t p = 0; p < planeCount; ++p) {
    band->planeFlag[p] = planeFlags != nullptr ? planeFlags[p] : 0;
    // Both lines start valid, so the getters work before the first SetPlaneLineFlags call.
    band->lineValid[p][0] = 1;
    band->lineValid[p][1] = 1;
  }
  band->ink10PlaneIndex = ink10PlaneIndex;
  return band;
}

BAND_BUFFER* CreateBandBuffer(int32_t planeCount, int32_t width, int32_t sampleSize,
                              int32_t withAttributes, const int32_t* planeFlags,
                              int32_t ink10PlaneIndex, RUK_MEM_POOL* pool) {
  if (planeCount < 1 || planeCount > kRukBandPlanesMax || width < 1) return nullptr;
  // A width that is a multiple of 8 still gets 8 samples more.
  const int64_t lineWidth = (static_cast<int64_t>(width) + 8) / 8 * 8;
  // The rounding runs in 64 bits because widths from 2147483640 up round to 2^31, which the
  // int32_t stride cannot hold.
  if (lineWidth > std::numeric_limits<int32_t>::max()) return nullptr;
  return CreateBandBufferWithStride(planeCount, static_cast<int32_t>(lineWidth), sampleSize,
                                    withAttributes, planeFlags, ink10PlaneIndex, pool);
}

int32_t SetBandLineMode(BAND_BUFFER* band, int32_t mode) {
  if (band == nullptr || (mode != 0 && mode != 1)) return 1;
  band->oneLineMode = mode;
  return 0;
}

int32_t SetPlaneLineFlags(BAND_BUFFER* band, const int32_t* flags, int32_t lines) {
  if (band == nullptr || flags == nullptr || lines < 1 || lines > 2) return 1;
  for (int32_t l = 0; l < 2; ++l) {
    for (int32_t p = 0; p < band->planeCount; ++p) {
      band->lineValid[p][l] = l < lines && flags[l * band->planeCount + p] != 0 ? 1 : 0;
    }
  }
  return 0;
}

int32_t SetBandSampleRange(BAND_BUFFER* band, int32_t first, int32_t end) {
  // An empty range (first == end) is accepted, and end may reach into the padding that rounding
  // added to the width.
  if (band == nullptr || first < 0 || first > end || end > band->lineWidth) return 1;
  band->rangeFirst = first;
  band->rangeEnd = end;
  return 0;
}

int32_t GetBandSampleRange(const BAND_BUFFER* band, int32_t* first, int32_t* count) {
  if (band == nullptr || first == nullptr || count == nullptr) return 1;
  *first = band->rangeFirst;
  *count = band->rangeEnd - band->rangeFirst;
  return 0;
}

int32_t GetBandSampleSize(const BAND_BUFFER* band) {
  return band != nullptr ? band->sampleSize : -1;
}

int32_t GetBandLineWidth(const BAND_BUFFER* band) { return band != nullptr ? band->lineWidth : 0; }

int32_t GetFirstWordOrZero(const BAND_BUFFER* band) {
  return band != nullptr ? band->planeCount : 0;
}

uint8_t* GetBandLine8(const BAND_BUFFER* band, int32_t plane, int32_t line) {
  return ValidLine(band, plane, line, 1);
}

uint16_t* GetBandLine16(const BAND_BUFFER* band, int32_t plane, int32_t line) {
  return reinterpret_cast<uint16_t*>(ValidLine(band, plane, line, 2));
}

uint8_t* GetAttributeLine8(const BAND_BUFFER* band, int32_t line) {
  return AttributeLine(band, line, 1);
}

uint16_t* GetAttributeLine16(const BAND_BUFFER* band, int32_t line) {
  // AttributeLine does not compare sample sizes, so the check has to be made here.
  if (band == nullptr || band->sampleSize != 2) return nullptr;
  return reinterpret_cast<uint16_t*>(AttributeLine(band, line, 2));
}

int32_t GetPlaneFlag(const BAND_BUFFER* band, int32_t plane) {
  if (band == nullptr || !InRange(plane, band->planeCount)) return 0;
  return band->planeFlag[plane];
}

int32_t GetInk10PlaneIndex(const BAND_BUFFER* band) {
  // For a NULL band the result 0 is also a real plane index; only -1 says that the ink is absent.
  return band != nullptr ? band->ink10PlaneIndex : 0;
}

int32_t GetPairCombineFlag(const BAND_BUFFER* band) {
  return band != nullptr ? band->pairCombine : 0;
}

int32_t SetPairCombineFlag(BAND_BUFFER* band, int32_t flag) {
  if (band == nullptr || (flag != 0 && flag != 1)) return 1;
  band->pairCombine = flag;
  return 0;
}

int32_t SetPairCombineFlagDvn(BAND_BUFFER* band, int32_t flag) {
  if (band == nullptr || (flag != 0 && flag != 1)) return 1;
  // A 2-byte band therefore ends up with 1 for either flag, while a 1-byte band stores the flag as
  // given.
  band->pairCombine = flag == 0 && band->sampleSize == 2 ? 1 : flag;
  return 0;
}

int32_t GetInput16RescaleFlag(const BAND_BUFFER* band) {
  return band != nullptr ? band->input16Rescale : 0;
}

// An all-zero state yields only zeros from NextNoise, so SeedLineNoise must run before noise is
// drawn.
LINE_NOISE_STATE* CreateNoiseState(RUK_MEM_POOL* pool) {
  return static_cast<LINE_NOISE_STATE*>(PoolAlloc(pool, sizeof(LINE_NOISE_STATE)));
}

uint32_t NextNoise(LINE_NOISE_STATE* state) {
  if (state == nullptr) return 0;
  // Each half is the upper word of a 64-bit pair shifted left by one, the lower word supplying the
  // carried bit. State 1, 0x80000000, 0, 0 gives 3.
  const uint32_t next =
      ((state->s2 << 1) | (state->s3 >> 31)) ^ ((state->s0 << 1) | (state->s1 >> 31));
  state->s0 = state->s1;
  state->s1 = state->s2;
  state->s2 = state->s3;
  state->s3 = next;
  return next;
}

uint32_t SeedLineNoise(LINE_NOISE_STATE* state, uint32_t n) {
  if (state == nullptr) return 0;
  // Divisions truncate and products wrap at 32 bits. The state depends on n alone, so a line pair
  // gets the same noise in whatever order pairs are processed. For n = 10 the factors are 5, 14,
  // 14 and 11.
  state->s0 = (n / 9 + n / 3 + 1) * 0xEC20BAB2u;
  state->s1 = (n / 3 + n + 1) * 0xC02BB292u;
  state->s2 = (n / 3 + n + 1) * 0x18372D95u;
  state->s3 = (n + 1) * 0x3A439ADFu;
  return NextNoise(state);
}

}  // namespace vorn::ht
