// Blocks of the table layer: one size in 64 bits, refused (NULL) when it
// does not fit the system layer's 32-bit sizes instead of being cut short.
#ifndef VORN_HALFTONE_COLOUR_TABLES_TABLE_MEMORY_H
#define VORN_HALFTONE_COLOUR_TABLES_TABLE_MEMORY_H

#include <cstdint>

#include "common/codec/cmm_system.h"

namespace vorn::colour {

// A cleared block of bytes (at least 1), or NULL.
inline void* AllocTableBlock(uint64_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > UINT32_MAX) return nullptr;
  void* block = codec::CmmAllocRaw(1, static_cast<uint32_t>(bytes));
  if (block == nullptr) return nullptr;
  return codec::CmmZero(block, static_cast<size_t>(bytes));
}

// Releases a block of AllocTableBlock; NULL is ignored.
inline void ReleaseTableBlock(void* block) {
  if (block == nullptr) return;
  codec::CmmUnlock(block);
  codec::CmmFreeRaw(block);
}

}  // namespace vorn::colour

#endif
