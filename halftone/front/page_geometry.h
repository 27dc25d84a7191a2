// The page geometry a front computes from the served image and the head
// resolution: the scale and horizontal expansion, the byte sizes of one
// input and one output line, and the source column of each output column.
#ifndef VORN_HALFTONE_FRONT_PAGE_GEOMETRY_H
#define VORN_HALFTONE_FRONT_PAGE_GEOMETRY_H

#include <cstdint>
#include <vector>

#include "halftone/front/module_result.h"
#include "htif.h"

namespace vorn::ht {

struct PageGeometry {
  // Line sizes of the image for an output of buffer_inks inks.
  void ComputeLineGeometry(const IMAGE_INFO& image, int32_t buffer_inks);
  // The column tables for source pixels pixel_offset bytes apart;
  // kErrMemory when they cannot be held.
  uint32_t BuildColumnTables(int32_t pixel_offset);

  int32_t width = 0;           // W, image pixels
  int32_t input_ch_num = 0;    // C
  int32_t scale_percent = 100; // S
  int32_t h_expansion = 1;     // X
  int32_t output_bits = 0;     // output bits per pixel
  int32_t h_resolution = 0;
  int32_t bit_per_color = 0;
  // Source byte offset and source pixel of each output column, and the
  // byte step between neighbouring offsets when the tables are linear (0
  // when they are not).
  std::vector<int32_t> column_offsets;
  std::vector<int32_t> column_pixels;
  int32_t column_offset_step = 0;

  bool pixel_interleaved = false;
  ByteCount input_line_bytes;
  ByteCount output_line_bytes_per_ink;
  ByteCount output_line_bytes_all;
};

}  // namespace vorn::ht

#endif
