// The weave mode's raster ring: the last `ring` lines of the page, each
// stored as s sub-rows (every s-th pixel of the line) packed k times closer
// and shifted to the page's sub-unit left offset, so that a pass can send a
// sub-row as raster data without further bit work. Slot t = line mod ring.
//
// Per slot the buffer keeps one bit per plane telling whether the plane has
// data there, and per sub-row its first data byte and its count of trailing
// zero bytes. Planes are numbered layer x inks + ink.
//
// The expansion runs through one of nine kernels chosen by (k, s) at
// creation: k = unit_bits / bits_divisor input bytes per output byte of a
// sub-row, s = expand_bits sub-rows. The 256-entry tables they read are
// rebuilt at every page start for the page's sub-byte offset.
//
// Results: 0 or a decimal code of the 50xx family.
#ifndef VORN_WEAVE_ENGINE_TX_RASTER_BUFFER_H
#define VORN_WEAVE_ENGINE_TX_RASTER_BUFFER_H

#include <cstdint>

#include "weave/engine/tx_resource.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

inline constexpr int32_t kRasterOk = 0;
inline constexpr int32_t kRasterErrObject = 5001;
inline constexpr int32_t kRasterErrPlane = 5002;
inline constexpr int32_t kRasterErrMasks = 5003;
inline constexpr int32_t kRasterErrExtents = 5004;
inline constexpr int32_t kRasterErrTables = 5005;
// No kernel for (k, s): bits_divisor 0, dot_bits other than 1 or 2, or a
// pair outside the nine kernels.
inline constexpr int32_t kRasterErrKernel = 5006;
// A width, ink count, layer count or ring below 1, or a ring whose planes
// do not fit the allocator.
inline constexpr int32_t kRasterErrShape = 5007;

struct TX_RASTER_BUFFER;
using TX_EXPAND_FUNC = void (*)(const TX_RASTER_BUFFER* rb, const uint8_t* src, int32_t width, uint8_t* dest);

struct TX_RASTER_BUFFER {
  const TX_SERVICE* service;
  int32_t width;  // bytes of one plane of an input line
  int16_t inks;
  uint8_t layers;
  uint8_t pointer_input;  // 1: one pointer per plane
  int32_t ring;
  uint8_t mask_bytes;  // ((inks + 7) / 8) x layers
  uint8_t* masks;      // ring x mask_bytes
  int32_t k;           // compaction
  int32_t s;           // sub-rows
  int32_t b;           // bits per pixel
  int32_t unit;        // U = b x b x k input bytes
  int32_t unit_pixels;
  int32_t stride;
  int32_t sub_row_distance;  // stride x ring
  int32_t plane_count;
  uint8_t** planes;           // [plane_count], s x sub_row_distance bytes each
  int32_t** first_data;       // [plane_count], s x ring, index t + j x ring
  int32_t** trailing_zeros;   // [plane_count], same
  int32_t origin;
  int32_t byte_offset;
  int32_t out_offset;
  int32_t group_phase;
  uint8_t sub_byte;
  uint16_t* tables;  // k x s tables of 256; table r x k + i
  int32_t shift_bits;  // k = s = 1: the tables shift each byte right by this many bits (0 to 7; -1 none built)
  // Per sub-row, the byte positions of a group whose table is not all zero.
  uint8_t active_count[16];
  uint8_t active[16][16];
  TX_EXPAND_FUNC kernel;
  TX_RASTER_BLOCK settings;
};

// On failure *out is NULL and nothing stays allocated.
int32_t TX_CreateRasterBuffer(TX_RASTER_BUFFER** out, int32_t width, int16_t inks, uint8_t layers, int32_t ring,
                              const TX_RESOURCE* resource, int32_t* stride, const TX_SERVICE* service);
void TX_DeleteRasterBuffer(TX_RASTER_BUFFER* rb);
int32_t TX_SetRasterPointerInput(TX_RASTER_BUFFER* rb);
// Page set-up: the origin, the sub-byte offset o (returned), the tables for
// o, and zeroed planes.
int32_t TX_SetRasterBufferOrigin(TX_RASTER_BUFFER* rb, int32_t left_offset, int32_t* sub_byte_offset);
// A NULL plane pointer is a blank plane; a negative line stores nothing.
int32_t TX_StoreRasterLine(TX_RASTER_BUFFER* rb, int32_t line, int32_t next_ink_offset,
                           const uint8_t* const* p_buffers, int32_t index, uint8_t* has_data);
void TX_ClearRasterSlot(TX_RASTER_BUFFER* rb, int32_t line);
// False (and NULL) for a negative line, a plane out of range or without data.
bool TX_GetRasterRow(const TX_RASTER_BUFFER* rb, int32_t line, int16_t ink, int16_t layer, int16_t sub_row,
                     uint8_t** row);
bool TX_GetRasterRowExtent(const TX_RASTER_BUFFER* rb, int32_t line, int16_t ink, int16_t layer, int16_t sub_row,
                           int32_t* first, int32_t* trailing);
int32_t TX_GetRasterOrigin(const TX_RASTER_BUFFER* rb);
int32_t TX_GetRasterCompaction(const TX_RASTER_BUFFER* rb);
int32_t TX_AlignRasterOffset(const TX_RASTER_BUFFER* rb, int32_t x);
int32_t TX_GetRasterByteRange(const TX_RASTER_BUFFER* rb, int32_t first, int32_t trailing, int32_t* start,
                              int32_t* count);
int32_t TX_RasterNoLine(const TX_RASTER_BUFFER* rb, int32_t a, int32_t b);
int32_t TX_RasterZero(const TX_RASTER_BUFFER* rb, int32_t a, int32_t b, int32_t c);

}  // namespace vorn::tx

#endif
