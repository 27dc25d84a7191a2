// The INI reader on arbitrary bytes: parsing, look-up and the completion of
// every value as a path, next to INI files named both ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/resfile/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::resfile::CIniFile ini;
  if (ini.ParseIniText(data, size) != 0) return 0;
  std::string out;
  for (const auto& item : ini.items()) {
    vorn::resfile::ResolveIniValue("/etc/vorn/cfg/job.ini", item.value, vorn::resfile::kIniValueMax, &out);
    vorn::resfile::ResolveIniValue("C:\\drv\\cfg\\x.ini", item.value, vorn::resfile::kIniValueMax, &out);
    vorn::resfile::ResolveIniValue("job.ini", item.value, vorn::resfile::kIniValueMax, &out);
    ini.FindValue("", item.key);
  }
  return 0;
}
