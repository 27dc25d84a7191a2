// The band work buffer: the separated ink samples of one line pair between
// the colour conversion and the dithering. Two lines per ink plane, two
// attribute lines when the input carries attributes, the span of samples
// written for the current pair, a one-line mode for pairs whose two input
// lines are the same, a valid flag per plane and line, a flag per plane, the
// plane of ink code 10 and the pair-combine flag of the halving kernels.
// Also the line-noise state that the conversion steps draw their dither
// noise from.
//
// One record serves both engine generations: it has room for 32 planes and
// its leading fields are the same for both, so the accessors below serve
// every separation kernel. The first generation creates at most 16 planes.
#ifndef VORN_HALFTONE_ENGINE_BAND_BUFFER_H
#define VORN_HALFTONE_ENGINE_BAND_BUFFER_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

// Planes a band buffer has room for, and the most the first generation
// creates.
inline constexpr int kBandPlanesMax = 32;
inline constexpr int kRukBandPlanesMax = 16;

// Pool memory, zero-filled at creation.
struct BAND_BUFFER {
  int32_t planeCount;
  int32_t lineWidth;        // samples per line (the line stride)
  int32_t sampleSize;       // bytes per sample, 1 or 2
  uint8_t* data;            // plane p, line l at data + lineWidth * sampleSize * (2p + l)
  uint8_t* attributeLines;  // behind the last plane's line 1; NULL without attributes
  int32_t pairCombine;      // 1: halving kernels merge through CombineSamplePair
  int32_t rangeFirst;       // first sample written in the current line pair
  int32_t rangeEnd;         // one past the last
  int32_t oneLineMode;      // 1: every access to line 1 goes to line 0
  int32_t lineValid[kBandPlanesMax][2];
  int32_t planeFlag[kBandPlanesMax];
  int32_t ink10PlaneIndex;  // -1 when the ink set has no ink code 10
  int32_t input16Rescale;   // second generation: rescale 16-bit input (0 here)
};

// Four words s0..s3 of the line-noise generator (pool memory).
struct LINE_NOISE_STATE {
  uint32_t s0;
  uint32_t s1;
  uint32_t s2;
  uint32_t s3;
};

// A first-generation buffer: planeCount 1..16, width > 0 output pixels,
// sampleSize 1 or 2, withAttributes 0 or 1, planeFlags (planeCount entries;
// NULL gives 0 flags). The line width is (width + 8) / 8 * 8. NULL for any
// other argument, a size that does not fit or when the pool is exhausted.
BAND_BUFFER* CreateBandBuffer(int32_t planeCount, int32_t width, int32_t sampleSize,
                              int32_t withAttributes, const int32_t* planeFlags,
                              int32_t ink10PlaneIndex, RUK_MEM_POOL* pool);
// The same with the line stride given in samples and up to kBandPlanesMax
// planes (each generation computes its own stride).
BAND_BUFFER* CreateBandBufferWithStride(int32_t planeCount, int32_t lineWidth, int32_t sampleSize,
                                        int32_t withAttributes, const int32_t* planeFlags,
                                        int32_t ink10PlaneIndex, RUK_MEM_POOL* pool);

// 0, or 1 for a NULL buffer or a mode other than 0 and 1.
int32_t SetBandLineMode(BAND_BUFFER* band, int32_t mode);
// For lines l < lines (1 or 2) and planes p: lineValid[p][l] = flags[l *
// planeCount + p] != 0; the other line's flags become 0. 1 for a NULL buffer,
// NULL flags or lines outside 1..2.
int32_t SetPlaneLineFlags(BAND_BUFFER* band, const int32_t* flags, int32_t lines);
// 0, or 1 with nothing set unless 0 <= first <= end <= lineWidth.
int32_t SetBandSampleRange(BAND_BUFFER* band, int32_t first, int32_t end);
// first = rangeFirst, count = rangeEnd - rangeFirst; 1 for any NULL argument.
int32_t GetBandSampleRange(const BAND_BUFFER* band, int32_t* first, int32_t* count);
int32_t GetBandSampleSize(const BAND_BUFFER* band);  // -1 for NULL
int32_t GetBandLineWidth(const BAND_BUFFER* band);   // 0 for NULL
// The plane count (the record's first word); 0 for NULL.
int32_t GetFirstWordOrZero(const BAND_BUFFER* band);

// Line l (0 or 1) of a plane; in one-line mode line 1 is line 0 (its flag
// and its address). NULL for a NULL buffer, a plane or line out of range, a
// line that is not valid, or the other sample size (8: 1-byte samples, 16:
// 2-byte samples).
uint8_t* GetBandLine8(const BAND_BUFFER* band, int32_t plane, int32_t line);
uint16_t* GetBandLine16(const BAND_BUFFER* band, int32_t plane, int32_t line);
// Attribute line l (line 0 in one-line mode); NULL for a NULL buffer, a line
// other than 0 and 1 or a buffer without attributes. The 8-bit form
// addresses one byte per sample whatever the sample size; the 16-bit form
// needs 2-byte samples (its line 1 lies outside a 1-byte buffer).
uint8_t* GetAttributeLine8(const BAND_BUFFER* band, int32_t line);
uint16_t* GetAttributeLine16(const BAND_BUFFER* band, int32_t line);

// planeFlag[plane]; 0 for NULL or a plane outside 0..planeCount - 1.
int32_t GetPlaneFlag(const BAND_BUFFER* band, int32_t plane);
int32_t GetInk10PlaneIndex(const BAND_BUFFER* band);  // 0 for NULL
int32_t GetPairCombineFlag(const BAND_BUFFER* band);  // 0 for NULL
// 0, or 1 with nothing set for a NULL buffer or a flag other than 0 and 1.
int32_t SetPairCombineFlag(BAND_BUFFER* band, int32_t flag);
// The second generation's rule: as SetPairCombineFlag, but 0 is stored as 1
// on a band of 2-byte samples.
int32_t SetPairCombineFlagDvn(BAND_BUFFER* band, int32_t flag);
int32_t GetInput16RescaleFlag(const BAND_BUFFER* band);  // 0 for NULL

// A zeroed noise state from the pool, NULL when the pool is exhausted.
LINE_NOISE_STATE* CreateNoiseState(RUK_MEM_POOL* pool);
// One step: new = ((s2 << 1) | (s3 >> 31)) ^ ((s0 << 1) | (s1 >> 31)), the
// words shift down and s3 = new; returns new (0 for NULL).
uint32_t NextNoise(LINE_NOISE_STATE* state);
// Seeds the state for line pair n (the line number of the pair's first line
// halved) and returns the first noise word; 0 for NULL.
uint32_t SeedLineNoise(LINE_NOISE_STATE* state, uint32_t n);

}  // namespace vorn::ht

#endif
