// The resource fetcher of a job start: asks the host for a resource by id
// (the kind goes along but the host addresses by id alone), unpacks it into
// pool memory, hands the host's buffer back at once and keeps the pool copy
// in a cache keyed by id, newest first. Every copy has 24 zero bytes after
// its content, so a text resource always ends with NUL bytes.
#ifndef VORN_HALFTONE_RUK_TABLES_RUK_FETCHER_H
#define VORN_HALFTONE_RUK_TABLES_RUK_FETCHER_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_unpack.h"

namespace vorn::ht {

// The host's resource entries (engine callback entries 2 and 3) and its copy
// entry (5). get takes the kind in *size and answers the data's byte count
// there.
using RukResourceGetFn = void* (*)(void* context, uint32_t* size, uint32_t id, uint32_t kind);
using RukResourceReleaseFn = void (*)(void* context, void* data);
using RukCopyFn = void* (*)(void* dst, const void* src, int32_t n);

struct RUK_CACHE_ENTRY {
  RUK_CACHE_ENTRY* next;
  int32_t id;
  RUK_RESOURCE resource;
};

struct RUK_FETCHER {
  RUK_CACHE_ENTRY* cache;
  RUK_DECODER_STATE* decoder;
  RukResourceGetFn get;
  RukResourceReleaseFn release;
  void* context;
  RukCopyFn copy;
  RUK_MEM_POOL* pool;
};

// NULL when get, release, copy or pool is NULL or the pool is exhausted.
RUK_FETCHER* CreateFetcher(RukResourceGetFn get, RukResourceReleaseFn release, void* context,
                           RukCopyFn copy, RUK_MEM_POOL* pool);
// The resource of id: the cached one when the cache holds id (whatever kind
// it was fetched with), else the host's, unpacked or copied. {NULL, 0} for a
// NULL fetcher, a resource the host does not have, or one that cannot be
// unpacked or copied (the host's buffer is handed back in every case).
RUK_RESOURCE FetchResource(RUK_FETCHER* fetcher, int32_t id, int32_t kind);
// Frees the decoder state, every cached copy and entry, then the fetcher:
// 0, 3203 for NULL, or the first failing pool code.
uint32_t FreeFetcher(RUK_FETCHER* fetcher);
// The first entry of the list with id; NULL when absent or list is NULL.
const RUK_CACHE_ENTRY* FindListEntry(const RUK_CACHE_ENTRY* list, int32_t id);

}  // namespace vorn::ht

#endif
