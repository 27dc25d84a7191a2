// Weave resource 256 on outside bytes: the parser, served through the
// engine's service table as the resource cache serves the expanded block,
// for the first unit and source and for unit 7, source 1.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "fuzz/served_resource.h"
#include "weave/engine/tx_resource.h"
#include "weave/tx_services.h"

using namespace vorn::tx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ServedResource source{kWeaveResourceId, data, size};
  TX_SERVICE service = fuzz::MakeServedResourceTable(&source);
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
