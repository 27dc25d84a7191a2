// The second generation's band work buffer: the shared BAND_BUFFER with up
// to 32 planes, its line stride padded by this generation's rule, and the
// job's 16-bit input rescale flag. The accessors, the line noise and the
// pair-combine rule of this generation (SetPairCombineFlagDvn) are those of
// band_buffer.h.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_BAND_H
#define VORN_HALFTONE_RUK_DVN_DVN_BAND_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::ht::dvn {

// The line stride of a band of width samples: (width + 8) / 8 x 8 for 1-byte
// samples, (width + 4) / 4 x 4 for 2-byte samples, so that a line always
// holds a sample beyond the width; 0 for another sample size, a width below
// 1 or a stride beyond 32 bits.
int32_t BandLineStride(int32_t width, int32_t sampleSize);

// planeCount 1..32 planes of lines of BandLineStride samples, an attribute
// plane when withAttributes is 1, planeFlags (planeCount entries; NULL gives
// 0 flags), the ink-10 plane index and the rescale flag (the job's
// image_normalize). NULL for any other argument or when the pool is
// exhausted.
BAND_BUFFER* CreateBandBuffer(int32_t planeCount, int32_t width, int32_t sampleSize,
                              int32_t withAttributes, const int32_t* planeFlags,
                              int32_t ink10PlaneIndex, int32_t rescale, RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
