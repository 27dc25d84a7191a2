/*
 * Checks two binary per-ink tables once and then answers lookups straight from the resource bytes.
 * The parse functions walk the lists, rows and offsets that later reads depend on, record a code
 * for a damaged table and allocate a small descriptor. The descriptor points into the resource,
 * which must outlive it. Segment lookups go from ink code and column to an offset and on to an
 * interpolated value. Dot lookups go from two keys and two names to an entry and its value block,
 * from which ReadDotValues takes one row with bounds checks of its own.
 */
#include "halftone/ruk/tables/ink_tables.h"

#include <cstring>

#include "common/codec/byte_cursor.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

using codec::ByteCursor;
using codec::RangeInside;

constexpr uint8_t kSegmentSignature[8] = {0xA9, 0x81, 0x55, 0x27, 0x40, 0xAA, 0x35, 0x4A};

template <class T>
T* Fail(uint32_t code) {
  SetErrorCode(code);
  return nullptr;
}

// The segment of (code, column): its offset, 0 when absent, -1 for a column
// outside.
int32_t SegmentOffset(const RUK_INK_SEGMENTS* t, int32_t code, int32_t column) {
  // A null table counts as holding no segment, so callers without one get 0 rather than an error.
  if (t == nullptr) return 0;
  if (column < 0 || column >= t->columns) return -1;
  const ByteCursor in(t->resource.data, t->resource.size);
  // Six columns give rows of 14 bytes, the code and six offsets, so row 2 starts at 32 + 28 = 60.
  const size_t rowBytes = 2 * (static_cast<size_t>(t->columns) + 1);
  for (int32_t r = 0; r < t->rows; ++r) {
    int16_t key = 0, offset = 0;
    in.ReadAt(32 + rowBytes * r, &key);
    if (key != code) continue;
    in.ReadAt(32 + rowBytes * r + 2 + 2 * static_cast<size_t>(column), &offset);
    return offset;
  }
  return 0;
}

// A name list from offset: its byte count, 0 when it does not fit or holds
// two equal names.
size_t NameListBytes(const ByteCursor& in, uint32_t offset) {
  uint8_t count;
  if (!in.ReadAt(offset, &count)) return 0;
  // An item takes n + 2 bytes, so a list of "ab" and "c" has 1 + 4 + 3 = 8. An empty list gives 1,
  // which keeps it apart from the 0 for failure.
  size_t at = size_t{offset} + 1;
  for (int i = 0; i < count; ++i) {
    uint8_t n;
    if (!in.ReadAt(at, &n) || !RangeInside(at + 1, size_t{n} + 1, in.size())) return 0;
    // Equal names compare equal over their length byte and name bytes.
    size_t other = size_t{offset} + 1;
    // The earlier item starts before this one, so comparing n + 1 bytes from it stays within the
    // range just checked. Two empty names also count as equal.
    for (int j = 0; j < i; ++j) {
      if (std::memcmp(in.data() + other, in.data() + at, size_t{n} + 1) == 0) return 0;
      other += size_t{in.data()[other]} + 2;
    }
    at += size_t{n} + 2;
  }
  return at - offset;
}

// Has no bounds checks of its own and needs a list that NameListBytes has accepted. The result is
// the item's value byte, 0 to 255, so -1 cannot be mistaken for a level.
int32_t LookupName(const ByteCursor& in, uint32_t offset, const char* name) {
  if (name == nullptr) return -1;
  const size_t length = std::strlen(name);
  const uint8_t count = in.data()[offset];
  size_t at = size_t{offset} + 1;
  for (int i = 0; i < count; ++i) {
    const uint8_t n = in.data()[at];
    if (n == length && std::memcmp(in.data() + at + 1, name, n) == 0) return in.data()[at + 1 + n];
    at += size_t{n} + 2;
  }
  return -1;
}

}  // namespace

