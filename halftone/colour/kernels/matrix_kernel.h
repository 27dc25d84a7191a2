// The matrix pixel kernels' preparation and the pixel conversions between
// 16-bit XYZ, 16-bit Lab and 8-bit Lab on the connection-space side.
//
// 16-bit XYZ: 32768 is 1.0. 16-bit Lab: L 0..100 onto 0..S, S = 65280 for
// profile version 2 and 65535 otherwise; a and b with 32768 for 0, 256 per
// unit below it and 32767/127 per unit above it. 8-bit Lab: L 0..255 for
// 0..100, a and b with 128 for 0.
#ifndef VORN_HALFTONE_COLOUR_KERNELS_MATRIX_KERNEL_H
#define VORN_HALFTONE_COLOUR_KERNELS_MATRIX_KERNEL_H

#include <cstdint>

#include "halftone/colour/kernels/pixel_converter.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// The nine matrix coefficients of the converter, row by row, as rationals
// over 2^fractionBits; balanced to the D50 row sums when the output side is
// the connection space, to the D50 rows when the input side is. 0.
int32_t PrepareKernelMatrix(const PIXEL_CONVERTER* conv, CMM_RATIONAL* result);

// Builds, for a matrix converter of three 8-bit samples to three without
// noise and without connection-space pixels, the tables its member reads
// in place of the per-row products and the output tables: the same sums
// and the same output samples, looked up in one step. Other converters
// (and sums spanning more than 2^20 values) keep kernelBlock NULL. 0, or
// kKernelErrMemory. The block is released with ReleaseTableBlock.
int32_t MatrixPrepareRows(PIXEL_CONVERTER* conv);

// source and destination hold three samples and may be the same pixel. 0.
int32_t PixelXyzToLab16(const uint16_t* source, uint16_t* destination, uint32_t version);
int32_t PixelLab16ToXyz(const uint16_t* source, uint16_t* destination, uint32_t version);
int32_t PixelLab8ToXyz(const uint8_t* source, uint16_t* destination);

}  // namespace vorn::colour

#endif
