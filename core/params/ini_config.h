// What the core takes from its INI file: four numbers and the paths of its
// resources, modules and diagnostics folders, as parameter items.
#ifndef VORN_CORE_PARAMS_INI_CONFIG_H
#define VORN_CORE_PARAMS_INI_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/resfile/ini_file.h"
#include "core/params/param_ids.h"

namespace vorn::core {

class CCoreTraceLog;
class CParamManager;

// One item read from the INI file: an internal id with a text or a number.
struct IniPathItem {
  uint32_t id;
  std::string text;
};
struct IniNumericItem {
  uint32_t id;
  int32_t value;
};

// A parameter the INI file fills, and whether with text or with a number.
struct IniFilledParam {
  uint32_t id;
  bool text;
};
// The INI folder, every path and command key, and the numeric keys.
std::vector<IniFilledParam> IniFilledParams();

// The host's INI file, read and parsed once per creation; every key is
// then looked up in memory.
class CIniSettings {
 public:
  // Keeps the path and parses the file: 0; 0x04000000 for a NULL path,
  // 0x06500000 when the file is no regular file or cannot be opened,
  // 0x09000000 when memory is short. The path is kept in every case.
  uint32_t Load(const char* ini_path);
  // NULL before Load or after a NULL path.
  const char* path() const { return has_path_ ? path_.c_str() : nullptr; }
  const resfile::CIniFile& file() const { return file_; }

 private:
  bool has_path_ = false;
  std::string path_;
  resfile::CIniFile file_;
};

// The numeric items, then the path items. DefSpoolType stands in for a
// spool type of -1 only; parameter 308 holds the effective spool type when
// there is one. A numeric value that is no whole decimal number, and a
// DefSpoolType outside 0 to 7, fail with 0x03500000 and a message naming
// the key. Messages go to trace (may be NULL).
uint32_t ReadIniKeys(const CIniSettings& ini, std::vector<IniPathItem>* paths, std::vector<IniNumericItem>* numbers,
                     int32_t spool_type, CCoreTraceLog* trace);
// The INI folder (261) and every path key, each first with the spool type
// appended. A value longer than 259 characters fails with 0x03500000.
uint32_t ReadIniPathKeys(const CIniSettings& ini, std::vector<IniPathItem>* paths, int32_t spool_type,
                         CCoreTraceLog* trace);
// The command resource of spool types 5 (C3), 6 (CD) and 7 (CU) replaces
// parameter 268. 0, or 0x03500000 for a value that is too long.
uint32_t ReadIniCommandKeys(const CIniSettings& ini, int32_t spool_type, CParamManager* manager, CCoreTraceLog* trace);

}  // namespace vorn::core

#endif