RUK_INK_SEGMENTS* ParseInkSegments(RUK_RESOURCE resource, RUK_MEM_POOL* pool) {
  const ByteCursor in(resource.data, resource.size);
  if (!RangeInside(0, 8, in.size()) || std::memcmp(in.data(), kSegmentSignature, 8) != 0) {
    return Fail<RUK_INK_SEGMENTS>(4651);
  }
  uint16_t version;
  if (!in.ReadAt(8, &version) || version != 1) return Fail<RUK_INK_SEGMENTS>(4652);
  int16_t value;
  uint8_t rows, columns, byte20;
  if (!in.ReadAt(16, &value) || !in.ReadAt(18, &rows) || !in.ReadAt(19, &columns) ||
      !in.ReadAt(20, &byte20) || byte20 != 1) {
    return Fail<RUK_INK_SEGMENTS>(4653);
  }
  const size_t rowBytes = 2 * (size_t{columns} + 1);
  if (!RangeInside(32, rowBytes * rows, in.size())) return Fail<RUK_INK_SEGMENTS>(4653);
  // The rows are known to lie inside the resource here. The offset is signed, so segments must
  // start below 32768, and 8 bytes must follow for the four values. Checking all cells now lets
  // GetInkSegmentPoints ignore the results of its reads.
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      int16_t offset = 0;
      in.ReadAt(32 + rowBytes * r + 2 + 2 * c, &offset);
      if (offset <= 0 || !RangeInside(static_cast<uint16_t>(offset), 8, in.size())) {
        return Fail<RUK_INK_SEGMENTS>(4653);
      }
    }
  }
  auto* t = static_cast<RUK_INK_SEGMENTS*>(PoolAlloc(pool, sizeof(RUK_INK_SEGMENTS)));
  if (t == nullptr) return nullptr;
  *t = RUK_INK_SEGMENTS{resource, value, rows, columns};
  return t;
}

uint32_t ReleaseInkSegments(RUK_INK_SEGMENTS* t, RUK_MEM_POOL* pool) {
  return t == nullptr ? 4601 : PoolFree(pool, t);
}

int32_t FindInkSegment(const RUK_INK_SEGMENTS* t, int32_t code, int32_t column) {
  const int32_t offset = SegmentOffset(t, code, column);
  // Zero is returned both for a missing code and for a bad column; the recorded code tells them
  // apart.
  if (offset < 0) {
    SetErrorCode(4654);
    return 0;
  }
  return offset;
}

int32_t InterpolateSegment(const int16_t* s, int32_t x) {
  if (s == nullptr || x < 0 || x > 255) return -1;
  if (s[2] == s[0]) {
    SetErrorCode(4655);
    return -1;
  }
  // Segment {0, 0, 255, 128} at x = 255 gives 255 * 128 = 32640, shifted 8355840, divided by 255
  // is 32768, plus 32768 is 65536. The shift goes through uint32_t because num can be negative. An
  // x outside x0 to x1 extends the line.
  const int32_t num = (x - s[0]) * s[3] + (s[2] - x) * s[1];
  return static_cast<int32_t>(static_cast<uint32_t>(num) << 8) / (s[2] - s[0]) + 32768;
}

int32_t GetInkSegmentPoints(const RUK_INK_SEGMENTS* t, int16_t* out, int32_t code,
                            int32_t column) {
  const int32_t offset = FindInkSegment(t, code, column);
  if (offset <= 0 || out == nullptr) return 1;
  const ByteCursor in(t->resource.data, t->resource.size);
  for (int i = 0; i < 4; ++i) in.ReadAt(static_cast<size_t>(offset) + 2 * i, &out[i]);
  return 0;
}

int32_t GetInkSegmentValue(const RUK_INK_SEGMENTS* t, int32_t code, int32_t column, int32_t x) {
  int16_t segment[4];
  if (GetInkSegmentPoints(t, segment, code, column) != 0) return -1;
  return InterpolateSegment(segment, x);
}

RUK_DOT_VALUES* ParseDotValues(RUK_RESOURCE resource, RUK_MEM_POOL* pool) {
  const ByteCursor in(resource.data, resource.size);
  if (!RangeInside(0, 4, in.size()) || std::memcmp(in.data(), "HL<c", 4) != 0) {
    return Fail<RUK_DOT_VALUES>(4751);
  }
  uint16_t version;
  if (!in.ReadAt(8, &version) || (version != 2 && version != 3)) return Fail<RUK_DOT_VALUES>(4752);
  uint32_t a, b, e;
  // Both lists are walked in full here because LookupName later reads them unchecked.
  if (!in.ReadAt(16, &a) || NameListBytes(in, a) == 0) return Fail<RUK_DOT_VALUES>(4753);
  if (!in.ReadAt(20, &b) || NameListBytes(in, b) == 0) return Fail<RUK_DOT_VALUES>(4754);
  uint8_t count;
  // The range is formed in 64 bits, since e comes from the resource and e + 1 could wrap in 32.
  // The duplicate test comes after the range check, so it gets a table known to fit.
  if (!in.ReadAt(24, &e) || !in.ReadAt(e, &count) ||
      !RangeInside(uint64_t{e} + 1, uint64_t{count} * 8, in.size()) ||
      HasDuplicateTags(in.data() + e, in.size() - e) != 0) {
    return Fail<RUK_DOT_VALUES>(4755);
  }
  // An entry whose values lie outside the resource is damage; refused here,
  // it cannot be found later as if the entry did not exist.
  for (size_t i = 0; i < count; ++i) {
    // This covers the start of a block; its row count, width and length are left to ReadDotValues.
    uint32_t offset = 0;
    if (!in.ReadAt(size_t{e} + 1 + 8 * i + 4, &offset) || offset >= in.size()) return Fail<RUK_DOT_VALUES>(4755);
  }
  auto* t = static_cast<RUK_DOT_VALUES*>(PoolAlloc(pool, sizeof(RUK_DOT_VALUES)));
  if (t == nullptr) return nullptr;
  *t = RUK_DOT_VALUES{resource, a, b, e, version == 2 ? 1 : 2};
  return t;
}

