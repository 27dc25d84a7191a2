// Loads the input as the main print-mode resource and fills a parameter
// store from it as instance creation does, then selects every mode the
// resource lists and asks the queries of the exports, so that the
// descriptions, changes and value tables a resource hands over are taken
// up by the parameter manager.
#include <cstdint>
#include <vector>

#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/print_mode_resource.h"

using namespace vorn::core;

namespace {

constexpr int32_t kMaxModes = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPrintModeResource resource;
  if (resource.OpenPrintModeImages(data, size, nullptr, 0) != 0) return 0;
  CParamStore store;
  CParamManager manager;
  manager.SetStore(&store);
  manager.SetResource(&resource);
  const std::vector<IniPathItem> paths = {{262, "/pm.plx"}};
  const std::vector<IniNumericItem> numbers = {{308, 0}};
  manager.InitParamManager(&paths, &numbers);

  int32_t ids[kMaxModes];
  int32_t n = kMaxModes;
  if (resource.EnumPrintModeIds(ids, n, &n) != 0) n = 0;
  for (int32_t i = 0; i < n && i < kMaxModes; ++i) {
    manager.SetValueCore(258, &ids[i], 1, 0);
    int32_t values[32];
    int32_t count = 0;
    for (uint32_t param : {786u, 833u, 288u}) resource.GetPmInfoValue(ids[i], param, values, 32, &count);
    resource.GetColorReproductions(ids[i], values, 32, &count);
    manager.CheckColorReproduction(0);
  }
  int32_t kept[kMaxModes];
  int32_t k = kMaxModes;
  manager.EnumPmIndex(kept, &k);
  manager.UpdateDependentParams();
  return 0;
}
