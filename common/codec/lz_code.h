// The adaptive canonical prefix code of the packed-blob LZ stream (internal
// to the codec). The compressor and the decoder rebuild it from the same
// symbol counts at the same moments, so the sort, the tree, the length limit
// and the code assignment below are part of the stream format: both sides
// call this one builder.
#ifndef VORN_CODEC_LZ_CODE_H
#define VORN_CODEC_LZ_CODE_H

#include <cstdint>

namespace vorn::codec::lz {

// Symbols: 0-255 literal bytes, 256 never coded (a decoder that reads it
// fails), 257-391 matches: k = symbol - 257, distance class k / 9 (0-14),
// length class k % 9 (0-8).
inline constexpr int kSymbolCount = 392;
inline constexpr int kInvalidSymbol = 256;
inline constexpr int kFirstMatchSymbol = 257;
inline constexpr int kLengthClasses = 9;
inline constexpr int kMaxDistanceClass = 14;
inline constexpr int kMaxLengthClass = 8;
// A match copies its length value + 2 bytes.
inline constexpr int kMatchBias = 2;

// Codes are at most 12 bits long; the decoder resolves a symbol with one
// lookup of the next 12 bits.
inline constexpr int kMaxCodeLength = 12;
inline constexpr int kDecodeTableSize = 1 << kMaxCodeLength;

// The symbol counter starts at 3000 and the code is rebuilt when it reaches
// 4096; every build sets it to 392 (so rebuilds follow 1096 symbols, then
// every 3704 symbols).
inline constexpr uint16_t kStartCounter = 3000;
inline constexpr uint16_t kRebuildCounter = 4096;

// The history both sides refer back into.
inline constexpr uint32_t kHistorySize = 16384;
inline constexpr uint32_t kHistoryMask = kHistorySize - 1;

struct AdaptiveCode {
  uint16_t frequency[kSymbolCount];
  uint8_t length[kSymbolCount];
  uint16_t code[kSymbolCount];
  uint16_t counter;

  // Scratch of the builder.
  uint16_t sorted_symbol[kSymbolCount];
  uint16_t sorted_frequency[kSymbolCount];
  // Tree nodes in order of creation; a child below kSymbolCount is a leaf
  // (its position in the sorted list), otherwise kSymbolCount + node index.
  uint16_t child[kSymbolCount - 1][2];
  uint16_t weight[kSymbolCount - 1];
  uint16_t depth[kSymbolCount - 1];
  // Leaves per depth. A tree may be deeper than the 16 levels an
  // implementation might count; every depth is counted before the limit.
  uint16_t length_count[kSymbolCount];
};

// Builds lengths and canonical codes from the frequencies, then sets every
// frequency to 1 and the counter to 392. False only for counts that no
// sequence of coded symbols can produce (the code is then unusable).
bool BuildLzCode(AdaptiveCode* code);

// All frequencies 1, build, counter 3000.
bool StartLzCode(AdaptiveCode* code);

// Counts one coded symbol. Returns 1 when the code was rebuilt, 0 when not,
// -1 when a rebuild failed.
inline int CountLzSymbol(AdaptiveCode* code, int symbol) {
  ++code->frequency[symbol];
  if (++code->counter < kRebuildCounter) return 0;
  return BuildLzCode(code) ? 1 : -1;
}

}  // namespace vorn::codec::lz

#endif