uint32_t ReleaseDotValues(RUK_DOT_VALUES* t, RUK_MEM_POOL* pool) {
  return t == nullptr ? 4701 : PoolFree(pool, t);
}

const uint8_t* FindTableEntry47(const RUK_DOT_VALUES* t, int32_t key1, int32_t key2,
                               int32_t levelA, int32_t levelB) {
  if (t == nullptr) return nullptr;
  const uint8_t* entries = t->resource.data + t->entries;
  for (int i = 0; i < entries[0]; ++i) {
    const uint8_t* e = entries + 1 + 8 * i;
    if (e[0] != key1 || e[1] != key2) continue;
    // A stored 255 matches any level and the first fit wins, so a specific entry must stand before
    // a general one to be found. Levels {3, 255} fit levelA 3 with whatever levelB.
    if ((e[2] != levelA && e[2] != 255) || (e[3] != levelB && e[3] != 255)) continue;
    return e;
  }
  return nullptr;
}

RUK_RESOURCE FindDotEntry(const RUK_DOT_VALUES* t, int32_t key1, int32_t key2, const char* nameA,
                          const char* nameB) {
  if (t == nullptr) return {nullptr, 0};
  const ByteCursor in(t->resource.data, t->resource.size);
  // A name that is null or not in its list looks up as -1, which equals no stored byte, so just
  // the entries with 255 in that place can still fit.
  const uint8_t* e = FindTableEntry47(t, key1, key2, LookupName(in, t->listA, nameA),
                                      LookupName(in, t->listB, nameB));
  if (e == nullptr) return {nullptr, 0};
  const uint32_t offset = GetU32LE(e + 4);
  if (offset >= in.size()) return {nullptr, 0};
  // Entries hold no block length, so the block is given all bytes up to the end of the resource.
  return {in.data() + offset, in.size() - offset};
}

int32_t ReadDotValues(RUK_DOT_VALUE_LIST* out, RUK_RESOURCE block, int32_t code, int32_t level,
                      int32_t elementSize, const RUK_INK_SET* inkSet) {
  const ByteCursor in(block.data, block.size);
  uint8_t rows, width;
  if (out == nullptr || (elementSize != 1 && elementSize != 2) || !in.ReadAt(0, &rows) ||
      !in.ReadAt(1, &width)) {
    return 1;
  }
  if (width < 1 || width > 4) {
    SetErrorCode(4756);
    return 1;
  }
  const int32_t ink = InkSetFindCode(inkSet, code);
  if (ink < 0 || level < 0 || level >= InkSetGetValue(inkSet, ink)) return 1;
  // Inks of lower rank come first in the block, each taking as many rows as its value in the ink
  // set. With values 3 and 2 for ranks 0 and 1, level 1 of the rank 1 ink is row 3 + 1 = 4.
  int32_t row = level;
  const int32_t rank = InkSetGetRank(inkSet, ink);
  for (int32_t i = 0; i < InkSetGetCount(inkSet); ++i) {
    if (InkSetGetRank(inkSet, i) < rank) row += InkSetGetValue(inkSet, i);
  }
  // With width 3 and 2-byte elements a row has 6 bytes, so row 4 starts at 2 + 24 = 26.
  const size_t rowBytes = size_t{width} * static_cast<size_t>(elementSize);
  if (row >= rows || !RangeInside(2 + rowBytes * static_cast<size_t>(row), rowBytes, in.size())) {
    SetErrorCode(4757);
    return 1;
  }
  // Appends from out->count on, so the caller must set count beforehand; values beyond four are
  // dropped. Empty cells are skipped, so positions in out need not match columns.
  for (int i = 0; i < width && out->count < 4; ++i) {
    const size_t at = 2 + rowBytes * static_cast<size_t>(row) + static_cast<size_t>(elementSize) * i;
    uint8_t b = 0;
    uint16_t w = 0;
    const int32_t v = elementSize == 1 ? (in.ReadAt(at, &b), b) : (in.ReadAt(at, &w), w);
    if (v == (elementSize == 1 ? 255 : 65535)) continue;
    out->values[out->count++] = v;
  }
  return 0;
}

}  // namespace vorn::ht
