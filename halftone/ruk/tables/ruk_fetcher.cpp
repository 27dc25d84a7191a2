/*
 * Fetches host resources by id into pool memory and keeps them in a linked list for as long as the
 * fetcher lives. FetchResource tries the list first, then runs host get, unpack or copy, and host
 * release in that order. FreeFetcher frees the cached bytes too, so a pointer into a fetched
 * resource must not outlive the fetcher. The zero tail of a plain copy and the empty first list
 * are not written here: both rely on PoolAlloc handing out zeroed memory.
 */
#include "halftone/ruk/tables/ruk_fetcher.h"

#include <limits>

#include "common/codec/byte_cursor.h"

namespace vorn::ht {

namespace {

// A pool copy of the host's bytes followed by the zero tail.
RUK_RESOURCE CopyResource(RUK_FETCHER* f, const uint8_t* data, size_t size) {
  size_t bytes;
  // The host's copy entry takes an int32_t count, which caps the size.
  if (!codec::CheckedAdd(size, kRukResourceTail, &bytes) ||
      size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return {nullptr, 0};
  }
  auto* copy = static_cast<uint8_t*>(PoolAlloc(f->pool, bytes));
  if (copy == nullptr) return {nullptr, 0};
  if (size > 0) f->copy(copy, data, static_cast<int32_t>(size));
  return {copy, size};
}

}  // namespace

RUK_FETCHER* CreateFetcher(RukResourceGetFn get, RukResourceReleaseFn release, void* context,
                           RukCopyFn copy, RUK_MEM_POOL* pool) {
  if (get == nullptr || release == nullptr || copy == nullptr || pool == nullptr) return nullptr;
  auto* f = static_cast<RUK_FETCHER*>(PoolAlloc(pool, sizeof(RUK_FETCHER)));
  if (f == nullptr) return nullptr;
  if (CreateDecoderState(&f->decoder, pool) != 0) {
    PoolFree(pool, f);
    return nullptr;
  }
  f->get = get;
  f->release = release;
  f->context = context;
  f->copy = copy;
  f->pool = pool;
  return f;
}

const RUK_CACHE_ENTRY* FindListEntry(const RUK_CACHE_ENTRY* list, int32_t id) {
  for (; list != nullptr; list = list->next) {
    if (list->id == id) return list;
  }
  return nullptr;
}

RUK_RESOURCE FetchResource(RUK_FETCHER* f, int32_t id, int32_t kind) {
  if (f == nullptr) return {nullptr, 0};
  if (const RUK_CACHE_ENTRY* hit = FindListEntry(f->cache, id);
      hit != nullptr && hit->resource.data != nullptr) {
    return hit->resource;
  }
  uint32_t size = static_cast<uint32_t>(kind);
  void* host = f->get(f->context, &size, static_cast<uint32_t>(id), static_cast<uint32_t>(kind));
  if (host == nullptr) return {nullptr, 0};
  const auto* bytes = static_cast<const uint8_t*>(host);

  RUK_RESOURCE r{nullptr, 0};
  // Success with r.data still at the host's bytes means there is no pool copy yet. It has to be
  // made before the release below, or the cache would keep a pointer to a buffer already handed
  // back.
  if (UnpackResource(f->decoder, bytes, size, &r) == 0 && r.data == bytes) {
    r = CopyResource(f, bytes, size);
  }
  auto* entry = r.data == nullptr
                    ? nullptr
                    : static_cast<RUK_CACHE_ENTRY*>(PoolAlloc(f->pool, sizeof(RUK_CACHE_ENTRY)));
  f->release(f->context, host);
  // Without an entry nothing would own the copy, so it is freed and the fetch fails.
  if (entry == nullptr) {
    PoolFree(f->pool, r.data);
    return {nullptr, 0};
  }
  *entry = RUK_CACHE_ENTRY{f->cache, id, r};
  f->cache = entry;
  return r;
}

uint32_t FreeFetcher(RUK_FETCHER* f) {
  if (f == nullptr) return 3203;
  uint32_t rc = static_cast<uint32_t>(FreeDecoderState(f->decoder, f->pool));
  for (RUK_CACHE_ENTRY* e = f->cache; e != nullptr;) {
    RUK_CACHE_ENTRY* next = e->next;
    const uint32_t a = PoolFree(f->pool, e->resource.data);
    const uint32_t b = PoolFree(f->pool, e);
    // A failed free does not stop the walk; rc keeps the first nonzero code.
    if (rc == 0) rc = a != 0 ? a : b;
    e = next;
  }
  const uint32_t last = PoolFree(f->pool, f);
  return rc != 0 ? rc : last;
}

}  // namespace vorn::ht
