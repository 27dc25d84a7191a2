// The image table of a band or page: copies of the page's IMAGE_INFO records,
// each with its own channel-code array, where 16-bit planar input (data types
// -1 to -4) is marked by a flag and carried on as its positive type.
//
// Both the page processor (per band) and the halftone stage (per page) keep
// one; the engines read the stage's.
#ifndef VORN_CORE_PIPELINE_IMAGE_TABLE_H
#define VORN_CORE_PIPELINE_IMAGE_TABLE_H

#include <cstdint>

#include "vorn_host_records.h"

namespace vorn::core {

struct CImageTable {
  static constexpr int32_t kMaxImages = 10;
  static constexpr int32_t kMaxChannels = VORN_INK_NUM_MAX;

  CImageTable() = default;
  // Copies keep their own channel arrays.
  CImageTable(const CImageTable&) = delete;
  CImageTable& operator=(const CImageTable&) = delete;

  // Copies n images. A type of -1 to -4 sets the image's planar flag,
  // keeps the host's bytes_for_next_pixel as the planes' pixel step, makes
  // the type positive and bytes_for_next_pixel the channel count; any other
  // type clears the flag. 0x0A000000 for NULL images with n above 0;
  // 0x03000000 for n outside 0 to 10 or a channel count outside 0 to 20
  // (nothing copied).
  uint32_t Copy(const IMAGE_INFO* images, int32_t n);

  int32_t count = 0;
  IMAGE_INFO images[kMaxImages] = {};
  int32_t channelCodes[kMaxImages][kMaxChannels] = {};
  int32_t planar[kMaxImages] = {};
  int32_t planarPixelStep[kMaxImages] = {};
};

}  // namespace vorn::core

#endif
