// What the core takes from its INI file: four numbers and the paths of its
// resources, modules and diagnostics folders, as parameter items.
#ifndef VORN_CORE_PARAMS_INI_CONFIG_H
#define VORN_CORE_PARAMS_INI_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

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

// The numeric items, then the path items. DefSpoolType stands in for a
// spool type of -1 only; parameter 308 holds the effective spool type when
// there is one. Messages go to trace (may be NULL).
uint32_t ReadIniKeys(const char* ini_path, std::vector<IniPathItem>* paths, std::vector<IniNumericItem>* numbers,
                     int32_t spool_type, CCoreTraceLog* trace);
// The INI folder (261) and every path key, each first with the spool type
// appended. A value longer than 259 characters fails with 0x03500000.
uint32_t ReadIniPathKeys(const char* ini_path, std::vector<IniPathItem>* paths, int32_t spool_type,
                         CCoreTraceLog* trace);
// The command resource of spool types 5 (C3), 6 (CD) and 7 (CU) replaces
// parameter 268. 0, or 0x03500000 for a value that is too long.
uint32_t ReadIniCommandKeys(const char* ini_path, int32_t spool_type, CParamManager* manager, CCoreTraceLog* trace);

}  // namespace vorn::core

#endif
