// Small routines that both engine generations share: pool blocks of a given
// size and pool copies of host blocks, the packing of ink bytes into
// colour-table node words, merging two pixels through the amount domain,
// the tone curve of a separation LUT, curve and list checks, the readers of
// resource blocks and the unaligned byte readers and writers.
//
// Every reader of resource or host bytes takes the byte count of the block
// it reads and refuses what would lie outside it.
#ifndef VORN_HALFTONE_ENGINE_RUK_HELPERS_H
#define VORN_HALFTONE_ENGINE_RUK_HELPERS_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

// A pool block with its byte count.
struct RUK_BYTE_BLOCK {
  uint8_t* data;
  size_t size;
};

// A counted byte table: count bytes at bytes.
struct RUK_COUNTED_BYTES {
  int32_t count;
  const uint8_t* bytes;
};

// The copy, fill, compare and string entries (5 to 12) of a callback table
// are all set.
bool HasServiceEntries(const ENGINE_CALLBACKS& callbacks);

// ---- Pool blocks and copies ----

// {block of n bytes, n}, or {NULL, 0} when the pool is exhausted.
RUK_BYTE_BLOCK KeyTableAlloc(RUK_MEM_POOL* pool, size_t n);
// A pool copy of the bytes bytes of block, made with the callbacks' copy
// entry: 0 with *out = the copy (*out = NULL for a NULL block); 1 with *out =
// NULL when out, the callbacks or their copy entry is NULL, the copy entry
// cannot take bytes, or the pool is exhausted.
int32_t DuplicateBlock(uint8_t** out, const uint8_t* block, size_t bytes,
                       const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool);
// A pool copy of a block whose first 4 bytes hold its own total size,
// little-endian; blockBytes is what the block may hold. *out = NULL and 0
// for a NULL block; 1 when the size field does not fit in blockBytes or is
// below 4, or as DuplicateBlock.
int32_t CopySizedBlock(uint8_t** out, const uint8_t* block, size_t blockBytes,
                       const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool);
// Byte count of a length-prefixed block: first byte ' ' and a 1-byte length
// n (n + 2 bytes), or first byte '0' and a 2-byte little-endian length n (n +
// 3 bytes); 0 for NULL or any other first byte.
size_t LengthPrefixedBytes(const uint8_t* block);
// Byte count of a user_spec_color block: (b3 x 256 + b2) x b0 + 4; 0 for
// NULL.
size_t UserSpecColorBytes(const uint8_t* block);
// A pool copy of a length-prefixed block. *out = NULL and 0 for a NULL
// block; 1 for another first byte, or as DuplicateBlock.
int32_t CopyLengthPrefixedBlock(uint8_t** out, const uint8_t* block,
                                const ENGINE_CALLBACKS* callbacks, RUK_MEM_POOL* pool);

// ---- Ink values and tone curves ----

// Clears (n + 3) / 4 words, then ORs the low 8 bits of value k into word
// k / 4 shifted by 0, 16, 8 or 24 for k mod 4 = 0..3 (the packing of ink
// bytes in colour-table nodes); returns the word count (0 for n < 1 or NULL).
int32_t PackBytesToWords(uint32_t* words, const uint32_t* values, int32_t n);
// The same for 16-bit values: (n + 1) / 2 words, value k (low 16 bits) in
// word k / 2 shifted by 0 or 16 (0 for n < 1 or NULL).
int32_t PackHalvesToWords(uint32_t* words, const uint32_t* values, int32_t n);
// (n + 1) / 2: the words of n halfwords.
inline int32_t HalfRoundUp(int32_t n) { return static_cast<int32_t>((int64_t{n} + 1) / 2); }
// Merges the ink values {a, b} of two neighbouring pixels through the amount
// domain: s = ((curves[1][b] + curves[0][a]) << 7 | 64) >> 8, then
// LookupCurve(table, s). curves are two curve-A tables of 256 amounts (at
// most 0xFF00 each), table a curve-B table of 257 entries. -1 for any NULL
// argument.
int32_t CombineSamplePair(const uint8_t* values, const uint32_t* const* curves,
                          const uint32_t* table);
