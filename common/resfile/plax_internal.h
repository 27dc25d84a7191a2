// Helpers shared by the PLAX library's source files; not for its users.
#ifndef VORN_RESFILE_PLAX_INTERNAL_H
#define VORN_RESFILE_PLAX_INTERNAL_H

#include <cstdint>

#include "common/resfile/plax_format.h"
#include "common/resfile/plax_stream.h"

namespace vorn::resfile::plax_detail {

// Raises a nonzero result.
inline void Check(uint32_t result) {
  if (result != 0) throw PlaxException(result);
}

// Whether two type codes may share one item: the same element width and
// the same kind (bytes, text, sub-directory). Text and sub-directories have
// 1-byte elements too but are kinds of their own.
inline bool SameValueClass(uint32_t a, uint32_t b) {
  auto kind = [](uint32_t t) -> uint32_t {
    if (t == kPlaxTypeText || t == kPlaxTypeDirectory) return t;
    return PlaxTypeSize(t);
  };
  return kind(a) != 0 && kind(a) == kind(b);
}

// The bytes [offset, offset + length) of a value or sub-directory block must
// lie inside the data area [area_begin, area_end) of the block that names
// them. Past the stream's bytes: the stream's read error; inside them but
// outside the area (over the block's own table, or outside the block):
// PLAX_ERR_PARAM. This also rules out cycles: every nested block lies
// strictly behind its parent's table.
inline uint32_t CheckPlacement(const CPlaxStream& s, uint64_t offset, uint64_t length, uint64_t area_begin,
                               uint64_t area_end) {
  if (offset > s.Size() || length > s.Size() - offset) return s.ReadPastEndError();
  if (offset < area_begin || offset > area_end || length > area_end - offset) return PLAX_ERR_PARAM;
  return 0;
}

// Reads one 16-byte entry: the three u32 fields and the raw value field.
struct RawEntry {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;    // the value field as a u32 in the stream's byte order
  uint8_t field[4] = {}; // the value field as stored
};
uint32_t ReadRawEntry(CPlaxStream* s, RawEntry* e);

// Decodes an inline value (element size * count of 1 to 4) from the stored
// value field into dst.
uint32_t DecodeInline(const RawEntry& e, uint16_t mark, void* dst);

}  // namespace vorn::resfile::plax_detail

#endif
