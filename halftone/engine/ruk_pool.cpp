/*
 * Keeps a singly linked list of host allocations, each holding a header and, behind it, the
 * caller's bytes. Allocation appends at last without a search; freeing and finding walk from the
 * anchor to the element in front of the block, because links run one way. The pool head is a host
 * allocation too and is released last. Nothing here locks, so calls on one pool must not overlap.
 */
#include "halftone/engine/ruk_pool.h"

#include <limits>
#include <new>

namespace vorn::ht {

namespace {

// The element in front of the first block that satisfies match, or NULL.
template <class Match>
RUK_POOL_BLOCK* FindPrevIf(RUK_MEM_POOL* pool, Match match) {
  // Stopping at the predecessor lets PoolFree unlink the first block like any other, with the
  // anchor as prev.
  for (RUK_POOL_BLOCK* prev = &pool->head; prev->next != nullptr; prev = prev->next) {
    if (match(prev->next)) return prev;
  }
  return nullptr;
}

}  // namespace

RUK_MEM_POOL* PoolCreate(PoolAllocateFn allocate, PoolFreeFn free, PoolFillFn fill) {
  if (allocate == nullptr || free == nullptr) return nullptr;
  void* raw = allocate(static_cast<uint32_t>(sizeof(RUK_MEM_POOL)), 1);
  if (raw == nullptr) return nullptr;
  auto* pool = new (raw) RUK_MEM_POOL{};
  // last points into the pool object itself, so the struct must not be copied or moved.
  pool->last = &pool->head;
  pool->allocate = allocate;
  pool->free = free;
  pool->fill = fill;
  return pool;
}

void* PoolAlloc(RUK_MEM_POOL* pool, size_t size) {
  if (pool == nullptr) return nullptr;
  // The callback takes a 32-bit count; comparing before adding keeps the sum from wrapping. With a
  // 32-byte header the largest size accepted is 4294967263.
  if (size > std::numeric_limits<uint32_t>::max() - kPoolHeaderBytes) return nullptr;
  auto* raw =
      static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(kPoolHeaderBytes + size), 1));
  if (raw == nullptr) return nullptr;
  auto* block = new (raw) RUK_POOL_BLOCK{nullptr, raw + kPoolHeaderBytes, size};
  pool->last->next = block;
  pool->last = block;
  return block->data;
}

uint32_t PoolFree(RUK_MEM_POOL* pool, const void* data, const RUK_POOL_CODES& codes) {
  if (pool == nullptr) return codes.noPool;
  if (data == nullptr) return 0;
  RUK_POOL_BLOCK* prev =
      FindPrevIf(pool, [data](const RUK_POOL_BLOCK* b) { return b->data == data; });
  if (prev == nullptr) return codes.notFound;
  RUK_POOL_BLOCK* block = prev->next;
  prev->next = block->next;
  // Otherwise the next PoolAlloc would link through a freed header.
  if (pool->last == block) pool->last = prev;
  pool->free(block);
  return 0;
}

uint32_t PoolDestroy(RUK_MEM_POOL* pool, const RUK_POOL_CODES& codes) {
  if (pool == nullptr) return codes.noPool;
  RUK_POOL_BLOCK* block = pool->head.next;
  while (block != nullptr) {
    // next is read first because free releases the header holding it.
    RUK_POOL_BLOCK* next = block->next;
    pool->free(block);
    block = next;
  }
  pool->free(pool);
  return 0;
}

void* PoolFill(RUK_MEM_POOL* pool, void* dst, int32_t value, uint32_t count) {
  if (pool == nullptr || dst == nullptr || pool->fill == nullptr) return nullptr;
  pool->fill(dst, value, count);
  return dst;
}

RUK_POOL_BLOCK* PoolFindPrev(RUK_MEM_POOL* pool, const RUK_POOL_BLOCK* block) {
  if (pool == nullptr || block == nullptr) return nullptr;
  return FindPrevIf(pool, [block](const RUK_POOL_BLOCK* b) { return b == block; });
}

}  // namespace vorn::ht
