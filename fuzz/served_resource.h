// A service table whose resource source serves one resource id from the
// fuzz input, as the resource cache serves the expanded block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "weave/tx_services.h"

namespace vorn::tx::fuzz {

struct ServedResource {
  uint32_t id;
  const uint8_t* data;
  size_t size;
};

inline const uint8_t* GetServedResource(void* ctx, uint32_t id, uint32_t* size) {
  auto* s = static_cast<ServedResource*>(ctx);
  *size = 0;
  if (id != s->id) return nullptr;
  // A block of exactly the input's size, so that any read past it is seen.
  auto* copy = static_cast<uint8_t*>(std::malloc(s->size == 0 ? 1 : s->size));
  if (copy == nullptr) return nullptr;
  if (s->size != 0) std::memcpy(copy, s->data, s->size);
  *size = static_cast<uint32_t>(s->size);
  return copy;
}

inline void ReleaseServedResource(void*, const uint8_t* block) {
  std::free(const_cast<uint8_t*>(block));
}

// The engine's service table with its resource source set to *source.
inline TX_SERVICE MakeServedResourceTable(ServedResource* source) {
  TX_SERVICE service = MakeServiceTable();
  service.getResource = &GetServedResource;
  service.releaseResource = &ReleaseServedResource;
  service.resource_context = source;
  return service;
}

}  // namespace vorn::tx::fuzz
