// Reading helpers shared by the weave resource parser and its table
// objects: zero-filled allocation through TX_SERVICE, and counted arrays
// read from the bounded cursor.
#ifndef VORN_WEAVE_ENGINE_TX_RES_READ_H
#define VORN_WEAVE_ENGINE_TX_RES_READ_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/codec/byte_cursor.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

inline constexpr int32_t kResReadShort = 2008;  // the block ends before the field does

// count x size bytes from the service, zero-filled; NULL for a count below 1,
// a product that does not fit the allocator's size, or an exhausted heap.
inline void* TxAllocZero(const TX_SERVICE& s, int64_t count, size_t size) {
  if (count < 1 || size == 0) return nullptr;
  uint64_t bytes = 0;
  if (!codec::CheckedMul<uint64_t>(static_cast<uint64_t>(count), size, &bytes) ||
      bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return nullptr;
  }
  void* p = s.alloc(static_cast<int32_t>(bytes));
  if (p != nullptr) s.set(p, 0, static_cast<uint32_t>(bytes));
  return p;
}

template <class T>
T* TxAllocArray(const TX_SERVICE& s, int64_t count) {
  return static_cast<T*>(TxAllocZero(s, count, sizeof(T)));
}

// Frees p through the service (NULL is ignored) and clears it.
template <class T>
void TxRelease(const TX_SERVICE& s, T*& p) {
  if (p != nullptr) s.free(p);
  p = nullptr;
}

inline bool TxRead(codec::ByteCursor& in, uint8_t* v) { return in.ReadU8(v); }
inline bool TxRead(codec::ByteCursor& in, int8_t* v) { return in.ReadI8(v); }
inline bool TxRead(codec::ByteCursor& in, uint16_t* v) { return in.ReadU16(v); }
inline bool TxRead(codec::ByteCursor& in, int16_t* v) { return in.ReadI16(v); }
inline bool TxRead(codec::ByteCursor& in, uint32_t* v) { return in.ReadU32(v); }
inline bool TxRead(codec::ByteCursor& in, int32_t* v) { return in.ReadI32(v); }

// True when count elements of `size` bytes fit in what is left of the block.
inline bool TxFits(const codec::ByteCursor& in, int64_t count, size_t size) {
  uint64_t bytes = 0;
  return count <= 0 ||
         (codec::CheckedMul<uint64_t>(static_cast<uint64_t>(count), size, &bytes) && bytes <= in.remaining());
}

// Reads count elements into a new zero-filled array at *out. Count 0: *out
// stays NULL and nothing is read. A negative count, or a failed allocation:
// alloc_code. Data the block cannot hold: 2008, before anything is
// allocated.
template <class T>
int32_t TxReadArray(codec::ByteCursor& in, const TX_SERVICE& s, int64_t count, T** out, int32_t alloc_code) {
  *out = nullptr;
  if (count == 0) return 0;
  if (count < 0) return alloc_code;
  if (!TxFits(in, count, sizeof(T))) return kResReadShort;
  T* a = TxAllocArray<T>(s, count);
  if (a == nullptr) return alloc_code;
  *out = a;
  for (int64_t i = 0; i < count; ++i) {
    if (!TxRead(in, &a[i])) return kResReadShort;
  }
  return 0;
}

}  // namespace vorn::tx

#endif
