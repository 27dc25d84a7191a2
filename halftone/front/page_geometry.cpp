/*
 * Derives line sizes and column tables from fields the caller has already set, such as width and
 * scale_percent. Sizes stay ByteCount, so an overflow shows when they are tested or stored.
 */
#include "halftone/front/page_geometry.h"

#include <cstdint>
#include <new>

namespace vorn::ht {

void PageGeometry::ComputeLineGeometry(const IMAGE_INFO& image, int32_t buffer_inks) {
  const int32_t b = image.bytes_for_next_pixel;
  // With 3 channels, b = 3 means interleaved pixels and width * 3 bytes; b = 1 means separate
  // channels, width * 3 * 1.
  pixel_interleaved = b >= input_ch_num;
  input_line_bytes = pixel_interleaved ? ByteCount(width).Times(b)
                                       : ByteCount(width).Times(input_ch_num).Times(b);
  output_line_bytes_per_ink = ByteCount(width)
                                  .Times(scale_percent)
                                  .Times(h_expansion)
                                  .Over(100)
                                  .Times(output_bits)
                                  .Plus(7)
                                  .Over(8);
  output_line_bytes_all = output_line_bytes_per_ink.Times(buffer_inks);
}

uint32_t PageGeometry::BuildColumnTables(int32_t pixel_offset) {
  column_offset_step = 0;
  const ByteCount columns = ByteCount(width).Times(scale_percent).Over(100);
  if (!columns.Fits()) return kErrMemory;
  try {
    column_offsets.assign(static_cast<size_t>(columns.value()), 0);
    column_pixels.assign(static_cast<size_t>(columns.value()), 0);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  for (int64_t i = 0; i < columns.value(); ++i) {
    // At scale 200, columns 0 to 3 take pixels 0, 0, 1, 1; at 50, columns 0 and 1 take pixels 0
    // and 2.
    const int64_t pixel = i * 100 / scale_percent;
    column_pixels[static_cast<size_t>(i)] = static_cast<int32_t>(pixel);
    column_offsets[static_cast<size_t>(i)] = static_cast<int32_t>(pixel * pixel_offset);
  }
  // A step is given only at scale 100 and when the last offset fits an int32_t; otherwise it stays
  // 0.
  if (scale_percent == 100 && pixel_offset >= 1 &&
      (columns.value() - 1) * pixel_offset <= INT32_MAX) {
    column_offset_step = pixel_offset;
  }
  return kResultOk;
}

}  // namespace vorn::ht
