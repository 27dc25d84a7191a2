// Ink sets of the second generation. The sets come from the same built-in
// tables and build rules as the first generation's, so this engine builds
// and reads the same record; its names stand here over the shared
// accessors: the order list is the first generation's rank list and the
// channels are its output variants. The tables hold at most 16 inks.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_INK_SET_H
#define VORN_HALFTONE_RUK_DVN_DVN_INK_SET_H

#include <cstdint>

#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_pool.h"

namespace vorn::ht::dvn {

using RUK_DVN_INK_SET = RUK_INK_SET;

inline constexpr uint32_t kDvnInkSetNoSet = 320001;

// The set of (id, bits) with every output code 0 replaced by code0, in pool
// memory; NULL for a NULL pool or an (id, bits) the tables do not serve.
inline RUK_DVN_INK_SET* InkSetCreate(int32_t id, int32_t bits, int32_t code0,
                                     RUK_MEM_POOL* pool) {
  return BuildInkSet(id, bits, code0, pool);
}
// PoolFree of the set with this engine's pool codes; 320001 for NULL. Named
// with its namespace where called: the first generation has one of this name.
uint32_t InkSetFree(RUK_DVN_INK_SET* set, RUK_MEM_POOL* pool);

// Order entry i (0 <= i < the ink count), else -1.
inline int32_t InkSetGetOrder(const RUK_DVN_INK_SET* set, int32_t i) {
  return InkSetGetRank(set, i);
}
// First ink index whose order entry is value; -1 when absent.
inline int32_t InkSetFindOrder(const RUK_DVN_INK_SET* set, int32_t value) {
  return InkSetFindRank(set, value);
}
inline int32_t InkSetGetChannelCount(const RUK_DVN_INK_SET* set) {
  return InkSetGetVariantCount(set);
}
// Channel entry i: bits 0-7 an ink code, bit 8 the ink's second channel.
inline int32_t InkSetGetChannel(const RUK_DVN_INK_SET* set, int32_t i) {
  return InkSetGetVariantCode(set, i);
}
// Bit 8 of value (0 or 1) when it is a channel entry, else -1.
inline int32_t InkSetGetChannelFlag(const RUK_DVN_INK_SET* set, int32_t value) {
  return InkSetGetVariantBit(set, value);
}
// Ink-list index of the ink code of channel entry i, -1 when absent.
inline int32_t InkSetChannelInkIndex(const RUK_DVN_INK_SET* set, int32_t i) {
  return InkSetGetVariantBase(set, i);
}
// Index of value among the channel entries, -1 when absent.
inline int32_t InkSetFindChannel(const RUK_DVN_INK_SET* set, int32_t value) {
  return InkSetFindVariant(set, value);
}

}  // namespace vorn::ht::dvn

#endif
