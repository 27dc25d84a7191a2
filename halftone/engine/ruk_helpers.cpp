/*
 * Copies host blocks into a memory pool, packs ink values into words, evaluates tone curves and
 * reads or writes little-endian bytes. CopySizedBlock and CopyLengthPrefixedBlock only work out a
 * byte count; DuplicateBlock then does the allocation and the copy for both. BuildToneTable caps
 * what ToneTableValue yields, so that sums formed by CombineSamplePair stay within the second
 * table. Nothing is kept between calls: results go to the caller's memory or to the pool passed
 * in.
 */
#include "halftone/engine/ruk_helpers.h"

#include <cstring>
#include <limits>

#include "common/codec/byte_cursor.h"
#include "halftone/engine/curves.h"

namespace vorn::ht {

using codec::ByteCursor;
using codec::ByteOrder;
using codec::RangeInside;

namespace {

// A refused copy: *out = NULL, 1.
int32_t RefuseCopy(uint8_t** out) {
  if (out != nullptr) *out = nullptr;
  return 1;
}

// Offset base + stride x index in 64 bits; false when it overflows.
bool OffsetOf(uint64_t base, uint64_t stride, uint64_t index, uint64_t* out) {
  uint64_t step = 0;
  return codec::CheckedMul(stride, index, &step) && codec::CheckedAdd(base, step, out);
}

}  // namespace

bool HasServiceEntries(const ENGINE_CALLBACKS& c) {
  return c.EngineMemcpy != nullptr && c.EngineMemset != nullptr && c.EngineMemcmp != nullptr &&
         c.EngineStrcpy != nullptr && c.EngineStrcmp != nullptr && c.EngineStrncmp != nullptr &&
         c.EngineStrlen != nullptr && c.EngineAtoi != nullptr;
}

// ---- Pool blocks and copies ----

RUK_BYTE_BLOCK KeyTableAlloc(RUK_MEM_POOL* pool, size_t n) {
  auto* data = static_cast<uint8_t*>(PoolAlloc(pool, n));
  if (data == nullptr) return {nullptr, 0};
  return {data, n};
}

int32_t DuplicateBlock(uint8_t** out, const uint8_t* block, size_t bytes,
                       const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool) {
  if (out == nullptr) return 1;
  *out = nullptr;
  // This test comes before the callback check, so an absent block succeeds even when there are no
  // callbacks.
  if (block == nullptr) return 0;
  if (callbacks == nullptr || callbacks->EngineMemcpy == nullptr) return 1;
  // The copy entry counts in signed 32 bits.
  if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 1;
  auto* copy = static_cast<uint8_t*>(PoolAlloc(pool, bytes));
  if (copy == nullptr) return 1;
  callbacks->EngineMemcpy(copy, block, static_cast<int32_t>(bytes));
  *out = copy;
  return 0;
}

int32_t CopySizedBlock(uint8_t** out, const uint8_t* block, size_t blockBytes,
                       const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool) {
  // The NULL block is passed on so that the check and clearing of out stay in DuplicateBlock.
  if (block == nullptr) return DuplicateBlock(out, nullptr, 0, callbacks, pool);
  // The size field itself must fit before GetU32LE may read it.
  if (blockBytes < 4) return RefuseCopy(out);
  const uint32_t size = GetU32LE(block);
  if (size < 4 || size > blockBytes) return RefuseCopy(out);
  // The block's own size is copied, not blockBytes: a size field of 20 in a 64-byte area copies 20
  // bytes.
  return DuplicateBlock(out, block, size, callbacks, pool);
}

size_t LengthPrefixedBytes(const uint8_t* block) {
  if (block == nullptr) return 0;
  // The extra bytes are the prefix itself: ' ' then 5 gives 7 bytes, and '0' then 0x2C 0x01 (300)
  // gives 303.
  if (block[0] == ' ') return static_cast<size_t>(block[1]) + 2;
  if (block[0] == '0') return static_cast<size_t>(ReadU16LE(block + 1)) + 3;
  return 0;
}

size_t UserSpecColorBytes(const uint8_t* block) {
  if (block == nullptr) return 0;
  // With b0 = 3, b2 = 16 and b3 = 1 this is 272 x 3 + 4 = 820 bytes.
  return (static_cast<size_t>(block[3]) * 256 + block[2]) * block[0] + 4;
}

int32_t CopyLengthPrefixedBlock(uint8_t** out, const uint8_t* block,
                                const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool) {
  const size_t bytes = LengthPrefixedBytes(block);
  // LengthPrefixedBytes gives 0 for NULL as well, so the block is tested too: an absent block is
  // no error, an unknown first byte is.
  if (block != nullptr && bytes == 0) return RefuseCopy(out);
  return DuplicateBlock(out, block, bytes, callbacks, pool);
}

// ---- Ink values and tone curves ----

int32_t PackBytesToWords(uint32_t* words, const uint32_t* values, int32_t n) {
  // The middle two bytes are swapped against plain little-endian order: values 1, 2, 3, 4 pack to
  // 0x04020301.
  static constexpr int kShift[4] = {0, 16, 8, 24};
  if (words == nullptr || values == nullptr || n < 1) return 0;
  const int32_t count = static_cast<int32_t>((static_cast<int64_t>(n) + 3) / 4);
  // The next loop ORs into the words, so they must start at 0; this also leaves the unused bytes
  // of the last word 0.
  for (int32_t w = 0; w < count; ++w) words[w] = 0;
  for (int32_t k = 0; k < n; ++k) words[k / 4] |= (values[k] & 0xFFu) << kShift[k % 4];
  return count;
}

int32_t PackHalvesToWords(uint32_t* words, const uint32_t* values, int32_t n) {
  if (words == nullptr || values == nullptr || n < 1) return 0;
  const int32_t count = HalfRoundUp(n);
  for (int32_t w = 0; w < count; ++w) words[w] = 0;
  for (int32_t k = 0; k < n; ++k) words[k / 2] |= (values[k] & 0xFFFFu) << (16 * (k % 2));
  return count;
}

int32_t CombineSamplePair(const uint8_t* values, const uint32_t* const* curves,
                          const uint32_t* table) {
  if (values == nullptr || curves == nullptr || curves[0] == nullptr || curves[1] == nullptr ||
      table == nullptr) {
    return -1;
  }
  // This is the mean of the two amounts, rounded down: 3 and 4 give (7 << 7 | 64) >> 8 = 960 >> 8
  // = 3.
  const uint32_t s = (((curves[1][values[1]] + curves[0][values[0]]) << 7) | 64) >> 8;
  return static_cast<int32_t>(LookupCurve(table, s));
}

uint32_t ToneTableValue(int32_t a, int32_t b, int32_t x) {
  constexpr uint32_t kSaturated = std::numeric_limits<uint32_t>::max();
  if (x <= 0) return 0;
  if (x > kToneScaleMax) return kSaturated;
  const int64_t rest = 8160 - static_cast<int64_t>(x);
  const int64_t denominator = (static_cast<int64_t>(a) - b) * rest / 100 * rest / 8160 +
                              static_cast<int64_t>(b) * 8160 / 100;
  const int64_t numerator = static_cast<int64_t>(x) * 65280;
  // Must precede the division: 0 would trap, and a negative quotient would turn into a large
  // unsigned value.
  if (denominator <= 0) return kSaturated;
  const int64_t q = numerator / denominator;
  if (q > kSaturated) return kSaturated;
  return static_cast<uint32_t>(q);
}

int32_t BuildToneTable(uint32_t* table, int32_t a, int32_t b) {
  if (table == nullptr) return 1;
  for (int32_t v = 0; v < 256; ++v) {
    // v = 255 gives exactly 8160, so the index never passes the curve's full scale.
    const uint32_t value = ToneTableValue(a, b, 32 * v);
    // The cap also brings the saturated value 0xFFFFFFFF down to 0xFF00.
    table[v] = value < kToneTableMax ? value : kToneTableMax;
  }
  return 0;
}

double LerpPoint(double x0, double y0, double x1, double y1, double x) {
  // Two points at the same x would divide by zero. x is not clamped, so a position outside the two
  // points extrapolates.
  if (x1 == x0) return y0;
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

namespace {

// 0 when the n values read by value(i) start at 0, end at last and never
// decrease; else 1.
template <class Value>
int32_t IsMonotonicCurve(int32_t n, int32_t last, Value value) {
  // n is tested first because value(n - 1) would otherwise read before the array. A single value
  // fails too, as it cannot be both 0 and a non-zero last.
  if (n < 1 || value(0) != 0 || value(n - 1) != last) return 1;
  for (int32_t i = 1; i < n; ++i) {
    // Equal neighbours pass, so flat stretches are allowed.
    if (value(i) < value(i - 1)) return 1;
  }
  return 0;
}

}  // namespace

int32_t IsMonotonic8(const uint8_t* curve, int32_t n) {
  if (curve == nullptr) return 1;
  return IsMonotonicCurve(n, 255, [curve](int32_t i) { return int32_t{curve[i]}; });
}

int32_t IsMonotonic16(const uint8_t* curve, int32_t n) {
  if (curve == nullptr) return 1;
  return IsMonotonicCurve(n, 0xFF00, [curve](int32_t i) {
    // n counts values, so 2n bytes are read; bytes 0x34 0x12 give 0x1234.
    return int32_t{curve[2 * i]} | int32_t{curve[2 * i + 1]} << 8;
  });
}

int32_t AllZeroBytes(const RUK_COUNTED_BYTES* table) {
  if (table == nullptr) return -1;
  // Tested before the bytes pointer, so an empty table with NULL bytes counts as all zero rather
  // than as an error.
  if (table->count < 1) return 1;
  if (table->bytes == nullptr) return -1;
  for (int32_t i = 0; i < table->count; ++i) {
    if (table->bytes[i] != 0) return 0;
  }
  return 1;
}

// ---- Lists and resource blocks ----

int32_t FindKeyIndex(const char* token, int32_t base, RukTextCompareFn compare,
                     const char* const* list) {
  if (token == nullptr || compare == nullptr || list == nullptr) return -1;
  for (int32_t i = 0; list[i] != nullptr; ++i) {
    // With base 100, a match on the third entry gives 102.
    if (compare(token, list[i]) == 0) return base + i;
  }
  return -1;
}

const uint8_t* FindInkCurve(const uint8_t* resource, size_t resourceBytes, int32_t count,
                            int32_t code) {
  constexpr uint64_t kDirectory = 32, kEntryBytes = 8;
  if (resource == nullptr || count < 1) return nullptr;
  uint64_t end = 0;
  // Checking the whole directory once, 32 + 8 x count bytes, lets the loop read entries without
  // further tests; 4 entries need 64 bytes.
  if (!OffsetOf(kDirectory, kEntryBytes, static_cast<uint64_t>(count), &end) ||
      end > resourceBytes) {
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = resource + kDirectory + kEntryBytes * static_cast<uint64_t>(i);
    if (GetU32LE(entry + 4) != static_cast<uint32_t>(code)) continue;
    const uint32_t offset = GetU32LE(entry);
    // The first entry with the code decides: if its curve does not fit, later entries with the
    // same code are not tried.
    if (!RangeInside(offset, kInkCurveBytes, resourceBytes)) return nullptr;
    return resource + offset;
  }
  return nullptr;
}

int32_t HasDuplicateTags(const uint8_t* list, size_t listBytes) {
  constexpr size_t kEntryBytes = 8;
  if (list == nullptr || listBytes < 1) return 1;
  const size_t count = list[0];
  // Three entries need 1 + 3 x 8 = 25 bytes. A list that is too short gives the same 1 as a
  // duplicate.
  if (!RangeInside(1, count * kEntryBytes, listBytes)) return 1;
  for (size_t i = 0; i < count; ++i) {
    // Starting at i + 1 compares each pair once and no entry with itself.
    for (size_t j = i + 1; j < count; ++j) {
      if (std::memcmp(list + 1 + i * kEntryBytes, list + 1 + j * kEntryBytes, 4) == 0) return 1;
    }
  }
  return 0;
}

const uint8_t* GetTableEntry(const uint8_t* block, size_t blockBytes, int32_t i) {
  constexpr uint64_t kItems = 3;
  // The header length is checked before block[1] is read, since the conditions run left to right.
  if (block == nullptr || blockBytes < kItems || i < 0 || i >= block[1]) return nullptr;
  const uint64_t itemSize = block[2];
  const uint64_t offset = kItems + itemSize * static_cast<uint64_t>(i);
  if (!RangeInside(offset, itemSize, blockBytes)) return nullptr;
  return block + offset;
}

uint32_t GetTableEntryWord(const uint8_t* block, size_t blockBytes, int32_t i) {
  const uint8_t* item = GetTableEntry(block, blockBytes, i);
  // An item can be shorter than 4 bytes, so its existence does not prove that a word fits; item -
  // block recovers its offset for the check.
  if (item == nullptr || !RangeInside(static_cast<uint64_t>(item - block), 4, blockBytes)) return 0;
  return GetU32LE(item);
}

uint32_t* ReadWordColumn(int32_t row, const uint8_t* block, size_t blockBytes, int32_t rows,
                         int32_t entries, int32_t entrySize, RUK_MEM_POOL* pool) {
  constexpr uint64_t kRows = 5;
  if (block == nullptr || row < 0 || row >= rows || entries < 1 || entrySize < 1) return nullptr;
  // The row starts at 5 + entries x entrySize x row; its last value ends 2
  // bytes after the start of entry entries - 1.
  const uint64_t rowBytes = static_cast<uint64_t>(entries) * static_cast<uint64_t>(entrySize);
  // With 4 entries of 3 bytes, row 2 starts at 5 + 12 x 2 = 29 and its last value at 38, so 40
  // bytes are needed. Offsets rise with k, so checking the last value covers the earlier ones.
  uint64_t start = 0, last = 0;
  if (!OffsetOf(kRows, rowBytes, static_cast<uint64_t>(row), &start) ||
      !OffsetOf(start, static_cast<uint64_t>(entrySize), static_cast<uint64_t>(entries - 1),
                &last) ||
      !RangeInside(last, 2, blockBytes)) {
    return nullptr;
  }
  auto* values =
      static_cast<uint32_t*>(PoolAlloc(pool, sizeof(uint32_t) * static_cast<size_t>(entries)));
  if (values == nullptr) return nullptr;
  for (int32_t k = 0; k < entries; ++k) {
    values[k] =
        ReadU16LE(block + start + static_cast<uint64_t>(entrySize) * static_cast<uint64_t>(k));
  }
  return values;
}

// ---- Bytes and words ----

uint16_t ReadU16LE(const uint8_t* p) { return ByteCursor::Decode<uint16_t>(p, ByteOrder::kLittle); }

uint32_t GetU32LE(const uint8_t* p) {
  // Two 16-bit halves, low half first.
  return static_cast<uint32_t>(ReadU16LE(p)) | static_cast<uint32_t>(ReadU16LE(p + 2)) << 16;
}

void PutU16Raw(uint8_t* p, uint32_t v) {
  if (p != nullptr) ByteCursor::Encode(static_cast<uint16_t>(v), p, ByteOrder::kLittle);
}

size_t PutZeros(uint8_t** cursor, size_t n) {
  if (cursor != nullptr && *cursor != nullptr) {
    std::memset(*cursor, 0, n);
    *cursor += n;
  }
  return n;
}

namespace {

// Writes v as N little-endian bytes at the cursor and moves it on; with a
// NULL cursor or cursor pointer only counts.
template <class T>
size_t PutLE(uint8_t** cursor, T v) {
  if (cursor != nullptr && *cursor != nullptr) {
    ByteCursor::Encode(v, *cursor, ByteOrder::kLittle);
    *cursor += sizeof(T);
  }
  return sizeof(T);
}

}  // namespace

size_t PutU32LE(uint8_t** cursor, uint32_t v) { return PutLE(cursor, v); }

// The cast selects the template's type and with it the width; without it 4 bytes would be written
// and counted.
size_t PutU16LE(uint8_t** cursor, uint32_t v) { return PutLE(cursor, static_cast<uint16_t>(v)); }

size_t PutU8(uint8_t** cursor, uint32_t v) { return PutLE(cursor, static_cast<uint8_t>(v)); }

size_t PutU32PairAt(uint8_t* p, uint32_t a, uint32_t b) {
  // p is this function's own copy, so the first call moves it to where b belongs while the
  // caller's pointer stays put.
  PutLE(&p, a);
  PutLE(&p, b);
  return 8;
}

// Unsigned wrap-around makes this work: n = 5 gives 3, n = 8 gives 0.
size_t PadTo4(size_t n) { return (0 - n) & 3u; }

int32_t ResetPair(int32_t* pair, const int32_t* value) {
  if (pair == nullptr) return 1;
  if (value != nullptr && *value != 0) return 1;
  pair[0] = 0;
  pair[1] = 0;
  return 0;
}

}  // namespace vorn::ht
