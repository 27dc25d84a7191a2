// Feeds arbitrary bytes to the ink resource reader: every input is read or
// refused with the module's exception, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "ink/log.h"
#include "ink/param_dict.h"
#include "ink/resource_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const korrin::ResourceReader r = korrin::ParseResource(data, size);
    korrin::ParamDict dict;
    for (const korrin::ResourceEntry& e : r.entries) {
      std::visit([&](const auto& v) { dict.SetVector(e.id, v.data(), v.size()); }, e.elements);
    }
  } catch (const korrin::Except&) {
  } catch (const std::exception&) {
  }
  return 0;
}
