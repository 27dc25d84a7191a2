// The colour-correction chunk "ctcn" of a tagged colour table, read the
// same way by both engine generations:
//   byte 4 entry count k, byte 6 must be 4, byte 7 the mode, bytes 8.. the
//   k entry kinds; from 8 + k three s16 limit pairs {maximum, minimum} that
//   must read (75, -75); from 20 + k, k ranges of 4 s16; from 20 + 9k, k
//   parameter sets of 6 s16.
// Kinds 1 to 5 carry data (kinds 1 and 4 are bounded by limit pair 1, 2 and
// 5 by pair 2, 3 by pair 3); 0, 7..16, 20, 21 and 23 are accepted and carry
// nothing; any other kind refuses the chunk.
#ifndef VORN_HALFTONE_ENGINE_CHANNEL_TABLE_H
#define VORN_HALFTONE_ENGINE_CHANNEL_TABLE_H

#include <cstddef>
#include <cstdint>

namespace vorn::ht {

// The parsed chunk: mode, 4, the limit pairs as {minimum, maximum}, the
// ranges of kinds 3, 4, 5, 1, 2, then their parameter sets in that order.
inline constexpr int kCtcnWords = 58;
inline constexpr int kCtcnLimits = 2;   // first word of the limit pairs
inline constexpr int kCtcnRanges = 8;   // first word of the five ranges
inline constexpr int kCtcnParams = 28;  // first word of the five parameter sets

// Slot of entry kind 1..5 in the range and parameter lists; -1 for others.
int CtcnSlotOfKind(int kind);

// 1 when the chunk of chunkBytes bytes (from its tag) is valid, with out
// filled; 0 when it is not or does not fit. A NULL chunk is valid and fills
// nothing.
int32_t ParseChannelTable(const uint8_t* chunk, size_t chunkBytes, int32_t* out);

}  // namespace vorn::ht

#endif
