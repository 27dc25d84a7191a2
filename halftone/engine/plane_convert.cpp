/*
 * Fills the lines of a band from the samples of separate channel or ink pointers, repeating each
 * source pixel scale times along the line. The grey functions merge three channels into plane 0
 * for one or two lines, and the copy functions move ink planes and attribute bytes across
 * unchanged, rescaled or blanked. The public functions choose a sample type and hand over to the
 * templates GreyOneLine, GreyTwoLines and CopyPlanes. Those first register the scaled sample range
 * in the band, then write at absolute line positions. A return of 0 means accepted, 1 refused.
 */
#include "halftone/engine/plane_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

namespace vorn::ht {

namespace {

// Sets the band's range to (scale x first, scale x end); false, with nothing
// set, when it does not lie within the band's line or scale is below 1.
bool SetScaledRange(BAND_BUFFER* band, int32_t scale, int32_t first, int32_t end) {
  // The products are formed in 64 bits because scale x end can exceed 32 bits; the comparison with
  // the int32_t maximum has to come before the narrowing casts. A negative first is refused here
  // as well, so callers may step their source pointers by first without going backwards.
  if (band == nullptr || scale < 1) return false;
  const int64_t lo = static_cast<int64_t>(scale) * first;
  const int64_t hi = static_cast<int64_t>(scale) * end;
  if (lo < 0 || hi > std::numeric_limits<int32_t>::max()) return false;
  return SetBandSampleRange(band, static_cast<int32_t>(lo), static_cast<int32_t>(hi)) == 0;
}

// Bytes between two pixels of a channel, and the byte read of a sample: the
// high byte of a little-endian 16-bit sample.
ptrdiff_t PixelBytes(int32_t pixelStride, int32_t sampleSize) {
  return static_cast<ptrdiff_t>(pixelStride) * sampleSize;
}
uint32_t HighByte(const uint8_t* sample, int32_t sampleSize) { return sample[sampleSize - 1]; }

// The grey kernels test this before any read: HighByte indexes sample[sampleSize - 1], which for
// size 0 would lie in front of the sample. For a size that fails the test they write grey 0 and
// leave the source pointers where they are.
bool ReadableSampleSize(int32_t sampleSize) { return sampleSize == 1 || sampleSize == 2; }

// How the grey kernels read a sample and where their output goes. 8-bit
// output takes 8-bit samples or the high byte of little-endian 16-bit ones;
// 16-bit output widens 8-bit samples by 256 and takes 16-bit ones whole,
// reduced by v >> 8 when the band asks for the rescale.
template <typename Out>
struct GreyOutput;

template <>
struct GreyOutput<uint8_t> {
  static uint8_t* Line(const BAND_BUFFER* band, int32_t line) {
    return GetBandLine8(band, 0, line);
  }
  static uint32_t Read(const uint8_t* sample, int32_t sampleSize, bool /*rescale*/) {
    return HighByte(sample, sampleSize);
  }
};

template <>
struct GreyOutput<uint16_t> {
  static uint16_t* Line(const BAND_BUFFER* band, int32_t line) {
    return GetBandLine16(band, 0, line);
  }
  static uint32_t Read(const uint8_t* sample, int32_t sampleSize, bool rescale) {
    if (sampleSize == 1) return uint32_t{sample[0]} << 8;
    const uint32_t v = uint32_t{sample[0]} | uint32_t{sample[1]} << 8;
    // Maps full scale to the top of the widened 8-bit range: 65535 - 255 = 65280, which equals 255
    // << 8 from the branch for one-byte samples. A middle value such as 32768 becomes 32768 - 128
    // = 32640.
    return rescale ? v - (v >> 8) : v;
  }
};

// Only a flag value of exactly 1 turns the rescale on.
bool RescalesInput(const BAND_BUFFER* band) { return GetInput16RescaleFlag(band) == 1; }

// Reads the grey of the pixel at channels[0..2] and advances them.
template <typename Out>
Out NextGrey(const uint8_t** channels, int32_t sampleSize, ptrdiff_t step, bool rescale) {
  const uint32_t r = GreyOutput<Out>::Read(channels[0], sampleSize, rescale);
  const uint32_t g = GreyOutput<Out>::Read(channels[1], sampleSize, rescale);
  const uint32_t b = GreyOutput<Out>::Read(channels[2], sampleSize, rescale);
  // The caller's own pointer array is moved, so successive calls walk along the line and the
  // caller must not add the step again.
  for (int c = 0; c < 3; ++c) channels[c] += step;
  return static_cast<Out>(GreyOfRgb(r, g, b));
}

// How a sample type is read from the host and where its band lines are.
template <typename Sample>
struct SampleTraits;

template <>
struct SampleTraits<uint8_t> {
  static constexpr int32_t kBytes = 1;
  static uint8_t* Line(const BAND_BUFFER* band, int32_t p, int32_t l) {
    return GetBandLine8(band, p, l);
  }
  static uint8_t Read(const uint8_t* s) { return s[0]; }
};

template <>
struct SampleTraits<uint16_t> {
  static constexpr int32_t kBytes = 2;
  static uint16_t* Line(const BAND_BUFFER* band, int32_t p, int32_t l) {
    return GetBandLine16(band, p, l);
  }
  // Assembled from single bytes, low byte first, so the source needs no 16-bit alignment.
  static uint16_t Read(const uint8_t* s) { return static_cast<uint16_t>(s[0] | s[1] << 8); }
};

// x is the first sample of the pixel, already multiplied by scale. At scale 3, pixel 2 has x = 6
// and fills samples 6, 7 and 8.
template <typename Out>
void FillPixel(Out* out, int64_t x, int32_t scale, Out value) {
  for (int32_t s = 0; s < scale; ++s) out[x + s] = value;
}

// Attribute bytes go out as bytes, or as 16-bit samples when Attribute is
// uint16_t. rescale: 16-bit samples v are written as v - (v >> 8).
template <typename Sample, typename Attribute = uint8_t>
uint32_t CopyPlanes(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band, int32_t pixelStride,
                    int32_t scale, const uint8_t* const* planes, const uint8_t** attributes,
                    int32_t attributeStride, int32_t first, int32_t end, bool rescale = false) {
  using Traits = SampleTraits<Sample>;
  // SetScaledRange runs before the empty-range test, so an empty range that it accepts is stored
  // in the band although the call then returns 1. The grey kernels return 0 for such a range.
  if (planes == nullptr || planeCount < 1 || planeCount > kBandPlanesMax ||
      !SetScaledRange(band, scale, first, end) || first >= end) {
    return 1;
  }
  const int32_t lines = oneLineMode == 1 ? 1 : 2;
  const ptrdiff_t step = PixelBytes(pixelStride, Traits::kBytes);
  for (int32_t n = 0; n < lines * planeCount; ++n) {
    const int32_t line = n / planeCount;
    const int32_t p = n % planeCount;
    Sample* out = Traits::Line(band, p, line);
    // A plane lacking either its band line or its source is skipped and keeps its contents; this
    // test precedes the blank flag, so even a flagged plane needs a source pointer to be zeroed.
    if (out == nullptr || planes[n] == nullptr) continue;
    const bool blank = GetPlaneFlag(band, p) != 0;
    const uint8_t* src = planes[n] + step * first;
    const int64_t count = int64_t{end} - first;
    Sample* dst = out + static_cast<int64_t>(scale) * first;
    if (blank) {
      std::fill_n(dst, count * scale, Sample{0});
      continue;
    }
    if constexpr (sizeof(Sample) == 1) {
      // Bytes at their own resolution: one copy, or one pass over the
      // pixels' first bytes.
      if (scale == 1 && step == 1) {
        std::memcpy(dst, src, static_cast<size_t>(count));
        continue;
      }
      if (scale == 1) {
        for (int64_t i = 0; i < count; ++i) dst[i] = src[i * step];
        continue;
      }
    }
    // Handles 16-bit samples at every scale and bytes at scales above 1. The source advances by
    // step while the output position is recomputed from i.
    for (int32_t i = first; i < end; ++i, src += step) {
      Sample v = blank ? Sample{0} : Traits::Read(src);
      if (rescale) v = static_cast<Sample>(v - (v >> 8));
      FillPixel<Sample>(out, static_cast<int64_t>(scale) * i, scale, v);
    }
  }
  Attribute* attributeOut[2];
  for (int32_t line = 0; line < 2; ++line) {
    // The choice is made at compile time because the two getters return different pointer types,
    // and only the one matching Attribute can be assigned.
    if constexpr (sizeof(Attribute) == 2) {
      attributeOut[line] = GetAttributeLine16(band, line);
    } else {
      attributeOut[line] = GetAttributeLine8(band, line);
    }
  }
  // Both attribute lines must exist even in one-line mode, otherwise no attributes are written and
  // the caller's attribute pointers stay put. The ink planes are already done by then, so the
  // result is still 0.
  if (attributes == nullptr || attributeOut[0] == nullptr || attributeOut[1] == nullptr) return 0;
  for (int32_t line = 0; line < lines; ++line) {
    if (attributes[line] == nullptr) continue;
    // Moves the caller's pointer, which ends at pixel end of the line. The plane pointers, in
    // contrast, are left unchanged. A byte written to a 16-bit attribute line keeps its value: 5
    // is stored as 5, not as 5 << 8.
    attributes[line] += static_cast<ptrdiff_t>(attributeStride) * first;
    for (int32_t i = first; i < end; ++i, attributes[line] += attributeStride) {
      FillPixel<Attribute>(attributeOut[line], static_cast<int64_t>(scale) * i, scale,
                           *attributes[line]);
    }
  }
  return 0;
}

// Takes three channel pointers and advances them in the caller's array: to pixel first before the
// checks for an empty range and a missing line, then to pixel end as the loop reads.
template <typename Out>
uint32_t GreyOneLine(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize, int32_t scale,
                     const uint8_t** planes, int32_t first, int32_t end) {
  Out* out = GreyOutput<Out>::Line(band, 0);
  if (planes == nullptr || !SetScaledRange(band, scale, first, end)) return 1;
  const bool readable = ReadableSampleSize(sampleSize);
  const bool rescale = RescalesInput(band);
  const ptrdiff_t step = PixelBytes(pixelStride, sampleSize);
  if (readable && first > 0) {
    for (int c = 0; c < 3; ++c) planes[c] += step * first;
  }
  if (first >= end || out == nullptr) return 0;
  const int64_t lineWidth = GetBandLineWidth(band);
  for (int32_t i = first; i < end; ++i) {
    const Out grey = readable ? NextGrey<Out>(planes, sampleSize, step, rescale) : Out{0};
    const int64_t x = static_cast<int64_t>(scale) * i;
    // Samples are written in pairs. With an odd scale the second of the last pair falls on the
    // next pixel: at scale 3, pixel 0 writes samples 0 to 3 and pixel 1 then overwrites sample 3.
    // After the last pixel nothing overwrites it, and the width test keeps it inside the line.
    for (int32_t s = 0; s < scale; s += 2) {
      out[x + s] = grey;
      if (x + s + 1 < lineWidth) out[x + s + 1] = grey;
    }
  }
  return 0;
}

template <typename Out>
uint32_t GreyTwoLines(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize, int32_t scale,
                      const uint8_t** planes, int32_t first, int32_t end) {
  if (planes == nullptr || !SetScaledRange(band, scale, first, end)) return 1;
  const bool readable = ReadableSampleSize(sampleSize);
  const bool rescale = RescalesInput(band);
  const ptrdiff_t step = PixelBytes(pixelStride, sampleSize);
  if (readable && first > 0) {
    for (int c = 0; c < 6; ++c) planes[c] += step * first;
  }
  Out* out[2] = {GreyOutput<Out>::Line(band, 0), GreyOutput<Out>::Line(band, 1)};
  for (int32_t i = first; i < end; ++i) {
    const int64_t x = static_cast<int64_t>(scale) * i;
    for (int32_t line = 0; line < 2; ++line) {
      // The grey is read even when the band line is missing, so the three pointers of that line
      // still advance with the loop; only the write is skipped.
      const Out grey =
          readable ? NextGrey<Out>(planes + 3 * line, sampleSize, step, rescale) : Out{0};
      if (out[line] != nullptr) FillPixel<Out>(out[line], x, scale, grey);
    }
  }
  return 0;
}

}  // namespace

// The unnamed pointer argument is ignored here and in the other three grey functions, which write
// no attribute lines.
uint32_t ConvertRgbToGreyLines(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                               int32_t scale, const uint8_t** planes, const uint8_t**,
                               int32_t first, int32_t end) {
  return GreyOneLine<uint8_t>(band, pixelStride, sampleSize, scale, planes, first, end);
}

uint32_t GreyTwoLineKernel(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                           int32_t scale, const uint8_t** planes, const uint8_t**, int32_t first,
                           int32_t end) {
  return GreyTwoLines<uint8_t>(band, pixelStride, sampleSize, scale, planes, first, end);
}

uint32_t ConvertRgbToGreyLines16(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                                 int32_t scale, const uint8_t** planes, const uint8_t**,
                                 int32_t first, int32_t end) {
  return GreyOneLine<uint16_t>(band, pixelStride, sampleSize, scale, planes, first, end);
}

uint32_t GreyTwoLineKernel16(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                             int32_t scale, const uint8_t** planes, const uint8_t**, int32_t first,
                             int32_t end) {
  return GreyTwoLines<uint16_t>(band, pixelStride, sampleSize, scale, planes, first, end);
}

uint32_t CopyInkPlanes(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                       int32_t pixelStride, int32_t sampleSize, int32_t scale,
                       const uint8_t* const* planes, const uint8_t** attributes,
                       int32_t attributeStride, int32_t first, int32_t end) {
  if (sampleSize == 1) {
    return CopyInkPlanes8(planeCount, oneLineMode, band, pixelStride, scale, planes, attributes,
                          attributeStride, first, end);
  }
  // Through this entry 16-bit samples are copied whole, whatever the band's rescale flag says, and
  // attributes go out as bytes. Sizes other than 1 and 2 are refused before the band is touched.
  if (sampleSize == 2) {
    return CopyInkPlanes16(planeCount, oneLineMode, band, pixelStride, scale, planes, attributes,
                           attributeStride, first, end, kCopyNoRescale, false);
  }
  return 1;
}

uint32_t CopyInkPlanes8(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                        int32_t pixelStride, int32_t scale, const uint8_t* const* planes,
                        const uint8_t** attributes, int32_t attributeStride, int32_t first,
                        int32_t end) {
  return CopyPlanes<uint8_t>(planeCount, oneLineMode, band, pixelStride, scale, planes, attributes,
                             attributeStride, first, end);
}

uint32_t CopyInkPlanes16(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                         int32_t pixelStride, int32_t scale, const uint8_t* const* planes,
                         const uint8_t** attributes, int32_t attributeStride, int32_t first,
                         int32_t end, int32_t modeWord, bool wideAttributes) {
  // Both conditions are needed: the band must ask for the rescale and modeWord must not veto it.
  const bool rescale = RescalesInput(band) && modeWord != kCopyNoRescale;
  if (wideAttributes) {
    return CopyPlanes<uint16_t, uint16_t>(planeCount, oneLineMode, band, pixelStride, scale,
                                          planes, attributes, attributeStride, first, end, rescale);
  }
  return CopyPlanes<uint16_t>(planeCount, oneLineMode, band, pixelStride, scale, planes, attributes,
                              attributeStride, first, end, rescale);
}

}  // namespace vorn::ht
