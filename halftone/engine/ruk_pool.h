// The engines' memory pool. Every object of an engine instance is a block of
// its instance's pool: blocks come zero-filled from the host's allocate
// callback, are linked in allocation order and are all handed back to the
// host's free callback when the pool is destroyed, so deleting an instance
// frees everything it built at once. Both engine generations allocate
// through these functions; each gives its own codes for a missing pool and
// an unknown block.
#ifndef VORN_HALFTONE_ENGINE_RUK_POOL_H
#define VORN_HALFTONE_ENGINE_RUK_POOL_H

#include <cstddef>
#include <cstdint>

namespace vorn::ht {

// The host callbacks a pool is made from (entries 0, 1 and 6 of the engine
// callback table). allocate(count, 1) returns count zeroed bytes or NULL.
using PoolAllocateFn = void* (*)(uint32_t count, int32_t size);
using PoolFreeFn = uint32_t (*)(void* block);
using PoolFillFn = void (*)(void* dst, int32_t value, uint32_t n);

// Header in front of each block's data, in the same host allocation.
struct RUK_POOL_BLOCK {
  RUK_POOL_BLOCK* next;
  void* data;   // the caller's bytes, kPoolHeaderBytes behind the header
  size_t size;  // byte count asked for
};

// Bytes from a block's header to its data: the header rounded up so that the
// data keeps the host allocation's alignment.
inline constexpr size_t kPoolHeaderBytes =
    (sizeof(RUK_POOL_BLOCK) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

struct RUK_MEM_POOL {
  // The list's anchor: head.next is the first block (NULL when the pool is
  // empty); the anchor stands as the predecessor of the first block.
  RUK_POOL_BLOCK head;
  // The newest block, where the next one is linked; &head while empty.
  RUK_POOL_BLOCK* last;
  PoolAllocateFn allocate;
  PoolFreeFn free;
  PoolFillFn fill;  // may be NULL: PoolFill then fills nothing
};

// The codes of one engine generation for a missing pool and for a pointer
// that is not a block of the pool.
struct RUK_POOL_CODES {
  uint32_t noPool;
  uint32_t notFound;
};
inline constexpr RUK_POOL_CODES kRukPoolCodes{3101, 3102};
inline constexpr RUK_POOL_CODES kRukDvnPoolCodes{300001, 300002};

// A new empty pool whose head comes from allocate; NULL when allocate or
// free is NULL or the head cannot be allocated.
RUK_MEM_POOL* PoolCreate(PoolAllocateFn allocate, PoolFreeFn free, PoolFillFn fill);

// size zero-filled bytes in a new block linked behind the newest one. NULL
// for a NULL pool, a size the allocate callback cannot take with the header,
// or when the callback answers NULL (the pool is then unchanged).
void* PoolAlloc(RUK_MEM_POOL* pool, size_t size);

// Unlinks the block whose data is data and hands it to the free callback.
// 0 (also for NULL data, which does nothing); codes.noPool for a NULL pool;
// codes.notFound, with nothing changed, when no block of the pool has that
// data pointer (the pointer itself is never read).
uint32_t PoolFree(RUK_MEM_POOL* pool, const void* data,
                  const RUK_POOL_CODES& codes = kRukPoolCodes);

// Hands every block, oldest first, then the head to the free callback.
// 0, or codes.noPool for a NULL pool.
uint32_t PoolDestroy(RUK_MEM_POOL* pool, const RUK_POOL_CODES& codes = kRukPoolCodes);

// Fills count bytes at dst with the low byte of value through the fill
// callback; dst, or NULL when the pool, dst or the callback is NULL.
void* PoolFill(RUK_MEM_POOL* pool, void* dst, int32_t value, uint32_t count);

// The list element whose next pointer is block (&pool->head for the first
// block); NULL for NULL arguments or a block that is not in the list.
RUK_POOL_BLOCK* PoolFindPrev(RUK_MEM_POOL* pool, const RUK_POOL_BLOCK* block);

}  // namespace vorn::ht

#endif
