/*
 * Moves one span of host pixels, first up to but not including end, into the sample lines of a
 * band and repeats each pixel scale times across. Two kernels reduce three colour channels to one
 * grey plane, while CopyInkPlanes picks the 8-bit or 16-bit instance of a template that carries
 * ink planes over unchanged. Both routes record the scaled range in the band before a sample is
 * written and answer 1 when the band refuses it. The grey kernels advance the caller's plane
 * pointers as they read; the ink copy advances the caller's attribute pointers instead and leaves
 * its plane pointers alone.
 */
#include "halftone/ruk/plane_convert.h"

#include <cstddef>
#include <limits>

namespace vorn::ht {

namespace {

// Sets the band's range to (scale x first, scale x end); false, with nothing
// set, when it does not lie within the band's line or scale is below 1.
bool SetScaledRange(BAND_BUFFER* band, int32_t scale, int32_t first, int32_t end) {
  if (band == nullptr || scale < 1) return false;
  // The products are formed in 64 bits because scale x end can pass the int32_t range: 4 x
  // 600000000 is 2400000000, which is refused here instead of wrapping to a negative end.
  const int64_t lo = static_cast<int64_t>(scale) * first;
  const int64_t hi = static_cast<int64_t>(scale) * end;
  if (lo < 0 || hi > std::numeric_limits<int32_t>::max()) return false;
  return SetBandSampleRange(band, static_cast<int32_t>(lo), static_cast<int32_t>(hi)) == 0;
}

// Bytes between two pixels of a channel, and the byte read of a sample: the
// high byte of a little-endian 16-bit sample.
ptrdiff_t PixelBytes(int32_t pixelStride, int32_t sampleSize) {
  // The stride counts samples, not bytes: a stride of 4 with 2-byte samples moves 8 bytes.
  return static_cast<ptrdiff_t>(pixelStride) * sampleSize;
}
// The low byte is dropped without rounding, so a 16-bit 0x12F0, stored as F0 12, reads as 0x12.
uint32_t HighByte(const uint8_t* sample, int32_t sampleSize) { return sample[sampleSize - 1]; }

bool ReadableSampleSize(int32_t sampleSize) { return sampleSize == 1 || sampleSize == 2; }

// Reads the grey of the pixel at channels[0..2] and advances them.
uint32_t NextGrey(const uint8_t** channels, int32_t sampleSize, ptrdiff_t step) {
  const uint32_t r = HighByte(channels[0], sampleSize);
  const uint32_t g = HighByte(channels[1], sampleSize);
  const uint32_t b = HighByte(channels[2], sampleSize);
  for (int c = 0; c < 3; ++c) channels[c] += step;
  return GreyOfRgb(r, g, b);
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
  // Putting the value together from single bytes needs no alignment of the host data and gives the
  // same result on any byte order: 34 12 becomes 0x1234.
  static uint16_t Read(const uint8_t* s) { return static_cast<uint16_t>(s[0] | s[1] << 8); }
};

template <typename Out>
void FillPixel(Out* out, int64_t x, int32_t scale, Out value) {
  // There is no bounds check here; the writes stay in the line because SetScaledRange accepted the
  // range first.
  for (int32_t s = 0; s < scale; ++s) out[x + s] = value;
}

template <typename Sample>
uint32_t CopyPlanes(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band, int32_t pixelStride,
                    int32_t scale, const uint8_t* const* planes, const uint8_t** attributes,
                    int32_t attributeStride, int32_t first, int32_t end) {
  using Traits = SampleTraits<Sample>;
  // The plane count is tested before SetScaledRange, so a bad count leaves the band's range as it
  // was. An empty span answers 1 here, while the grey kernels answer 0 for it.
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
    if (out == nullptr || planes[n] == nullptr) continue;
    // A flagged plane is filled with zeros over the span instead of being left with its old
    // samples.
    const bool blank = GetPlaneFlag(band, p) != 0;
    const uint8_t* src = planes[n] + step * first;
    for (int32_t i = first; i < end; ++i, src += step) {
      FillPixel<Sample>(out, static_cast<int64_t>(scale) * i, scale,
                        blank ? Sample{0} : Traits::Read(src));
    }
  }
  uint8_t* attributeOut[2] = {GetAttributeLine8(band, 0), GetAttributeLine8(band, 1)};
  // Attributes are optional, so their absence is still a success. Both attribute lines must exist,
  // even when only one line is copied.
  if (attributes == nullptr || attributeOut[0] == nullptr || attributeOut[1] == nullptr) return 0;
  for (int32_t line = 0; line < lines; ++line) {
    if (attributes[line] == nullptr) continue;
    // The caller's pointer itself moves, first to the span and then one stride per pixel, so it
    // ends at pixel end: with stride 1 and a span of 10 to 20 it has moved 20 bytes.
    attributes[line] += static_cast<ptrdiff_t>(attributeStride) * first;
    for (int32_t i = first; i < end; ++i, attributes[line] += attributeStride) {
      FillPixel<uint8_t>(attributeOut[line], static_cast<int64_t>(scale) * i, scale,
                         *attributes[line]);
    }
  }
  return 0;
}

}  // namespace

