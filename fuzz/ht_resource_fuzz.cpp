// The halftone module's resource readers over arbitrary file bytes: the
// input is both the resource file and the override file of a resource id.
// The override list is loaded, and every listed id and a few fixed ones are
// read under both kinds and handed back.
#include <cstdint>
#include <string>

#include "fuzz/scratch_folder.h"
#include "halftone/front/host_params.h"
#include "halftone/front/resource_manager.h"

using namespace vorn::ht;

namespace {

void ReadAll(CResourceBase& manager, uint32_t id) {
  for (uint32_t kind : {kEngineResourceKind, kFrontResourceKind}) {
    uint32_t size = 0;
    void* data = manager.GetResourceOfKind(kind, id, &size);
    if (data != nullptr) {
      volatile uint8_t sink = static_cast<uint8_t*>(data)[size - 1];
      (void)sink;
    }
    manager.ReleaseResource(data);
  }
  uint32_t bytes = 0;
  if (manager.current_reader() != nullptr) manager.current_reader()->GetSize(id, &bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kId = 100000001;
  const std::string folder = vorn::fuzz::ScratchFolder();
  const std::string file = folder + "/halftone.plx";
  if (!vorn::fuzz::WriteFile(file, data, size) ||
      !vorn::fuzz::WriteFile(OverrideFilePath(folder, kId), data, size)) {
    return 0;
  }

  const CHostParams host;
  for (uint32_t id : {uint32_t{1}, kId}) {
    CResourceBase manager;
    if (manager.Open(id, file.c_str(), folder.c_str(), host) != 0) continue;
    if (auto* reader = dynamic_cast<COverrideResourceReader*>(manager.current_reader())) {
      for (int32_t i = 0; i < reader->list().count(); ++i) {
        ReadAll(manager, static_cast<uint32_t>(reader->list().ids()[i]));
      }
    }
    for (uint32_t id_read : {0u, 1u, 7u, 0xFFFFFFFFu}) ReadAll(manager, id_read);
  }
  return 0;
}
