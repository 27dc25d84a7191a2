/*
 * Copies a caller's image records into a table that owns its channel-code arrays, checking the
 * whole input before it changes the table.
 */
#include "core/pipeline/image_table.h"

#include <algorithm>

#include "vorn_result.h"

namespace vorn::core {

uint32_t CImageTable::Copy(const IMAGE_INFO* src, int32_t n) {
  if (n < 0 || n > kMaxImages) return VORN_ERR_PARAM_OUTRANGE;
  if (n > 0 && src == nullptr) return VORN_ERR_PARAM;
  // Checking every image before count changes means that a refused call leaves the previous
  // contents whole.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t channels = src[i].data_ch_num;
    if (channels < 0 || channels > kMaxChannels || (channels > 0 && src[i].p_data_ch_code == nullptr)) {
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  count = n;
  for (int32_t i = 0; i < n; ++i) {
    IMAGE_INFO& dst = images[i];
    dst = src[i];
    std::fill(channelCodes[i], channelCodes[i] + kMaxChannels, 0);
    std::copy(src[i].p_data_ch_code, src[i].p_data_ch_code + src[i].data_ch_num, channelCodes[i]);
    // The record must point at the table's own codes, as the copied pointer still names the
    // caller's array.
    dst.p_data_ch_code = channelCodes[i];
    if (src[i].data_type >= -4 && src[i].data_type <= -1) {
      planar[i] = 1;
      planarPixelStep[i] = src[i].bytes_for_next_pixel;
      dst.data_type = -src[i].data_type;
      dst.bytes_for_next_pixel = src[i].data_ch_num;
    } else {
      planar[i] = 0;
      planarPixelStep[i] = 0;
    }
  }
  return VORN_OK;
}

}  // namespace vorn::core