uint32_t ConvertRgbToGreyLines(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                               int32_t scale, const uint8_t** planes, const uint8_t**,
                               int32_t first, int32_t end) {
  uint8_t* out = GetBandLine8(band, 0, 0);
  if (planes == nullptr || !SetScaledRange(band, scale, first, end)) return 1;
  // An unreadable sample size is no failure: the source is neither read nor advanced and the span
  // becomes grey 0.
  const bool readable = ReadableSampleSize(sampleSize);
  const ptrdiff_t step = PixelBytes(pixelStride, sampleSize);
  if (readable && first > 0) {
    for (int c = 0; c < 3; ++c) planes[c] += step * first;
  }
  if (first >= end || out == nullptr) return 0;
  const int64_t lineWidth = GetBandLineWidth(band);
  for (int32_t i = first; i < end; ++i) {
    const uint8_t grey = readable ? static_cast<uint8_t>(NextGrey(planes, sampleSize, step)) : 0;
    const int64_t x = static_cast<int64_t>(scale) * i;
    // Samples go out in pairs, so an odd scale writes one sample beyond its pixel: scale 3 fills x
    // to x + 3. The next pixel overwrites that sample, and the width test keeps the last one
    // inside the line.
    for (int32_t s = 0; s < scale; s += 2) {
      out[x + s] = grey;
      if (x + s + 1 < lineWidth) out[x + s + 1] = grey;
    }
  }
  return 0;
}

uint32_t GreyTwoLineKernel(BAND_BUFFER* band, int32_t pixelStride, int32_t sampleSize,
                           int32_t scale, const uint8_t** planes, const uint8_t**, int32_t first,
                           int32_t end) {
  if (planes == nullptr || !SetScaledRange(band, scale, first, end)) return 1;
  const bool readable = ReadableSampleSize(sampleSize);
  const ptrdiff_t step = PixelBytes(pixelStride, sampleSize);
  if (readable && first > 0) {
    // Pointers 0 to 2 are the channels of the first line and 3 to 5 those of the second.
    for (int c = 0; c < 6; ++c) planes[c] += step * first;
  }
  uint8_t* out[2] = {GetBandLine8(band, 0, 0), GetBandLine8(band, 0, 1)};
  for (int32_t i = first; i < end; ++i) {
    const int64_t x = static_cast<int64_t>(scale) * i;
    for (int32_t line = 0; line < 2; ++line) {
      // The grey is computed even when the band line is NULL, because NextGrey is also what
      // advances the source pointers.
      const uint8_t grey =
          readable ? static_cast<uint8_t>(NextGrey(planes + 3 * line, sampleSize, step)) : 0;
      if (out[line] != nullptr) FillPixel<uint8_t>(out[line], x, scale, grey);
    }
  }
  return 0;
}

uint32_t CopyInkPlanes(int32_t planeCount, int32_t oneLineMode, BAND_BUFFER* band,
                       int32_t pixelStride, int32_t sampleSize, int32_t scale,
                       const uint8_t* const* planes, const uint8_t** attributes,
                       int32_t attributeStride, int32_t first, int32_t end) {
  // Sizes other than 1 and 2 are refused before the band is touched, unlike in the grey kernels,
  // which write 0 for them.
  if (sampleSize == 1) {
    return CopyInkPlanes8(planeCount, oneLineMode, band, pixelStride, scale, planes, attributes,
                          attributeStride, first, end);
  }
  if (sampleSize == 2) {
    return CopyInkPlanes16(planeCount, oneLineMode, band, pixelStride, scale, planes, attributes,
                           attributeStride, first, end);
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
                         int32_t end) {
  return CopyPlanes<uint16_t>(planeCount, oneLineMode, band, pixelStride, scale, planes, attributes,
                              attributeStride, first, end);
}

}  // namespace vorn::ht
