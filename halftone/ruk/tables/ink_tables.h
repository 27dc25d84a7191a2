// Two small per-ink table modules of a job start.
//
// Ink segment table (kind 3): signature A9 81 55 27 40 AA 35 4A at 0-7, u16
//   version 1 at 8, s16 at 16, row count at 18, column count at 19, byte 20
//   one; from 32 rows of (columns + 1) s16: an ink code, then per column the
//   offset of a segment {x0, y0, x1, y1} (s16) from the resource start.
// Dot-value table (resource 991, kind 4): "HL<c" at 0-3, u16 version 2 or
//   3 at 8, u32 offsets at 16, 20, 24 of name list A, name list B and the
//   entry table. A name list is a count byte and items {length n, n name
//   bytes, value byte}; the entry table a count byte and 8-byte entries
//   {key1, key2, level A, level B, u32 offset of a value block}; a value
//   block a row count, a width (1 to 4) and rows of width values.
#ifndef VORN_HALFTONE_RUK_TABLES_INK_TABLES_H
#define VORN_HALFTONE_RUK_TABLES_INK_TABLES_H

#include <cstdint>

#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_unpack.h"

namespace vorn::ht {

// ---- Ink segment table ----
struct RUK_INK_SEGMENTS {
  RUK_RESOURCE resource;
  int32_t value;  // bytes 16-17
  int32_t rows;
  int32_t columns;
};
// NULL with 4651 (signature), 4652 (version) or 4653 (byte 20, or rows or
// segments outside the resource).
RUK_INK_SEGMENTS* ParseInkSegments(RUK_RESOURCE resource, RUK_MEM_POOL* pool);
uint32_t ReleaseInkSegments(RUK_INK_SEGMENTS* table, RUK_MEM_POOL* pool);  // 4601 for NULL
// The offset of the column's segment in the first row of the code; 0 when
// no row has it, or with 4654 for a column outside.
int32_t FindInkSegment(const RUK_INK_SEGMENTS* table, int32_t code, int32_t column);
// segment: {x0, y0, x1, y1}. (((x - x0) y1 + (x1 - x) y0) << 8) / (x1 - x0)
// + 32768; -1 for x outside 0..255, or with 4655 when x1 = x0.
int32_t InterpolateSegment(const int16_t* segment, int32_t x);
// InterpolateSegment of the code's segment, -1 when there is none.
int32_t GetInkSegmentValue(const RUK_INK_SEGMENTS* table, int32_t code, int32_t column, int32_t x);
// 0 with the segment's four values in out, 1 when absent.
int32_t GetInkSegmentPoints(const RUK_INK_SEGMENTS* table, int16_t* out, int32_t code,
                            int32_t column);

// ---- Dot-value table ----
struct RUK_DOT_VALUES {
  RUK_RESOURCE resource;
  uint32_t listA, listB, entries;  // offsets of the three parts
  int32_t form;                    // 1 for version 2, 2 for version 3
};
// NULL with 4751 (signature), 4752 (version), 4753 / 4754 (list A / B
// unreadable or with two equal names), 4755 (entry table unreadable or two
// entries with equal first four bytes).
RUK_DOT_VALUES* ParseDotValues(RUK_RESOURCE resource, RUK_MEM_POOL* pool);
uint32_t ReleaseDotValues(RUK_DOT_VALUES* table, RUK_MEM_POOL* pool);  // 4701 for NULL
// The first 8-byte entry with the keys whose levels equal levelA and
// levelB (or are 255); NULL when none or for NULL.
const uint8_t* FindTableEntry47(const RUK_DOT_VALUES* table, int32_t key1, int32_t key2,
                               int32_t levelA, int32_t levelB);
// The value block of the first entry with the keys whose levels equal the
// levels of the names (or are 255); {NULL, 0} when none.
RUK_RESOURCE FindDotEntry(const RUK_DOT_VALUES* table, int32_t key1, int32_t key2,
                          const char* nameA, const char* nameB);
struct RUK_DOT_VALUE_LIST {
  int32_t count;
  int32_t values[4];
};
// Appends the non-empty values (255 bytes, 65535 words are empty) of the
// row of (ink of the code, level) to out: 0, or 1 (4756 for a width outside
// 1..4, 4757 for a row beyond the block).
int32_t ReadDotValues(RUK_DOT_VALUE_LIST* out, RUK_RESOURCE block, int32_t code, int32_t level,
                      int32_t elementSize, const RUK_INK_SET* inkSet);

}  // namespace vorn::ht

#endif
