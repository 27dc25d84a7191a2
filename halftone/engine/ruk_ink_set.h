// Ink sets: what an ink-set id (the halftone record's output_type) and a
// bits-per-dot code mean to every later stage of the engine. Which inks the
// set has and in which order (the ink list), how many dot levels each has,
// in which order the per-ink resource tables list them (ranks), which codes
// leave the engine in output order, the output variants, and which ink each
// band plane holds. The sets come from built-in tables.
//
// Ink codes are small integers shared by all engine tables: 0 the black ink
// (12 stands in the black position of some sets), 1, 2 and 3 open every set,
// 10 the ink the option's clear_flag singles out, 16 the derived white ink;
// bit 8 of a code marks the second output variant of an ink.
#ifndef VORN_HALFTONE_ENGINE_RUK_INK_SET_H
#define VORN_HALFTONE_ENGINE_RUK_INK_SET_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

struct ENGINE_CALLBACKS;

// Most inks of a first-generation ink set.
inline constexpr int kRukInkMax = 16;

inline constexpr int32_t kInkSetKindTable = 1;   // from the ink tables
inline constexpr int32_t kInkSetKindDirect = 2;  // ink planes given directly

// The bits code of a split set: 2 bits per dot with flag 0x20.
inline constexpr int32_t kBitsSplit = 34;

// A built-in list of ink codes.
struct RUK_INK_LIST {
  int32_t count;
  int32_t codes[kRukInkMax];
};

// Pool memory. Entries beyond the counts: levelMask 0, the others -1.
struct RUK_INK_SET {
  const RUK_INK_LIST* inkList;    // the inks, in ink-list order
  int32_t levelMask[kRukInkMax];  // highest dot level per ink-list index
  int32_t inkRank[kRukInkMax];    // position in the per-ink resource tables
  int32_t outputCount;
  int32_t outputCodes[kRukInkMax];  // ink code per output position
  int32_t variantCount;
  int32_t variantCodes[kRukInkMax];  // low byte an ink code, bit 8 the second variant
  const RUK_INK_LIST* planeList;     // the ink of each band plane
  int32_t kind;                      // kInkSetKindTable or kInkSetKindDirect
};

// The set of (id, bits) with every output code 0 replaced by blackCode, in
// pool memory. NULL for a NULL pool, an id without tables, a bits code the
// id's tables do not serve, or a direct id with a non-zero blackCode or bits
// 34 (the refusal is not recorded; callers record 9012).
RUK_INK_SET* BuildInkSet(int32_t id, int32_t bits, int32_t blackCode, RUK_MEM_POOL* pool);
// PoolFree of the set; 3301 for a NULL set.
uint32_t InkSetFree(RUK_INK_SET* set, RUK_MEM_POOL* pool);

// Accessors; each accepts NULL and an index out of range and answers the
// value named.
int32_t InkSetGetCount(const RUK_INK_SET* set);            // 0
// The ink count where it lies in 1..kRukInkMax, else 0.
inline int32_t InkSetBoundedCount(const RUK_INK_SET* set) {
  const int32_t n = InkSetGetCount(set);
  return n >= 1 && n <= kRukInkMax ? n : 0;
}
int32_t InkSetGetCode(const RUK_INK_SET* set, int32_t i);  // -1
// Ink-list index of the code's low byte (a variant code finds its base ink).
int32_t InkSetFindCode(const RUK_INK_SET* set, int32_t code);   // -1
int32_t InkSetGetValue(const RUK_INK_SET* set, int32_t i);      // levelMask[i]; 0
int32_t InkSetGetRank(const RUK_INK_SET* set, int32_t i);       // inkRank[i]; -1
int32_t InkSetFindRank(const RUK_INK_SET* set, int32_t rank);   // ink index of a rank; -1
int32_t InkSetGetPlaneCount(const RUK_INK_SET* set);            // 0
int32_t InkSetGetPlaneCode(const RUK_INK_SET* set, int32_t p);  // -1
// Plane-list index of the code's low byte.
int32_t InkSetFindPlaneCode(const RUK_INK_SET* set, int32_t code);  // -1
int32_t InkSetGetOutputCount(const RUK_INK_SET* set);               // 0
int32_t InkSetGetOutputCode(const RUK_INK_SET* set, int32_t k);     // -1
int32_t InkSetGetVariantCount(const RUK_INK_SET* set);              // 0
int32_t InkSetGetVariantCode(const RUK_INK_SET* set, int32_t v);    // -1
// Bit 8 of the code (0 or 1) when the code is in the variant list.
int32_t InkSetGetVariantBit(const RUK_INK_SET* set, int32_t code);  // -1
// Ink-list index of the low byte of variant v.
int32_t InkSetGetVariantBase(const RUK_INK_SET* set, int32_t v);  // -1
// Index of the code in the variant list.
int32_t InkSetFindVariant(const RUK_INK_SET* set, int32_t code);  // -1
int32_t InkSetGetKind(const RUK_INK_SET* set);                    // 0

// The set's output codes written as bytes in output order: their number; 0
// for a NULL set or as soon as a code reads as 255.
int32_t InkSetWriteOutputCodes(const RUK_INK_SET* set, uint8_t* codes);
// Without an instance: the output codes of ink set id (bits 1, else bits 34)
// written as by InkSetWriteOutputCodes, from a pool made of the callbacks'
// allocate, free and fill entries and destroyed before returning. 0 for a
// NULL buffer or callbacks, no pool or no ink set.
int32_t GetOutputColorOrderRough(int32_t id, uint8_t* codes, const ENGINE_CALLBACKS* callbacks);

}  // namespace vorn::ht

#endif
