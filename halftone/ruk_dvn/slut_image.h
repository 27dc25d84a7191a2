// The SLUT image of a conversion-method-2 job: its filled SLUT object
// serialised into one run of little-endian blocks {u32 id, u32 payload
// size, payload}, which the render core walks block by block, so every id,
// size and offset is part of that format. In order: the LUT part (the
// colour LUT 0x1010 or 0x1030 with its pre-table 0x30001, grid-table
// 0x30002 and grid-information 0x20001 sections, or the curve LUT 0x20
// with a ramp 0x20001; none for method kinds 5 and 6), one level-table
// block per output ink, the dither header 0x40000, the dither tables
// 0x40010 + k, per output ink a dither-index and a dither-offset block, and
// the end block {0, 0}. With a LUT part the image carries the CRC-32 of
// the whole image (taken while its field is 0) at image offset 20, or 16
// for the curve LUT with one table.
//
// The image is written in two passes of the same writers: the size pass
// counts, the write pass fills one buffer of that size.
#ifndef VORN_HALFTONE_RUK_DVN_SLUT_IMAGE_H
#define VORN_HALFTONE_RUK_DVN_SLUT_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/slut_object.h"

namespace vorn::ht::dvn {

// Curve forms of the LUT part (LUT kind 2).
inline constexpr uint32_t kSlutCurveOneTable = 1;  // one table of u16 entries
inline constexpr uint32_t kSlutCurveTables = 2;    // a table per area

// The block ids of one output ink.
struct SLUT_INK_IDS {
  uint32_t sml;
  uint32_t ditherIndex;
  uint32_t ditherOffset;
};
// 0 with the ids of ink code `code`: for a direct ink set (kind 2)
// 0x11000 + code, 0x41101 + 16 code and 0x51000 + code (codes 0..255),
// otherwise from the code's block slot s: 0x10001 + s, 0x40111 + 16 s and
// 0x50001 + s. 1 for a code without ids.
int32_t GetSlutInkIds(int32_t code, int32_t inkSetKind, SLUT_INK_IDS* ids);

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value and
// final exclusive-or 0xFFFFFFFF) of length bytes: 1 with *crc set; 0 for
// NULL bytes or crc, or length 0.
int32_t Crc32(const uint8_t* bytes, size_t length, uint32_t* crc);

// Containers and formats of ConvertFixedPoint.
inline constexpr int32_t kFixedContainer16 = 1;
inline constexpr int32_t kFixedContainer32 = 2;
inline constexpr int32_t kFixedFormatPreTable = 6;   // 8.8 in 16 bits, 16.16 in 32 bits
inline constexpr int32_t kFixedFormatGridTable = 4;  // 8.7 in 16 bits, 16.16 in 32 bits
// Re-quantises *value from the format's integer and fraction widths in the
// container to intBits.fracBits: the fraction moves by the difference of
// the fraction widths. 0; 1 with *value unchanged for an unknown container
// or format, or new widths beyond the container. The image writers keep
// the format's widths, so their values pass unchanged.
int32_t ConvertFixedPoint(uint32_t* value, int32_t container, int32_t format, int32_t intBits,
                          int32_t fracBits);

// The payload sizes of the LUT part from its kind, dimension, grid, output
// count, element size, curve form and grid-information count: nodes =
// grid ^ dimension (256 for the curve form); LutSizePerColor = element size
// x nodes and LutSize = outputs x element size x nodes, each rounded up to
// a multiple of 4, plus 28 (the curve form with one table adds 16 to both;
// with a table per area and smlDirectCalib 1 LutSize is LutSizePerColor);
// GridInformationSize = grid-information count x element size + 28 (284
// for the curve form). 0; 1 for a kind, element size or curve form the
// image cannot hold, or a size beyond 32 bits.
int32_t ApplySlutSizeRules(SLUT_LUT_PART* lut, uint32_t smlDirectCalib);

// The payload sizes the summary reports, measured by the block writers:
// every level-table block of records 0 .. records - 1 (1 or 2), every area
// and every ink of the output list, every distinct dither table, the
// dither-index and dither-offset blocks. 0, or 1 when a block is refused.
int32_t MeasureSlutBlocks(SLUT_OBJECT* object, int32_t records, const RUK_DVN_INK_SET* inkSet);

// The image of the object: with a NULL buffer only its byte count, else
// written into buffer, which holds at least that count. Each pass also
// stores the grid-table and pre-table sizes in the LUT part, and the first
// write pass where each LUT table lies in the image. 0 for a NULL object,
// an output list of fewer than 1 or more than 32 inks, an ink code without
// ids, an area count outside 1..64, a table index outside its table list,
// a LUT source (of kind 3 or 4 for the table form, 17 for the curve form)
// or its data missing or not of the LUT part's shape, a LUT kind, curve
// form or level-table block type the image has no block for, or an image
// beyond 32 bits.
size_t SerializeSlut(SLUT_OBJECT* object, uint8_t* buffer, const RUK_DVN_INK_SET* inkSet);

// Size pass, a pool block of that size, write pass; then the object holds
// the image and its size. 0, or 1 when a pass fails or the pool is
// exhausted (what was allocated stays in the pool).
int32_t StoreSlutImage(SLUT_OBJECT* object, const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// Fills the LUT, SML and dither parts of a zero-filled object from the
// job's area tables: 0 or its code (1100000 onward).
uint32_t FillSlutObject(SLUT_OBJECT* object, RUK_DVN_AREA_TABLES* areaTables,
                        RUK_DVN_TABLE_SET* tableSet, RUK_DVN_CONVERSION* conversion,
                        const RUK_DVN_HALFTONE* halftone, const RUK_DVN_JOB_SETTING* setting,
                        const ENGINE_CALLBACKS* callbacks, const RUK_DVN_INK_SET* inkSet,
                        RUK_MEM_POOL* pool);

// A pool object, filled and holding its image; NULL when the pool is
// exhausted, the fill fails or the image cannot be written. Nothing is
// freed on failure: the pool owns every block.
SLUT_OBJECT* BuildSlutObject(RUK_DVN_AREA_TABLES* areaTables, RUK_DVN_TABLE_SET* tableSet,
                             RUK_DVN_CONVERSION* conversion, const RUK_DVN_HALFTONE* halftone,
                             const RUK_DVN_JOB_SETTING* setting, const ENGINE_CALLBACKS* callbacks,
                             const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