// The full scale of curve positions: 255 on the x32 scale.
inline constexpr int32_t kToneScaleMax = 8160;
// Curve A at x (0..8160): x x 65280 / ((a - b) x (8160 - x) / 100 x (8160 -
// x) / 8160 + b x 8160 / 100), in signed 64-bit arithmetic with each
// division truncating toward zero. Outside the curve's domain the value
// saturates: 0 for x <= 0; 0xFFFFFFFF for x above 8160, a denominator of 0
// or below, or a quotient beyond 32 bits.
uint32_t ToneTableValue(int32_t a, int32_t b, int32_t x);
// The highest amount of a curve-A entry: two such amounts merge to s =
// 0xFF00, whose curve-B lookup reads entries 255 and 256, the last of 257.
inline constexpr uint32_t kToneTableMax = 0xFF00;
// table[v] = min(ToneTableValue(a, b, 32 v), 0xFF00) for v = 0..255; 0, or 1
// for a NULL table.
int32_t BuildToneTable(uint32_t* table, int32_t a, int32_t b);
// y0 + (y1 - y0) x (x - x0) / (x1 - x0); y0 when x1 = x0.
double LerpPoint(double x0, double y0, double x1, double y1, double x);
// 0 when curve[0] is 0, curve[n - 1] is 255 and no byte is below the one
// before; otherwise 1 (also for NULL or n < 1).
int32_t IsMonotonic8(const uint8_t* curve, int32_t n);
// The same for n little-endian u16 values from 0 to 0xFF00.
int32_t IsMonotonic16(const uint8_t* curve, int32_t n);
// -1 for NULL (or NULL bytes with a count), 1 when the count is below 1 or
// every byte is 0, else 0.
int32_t AllZeroBytes(const RUK_COUNTED_BYTES* table);

// ---- Lists and resource blocks ----

using RukTextCompareFn = int32_t (*)(const char* a, const char* b);
// base + the position of the first entry of the NULL-terminated list for
// which compare(token, entry) is 0; -1 for a NULL token, list or compare, an
// empty list or no match.
int32_t FindKeyIndex(const char* token, int32_t base, RukTextCompareFn compare,
                     const char* const* list);
// Bytes of one curve of a curve resource: 256 signed 16-bit entries.
inline constexpr size_t kInkCurveBytes = 512;
// The curve of an ink code in a curve resource of resourceBytes bytes: its
// directory at byte 32 holds count entries {u32 offset, u32 ink code}; the
// first entry with the code gives resource + offset. NULL when no entry has
// it, count is below 1, or the directory or that curve lies outside.
const uint8_t* FindInkCurve(const uint8_t* resource, size_t resourceBytes, int32_t count,
                            int32_t code);
// 1 when a list {count byte, entries of 8 bytes} of listBytes bytes holds two
// entries whose first four bytes are equal, or cannot be read (NULL, or its
// entries do not fit); else 0.
int32_t HasDuplicateTags(const uint8_t* list, size_t listBytes);
// Item i of a block {type, item count (byte 1), item size (byte 2), items from
// byte 3} of blockBytes bytes; NULL for a NULL block, i outside 0..count - 1
// or an item that does not fit.
const uint8_t* GetTableEntry(const uint8_t* block, size_t blockBytes, int32_t i);
// The unaligned little-endian u32 at the start of item i; 0 when the item
// does not exist or its 4 bytes do not fit.
uint32_t GetTableEntryWord(const uint8_t* block, size_t blockBytes, int32_t i);
// A pool array of entries values: value k is the u16 little-endian at block +
// 5 + entries x entrySize x row + entrySize x k, widened. NULL when row is
// not in 0..rows - 1, entries or entrySize is below 1, a value lies outside
// blockBytes, or the pool is exhausted.
uint32_t* ReadWordColumn(int32_t row, const uint8_t* block, size_t blockBytes, int32_t rows,
                         int32_t entries, int32_t entrySize, RUK_MEM_POOL* pool);

// ---- Bytes and words ----

// The unaligned little-endian u32 at p.
uint32_t GetU32LE(const uint8_t* p);
// The unaligned little-endian u16 at p.
uint16_t ReadU16LE(const uint8_t* p);
// Stores the low 16 bits of v little-endian at p (nothing for NULL).
void PutU16Raw(uint8_t* p, uint32_t v);
// Writes n zero bytes at *cursor and advances it; with a NULL cursor or
// cursor pointer it only counts. Returns n.
size_t PutZeros(uint8_t** cursor, size_t n);
// Record writers: each writes its value little-endian at *cursor and moves
// the cursor on, or with a NULL cursor or cursor pointer only counts, so a
// builder's first pass yields the record's size. Each returns the bytes
// it stands for.
size_t PutU32LE(uint8_t** cursor, uint32_t v);  // 4
size_t PutU16LE(uint8_t** cursor, uint32_t v);  // 2: the low 16 bits
size_t PutU8(uint8_t** cursor, uint32_t v);     // 1: the low 8 bits
// a and b as two little-endian words at p, which is not moved; nothing for
// NULL. 8.
size_t PutU32PairAt(uint8_t* p, uint32_t a, uint32_t b);
// The bytes from n to the next multiple of 4.
size_t PadTo4(size_t n);
// pair: two words. NULL value or a value of 0 clears both and gives 0; a
// non-zero value changes nothing and gives 1; a NULL pair gives 1.
int32_t ResetPair(int32_t* pair, const int32_t* value);

}  // namespace vorn::ht

#endif
