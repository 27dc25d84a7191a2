// Resource 768 of the weave module on outside bytes, served through the
// engine's service table as the resource cache serves it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "weave/engine/simple_resource.h"
#include "weave/tx_services.h"

using namespace vorn::tx;

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
};

const uint8_t* Get(void* ctx, uint32_t id, uint32_t* size) {
  auto* s = static_cast<Source*>(ctx);
  *size = 0;
  if (id != kSimpleResourceId) return nullptr;
  // A block of exactly the input's size, so that any read past it is seen.
  auto* copy = static_cast<uint8_t*>(std::malloc(s->size == 0 ? 1 : s->size));
  if (copy == nullptr) return nullptr;
  if (s->size != 0) std::memcpy(copy, s->data, s->size);
  *size = static_cast<uint32_t>(s->size);
  return copy;
}

void Release(void*, const uint8_t* block) { std::free(const_cast<uint8_t*>(block)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source source{data, size};
  TX_SERVICE service = MakeServiceTable();
  service.getResource = &Get;
  service.releaseResource = &Release;
  service.resource_context = &source;
  TX_SIMPLE_RESOURCE_HOLDER* holder = nullptr;
  if (TX_CreateSimpleResource(&holder, &service) == kSimpleResOk) {
    if (TX_SimpleResourceRows(holder) == 0) std::abort();
    const TX_COLOUR_MAP* table = TX_SimpleResourceColourTable(holder);
    for (int16_t i = 0; i < table->count; ++i) (void)TX_SimpleResourceHasInk(holder, table->keys[i]);
    TX_DeleteSimpleResource(holder, &service);
  }
  return 0;
}
