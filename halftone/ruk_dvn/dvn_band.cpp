/*
 * Sizes a band's lines with room past the width, hands that stride to the shared allocator and
 * stores the rescale flag in the buffer that comes back.
 */
#include "halftone/ruk_dvn/dvn_band.h"

#include <limits>

namespace vorn::ht::dvn {

int32_t BandLineStride(int32_t width, int32_t sampleSize) {
  if (width < 1) return 0;
  int64_t step = 0;
  if (sampleSize == 1) step = 8;
  if (sampleSize == 2) step = 4;
  if (step == 0) return 0;
  // In 1-byte samples width 7 gives 8 and width 8 gives 16, not 8. The 64-bit sum keeps a width
  // near the int32 maximum from overflowing before the range test.
  const int64_t stride = (int64_t{width} + step) / step * step;
  return stride <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(stride) : 0;
}

BAND_BUFFER* CreateBandBuffer(int32_t planeCount, int32_t width, int32_t sampleSize,
                              int32_t withAttributes, const int32_t* planeFlags,
                              int32_t ink10PlaneIndex, int32_t rescale, RUK_MEM_POOL* pool) {
  if (planeCount < 1 || width < 1) return nullptr;
  const int32_t stride = BandLineStride(width, sampleSize);
  if (stride == 0) return nullptr;
  BAND_BUFFER* band = CreateBandBufferWithStride(planeCount, stride, sampleSize, withAttributes,
                                                 planeFlags, ink10PlaneIndex, pool);
  if (band != nullptr) band->input16Rescale = rescale;
  return band;
}

}  // namespace vorn::ht::dvn
