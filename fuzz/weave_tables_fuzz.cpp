// Weave resource 256 on outside bytes: the parser, served through the
// engine's service table as the resource cache serves the expanded block,
// for the first unit and source and for unit 7, source 1.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "weave/engine/tx_resource.h"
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
  if (id != kWeaveResourceId) return nullptr;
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
  for (const TX_IDENTIFIER id : {TX_IDENTIFIER{0, 0, 1, 5, 0}, TX_IDENTIFIER{7, 1, 1, 5, 7}}) {
    TX_RESOURCE* r = nullptr;
    if (TX_ResourceCreate(&r, &id, &service) != kResOk) continue;
    // What the engine relies on after a successful parse.
    const TX_LOGIC_BLOCK* logic = r->logic;
    if (logic->mode_count < 1) std::abort();
    for (int16_t slot : logic->mode_slot_map) {
      if (slot >= logic->mode_count) std::abort();
    }
    for (int32_t m = 0; m < logic->mode_count; ++m) {
      const TX_WEAVE_MODE& mode = logic->modes[m];
      for (int32_t p = 0; p < mode.pattern_num; ++p) {
        const TX_WEAVE_PATTERN& pat = mode.p_pattern[p];
        if (pat.period < 1 || pat.code / 200 >= logic->chip_layout.chip_count) std::abort();
      }
    }
    if (r->cmd->setupFCount < 0 || r->cmd->setupFCount > kCmdSetupFCapacity) std::abort();
    (void)TX_NozzleTableBuildMaps(r->nozzle_table, 16);
    TX_ResourceDestroy(r);
  }
  return 0;
}
