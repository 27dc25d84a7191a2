// Resource 768 of the weave module on outside bytes, served through the
// engine's service table as the resource cache serves it.
#include <cstdint>
#include <cstdlib>

#include "fuzz/served_resource.h"
#include "weave/engine/simple_resource.h"
#include "weave/tx_services.h"

using namespace vorn::tx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ServedResource source{kSimpleResourceId, data, size};
  TX_SERVICE service = fuzz::MakeServedResourceTable(&source);
  TX_SIMPLE_RESOURCE_HOLDER* holder = nullptr;
  if (TX_CreateSimpleResource(&holder, &service) == kSimpleResOk) {
    if (TX_SimpleResourceRows(holder) == 0) std::abort();
    const TX_COLOUR_MAP* table = TX_SimpleResourceColourTable(holder);
    for (int16_t i = 0; i < table->count; ++i) (void)TX_SimpleResourceHasInk(holder, table->keys[i]);
    TX_DeleteSimpleResource(holder, &service);
  }
  return 0;
}
