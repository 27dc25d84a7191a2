// The conversion kernels that fill the band work buffer without a colour
// table: RGB to one grey plane, and the copies of ink planes the host hands
// over directly (8-bit or 16-bit samples). Output x of input pixel i is
// scale x i; each kernel first sets the band's sample range to (scale x
// first, scale x end) and writes nothing when the band refuses that range.
// A missing destination line is skipped. No caller reads the results.
#ifndef VORN_HALFTONE_ENGINE_PLANE_CONVERT_H
#define VORN_HALFTONE_ENGINE_PLANE_CONVERT_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"

namespace vorn::ht {

// A grey kernel. planes points to the input line pointers R, G, B of line 0
// (then of line 1 for two-line kernels), advanced in place; attributes is
// not read.
using GREY_KERNEL = uint32_t (*)(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                                 int32_t scale, const uint8_t** planes, const uint8_t** attributes,
                                 int32_t first, int32_t end);

// A plane-copy kernel. planes holds planeCount pointers of line 0, then
// planeCount of line 1 (a NULL pointer is a missing plane); attributes
// points to the attribute pointers of line 0 and line 1, advanced in place.
using PLANE_COPY_KERNEL = uint32_t (*)(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                                       int32_t pixelStride, int32_t sampleSize, int32_t scale,
                                       const uint8_t* const* planes, const uint8_t** attributes,
                                       int32_t attributeStride, int32_t first, int32_t end);

// (30 R + 59 G + 11 B) / 100, truncated.
inline uint32_t GreyOfRgb(uint32_t r, uint32_t g, uint32_t b) {
  return (g * 59 + b * 11 + r * 30) / 100;
}

// Line 0 only: each pixel's grey goes to the scale samples at scale x
// pixel, written in pairs (the kernel serves even scales). 8-bit samples or
// the high byte of little-endian 16-bit ones; another sample size reads
// nothing and writes grey 0.
uint32_t ConvertRgbToGreyLines(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                               int32_t scale, const uint8_t** planes, const uint8_t** reserved,
                               int32_t first, int32_t end);
// Both lines: the grey of line l's pixel goes to the scale samples at scale
// x pixel of plane 0, line l. Sample sizes as above.
uint32_t GreyTwoLineKernel(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                           int32_t scale, const uint8_t** planes, const uint8_t** attributes,
                           int32_t first, int32_t end);
// The same two kernels into a band of 2-byte samples, the grey taken of
// 16-bit values: 8-bit samples v read as v x 256, 16-bit ones whole, or as
// v - (v >> 8) when the band's 16-bit input rescale flag is 1.
uint32_t ConvertRgbToGreyLines16(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                                 int32_t scale, const uint8_t** planes, const uint8_t** reserved,
                                 int32_t first, int32_t end);
uint32_t GreyTwoLineKernel16(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                             int32_t scale, const uint8_t** planes, const uint8_t** attributes,
                             int32_t first, int32_t end);

// The mode word of CopyInkPlanes16 that keeps 16-bit samples as they are.
inline constexpr int32_t kCopyNoRescale = 1;

// sampleSize 1: CopyInkPlanes8, 2: CopyInkPlanes16 (never rescaled, byte
// attributes), else nothing.
uint32_t CopyInkPlanes(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                       int32_t pixelStride, int32_t sampleSize, int32_t scale,
                       const uint8_t* const* planes, const uint8_t** attributes,
                       int32_t attributeStride, int32_t first, int32_t end);
// Every sample of a pixel's scale output samples gets the source sample, or
// 0 on a plane whose flag is set; line 1 only when oneLineMode is not 1.
// Attribute bytes are copied the same way when the band has attribute lines.
uint32_t CopyInkPlanes8(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                        int32_t pixelStride, int32_t scale, const uint8_t* const* planes,
                        const uint8_t** attributes, int32_t attributeStride, int32_t first,
                        int32_t end);
// The same with 16-bit little-endian source samples (pixelStride counted in
// samples) into a band of 2-byte samples. A sample v is written as v - (v >>
// 8) when the band's 16-bit input rescale flag is 1 and modeWord is not
// kCopyNoRescale (first-generation bands never set the flag). Attribute
// bytes are written as bytes, or with wideAttributes as 16-bit samples.
uint32_t CopyInkPlanes16(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                         int32_t pixelStride, int32_t scale, const uint8_t* const* planes,
                         const uint8_t** attributes, int32_t attributeStride, int32_t first,
                         int32_t end, int32_t modeWord, bool wideAttributes);

}  // namespace vorn::ht

#endif
