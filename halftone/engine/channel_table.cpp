/*
 * Validates a colour-correction chunk and unpacks it into a flat word array, filing entries by
 * kind rather than by their order in the chunk. Words collect in a local array and are copied out
 * only after the last check, so a refused chunk leaves out untouched.
 */
#include "halftone/engine/channel_table.h"

#include "common/codec/byte_cursor.h"

namespace vorn::ht {

namespace {

constexpr int32_t kLimitMax = 75;
constexpr int32_t kLimitMin = -75;

bool AcceptedWithoutData(int kind) {
  return kind == 0 || (kind >= 7 && kind <= 16) || kind == 20 || kind == 21 || kind == 23;
}

}  // namespace

int CtcnSlotOfKind(int kind) {
  switch (kind) {
    case 3: return 0;
    case 4: return 1;
    case 5: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return -1;
  }
}

int32_t ParseChannelTable(const uint8_t* chunk, size_t chunkBytes, int32_t* out) {
  if (chunk == nullptr) return 1;
  if (out == nullptr) return 0;
  const codec::ByteCursor in(chunk, chunkBytes);
  uint8_t k, width, mode;
  if (!in.ReadAt(4, &k) || !in.ReadAt(6, &width) || !in.ReadAt(7, &mode) || width != 4) return 0;
  int32_t words[kCtcnWords] = {};
  words[0] = mode;
  words[1] = width;
  for (int p = 0; p < 3; ++p) {
    int16_t maximum, minimum;
    // All later offsets move with k: for k = 2 the limit pairs start at byte 10, the ranges at 22
    // and the parameters at 38.
    if (!in.ReadAt(8 + k + 4 * p, &maximum) || !in.ReadAt(8 + k + 4 * p + 2, &minimum)) return 0;
    if (maximum != kLimitMax || minimum != kLimitMin) return 0;
    words[kCtcnLimits + 2 * p] = minimum;
    words[kCtcnLimits + 2 * p + 1] = maximum;
  }
  for (int e = 0; e < k; ++e) {
    uint8_t kind;
    if (!in.ReadAt(8 + e, &kind)) return 0;
    // A repeated kind overwrites its earlier slot, and a kind that does not occur leaves its slot
    // zero.
    const int slot = CtcnSlotOfKind(kind);
    if (slot < 0) {
      if (!AcceptedWithoutData(kind)) return 0;
      // Entries without data still occupy their place in both lists, since e indexes them.
      continue;
    }
    // Every limit pair reads (75, -75), so each range has the same bounds.
    for (int i = 0; i < 4; ++i) {
      int16_t v;
      if (!in.ReadAt(20 + k + 8 * e + 2 * i, &v)) return 0;
      if (v < kLimitMin || v > kLimitMax) return 0;
      words[kCtcnRanges + 4 * slot + i] = v;
    }
    for (int i = 0; i < 6; ++i) {
      int16_t v;
      if (!in.ReadAt(20 + 9 * k + 12 * e + 2 * i, &v)) return 0;
      if (i == 2 && (mode == 1 || mode == 2) && v != 0) return 0;
      words[kCtcnParams + 6 * slot + i] = v;
    }
  }
  for (int i = 0; i < kCtcnWords; ++i) out[i] = words[i];
  return 1;
}

}  // namespace vorn::ht
