/*
 * Reads the core's settings from an INI file: Load checks and parses it, ReadIniKeys collects the
 * numeric keys and settles the spool type, and ReadIniPathKeys uses that type to choose among the
 * path keys. These two append id and value pairs to the caller's lists, while ReadIniCommandKeys
 * writes its path straight to the manager. Load has to come first, because the two collecting
 * functions refuse settings without a path. A missing key is no error; a malformed or overlong
 * value ends the reading with a message, and items gathered before it stay in the lists.
 */
#include "core/params/ini_config.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/platform/platform.h"
#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"
#include "common/resfile/ini_file.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_manager.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// A value the core cannot take: too long, no number or out of range.
constexpr uint32_t kBadValue = VORN_ERR_PARAM_OUTRANGE | VORN_LAYER_INI;

struct KeyParam {
  const char* key;
  uint32_t id;
};

constexpr KeyParam kNumericKeys[] = {
    {"HT_ThreadNum", kParamThreadNum},
    {"TX_SpoolBufferSize", kParamSpoolBufferSize},
    {"LogLevel", kParamLogLevel},
    {"DefSpoolType", kParamSpoolType},
};

// Each key can also be spelled with the spool type number behind it; ReadIniPathKeys tries that
// form first.
constexpr KeyParam kPathKeys[] = {
    {"CR", kParamCommandFile},     {"PM", kParamPrintModeFile}, {"HR", kParamHalftoneResource},
    {"HT", kParamHtModulePath},    {"TX", kParamWeaveModulePath}, {"XR", kParamWeaveResource},
    {"UC", kParamIniUC},           {"YS", kParamIniYS},         {"YR", kParamIniYR},
    {"SL", kParamIniSL},           {"SR", kParamIniSR},         {"TM", kParamIniTM},
    {"TR", kParamIniTR},           {"JM", kParamIniJM},         {"OR", kParamLogFolder},
    {"IB", kParamImageFolder},     {"ZM", kParamInkModulePath}, {"ZR", kParamInkResource},
};

void Message(CCoreTraceLog* trace, const char* text) {
  if (trace != nullptr) trace->WriteErrorText(text);
}

uint32_t TooLong(CCoreTraceLog* trace, const char* key) {
  char text[128];
  resfile::SafeSnprintf(text, sizeof text, "ini value of %s is longer than %d characters\n", key,
                        static_cast<int>(resfile::kIniValueMax));
  Message(trace, text);
  return kBadValue;
}

// Spool types a DefSpoolType may name (whether the print mode supports one
// is checked when the instance is created).
constexpr int32_t kSpoolTypeMin = 0;
constexpr int32_t kSpoolTypeMax = 7;

// The value of a numeric key: false when it is missing or empty; a value
// that is no whole decimal number fails with a message naming the key.
uint32_t ReadNumber(const CIniSettings& ini, const char* key, int32_t* value, bool* present, CCoreTraceLog* trace) {
  *present = false;
  const std::string* raw = ini.file().FindValue("", key);
  if (raw == nullptr || raw->empty()) return VORN_OK;
  if (!resfile::ParseInt32(*raw, value)) {
    char text[128];
    // At most 40 characters of the value are quoted, so a long one cannot crowd the message out of
    // its 128 bytes.
    resfile::SafeSnprintf(text, sizeof text, "ini value of %s is not a number: %.40s\n", key, raw->c_str());
    Message(trace, text);
    return kBadValue;
  }
  *present = true;
  return VORN_OK;
}

}  // namespace

std::vector<IniFilledParam> IniFilledParams() {
  // The folder has no key of its own: ReadIniPathKeys takes it from the INI path. The flag is true
  // for paths and false for numbers.
  std::vector<IniFilledParam> out = {{kParamIniFolder, true}};
  for (const KeyParam& k : kPathKeys) out.push_back({k.id, true});  // the command keys fill 268 (CR) too
  for (const KeyParam& k : kNumericKeys) out.push_back({k.id, false});
  return out;
}

uint32_t CIniSettings::Load(const char* ini_path) {
  has_path_ = ini_path != nullptr;
  if (ini_path == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  try {
    path_ = ini_path;
  } catch (const std::bad_alloc&) {
    has_path_ = false;
    return VORN_ERR_MEMORY;
  }
  // A folder, FIFO or device is no INI file: only a regular file is opened.
  if (resfile::CFileHandle::GetPathType(ini_path) != 1) return VORN_ERR_FILE_OPEN | VORN_LAYER_INI;
  const uint32_t r = file_.ParseIniFile(ini_path);
  // Only a failed open is marked with the INI layer; other parse results pass through unchanged.
  if (r == VORN_ERR_FILE_OPEN) return VORN_ERR_FILE_OPEN | VORN_LAYER_INI;
  return r;
}

uint32_t ReadIniKeys(const CIniSettings& ini, std::vector<IniPathItem>* paths, std::vector<IniNumericItem>* numbers,
                     int32_t spool_type, CCoreTraceLog* trace) {
  if (ini.path() == nullptr) {
    Message(trace, "pIniFilePath = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (paths == nullptr || numbers == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  for (const KeyParam& k : kNumericKeys) {
    int32_t v = -1;
    bool present = false;
    if (const uint32_t r = ReadNumber(ini, k.key, &v, &present, trace); r != VORN_OK) return r;
    if (!present || v < 0) continue;  // a negative value stands for "not set"
    if (k.id == kParamSpoolType) {
      // The range is checked before the host's choice is looked at, so a DefSpoolType of 8 fails
      // even when the host has set a type.
      if (v < kSpoolTypeMin || v > kSpoolTypeMax) {
        char text[128];
        resfile::SafeSnprintf(text, sizeof text, "ini value of %s is out of range (%d to %d): %d\n", k.key,
                              static_cast<int>(kSpoolTypeMin), static_cast<int>(kSpoolTypeMax), static_cast<int>(v));
        Message(trace, text);
        return kBadValue;
      }
      // An explicit spool type of the host stands.
      if (spool_type == -1) spool_type = v;
      continue;
    }
    numbers->push_back({k.id, v});
  }
  // The spool type is held back until the loop ends and added once. Example: host -1 and
  // DefSpoolType 3 give 3, host 5 and DefSpoolType 3 give 5, and -1 from both adds nothing.
  if (spool_type != -1) numbers->push_back({kParamSpoolType, spool_type});
  return ReadIniPathKeys(ini, paths, spool_type, trace);
}

uint32_t ReadIniPathKeys(const CIniSettings& ini, std::vector<IniPathItem>* paths, int32_t spool_type,
                         CCoreTraceLog* trace) {
  const char* ini_path = ini.path();
  if (ini_path == nullptr) {
    Message(trace, "pIniFilePath = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (paths == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  size_t len = 0;
  if (resfile::SafeStrLen(ini_path, &len, resfile::kIniValueMax + 1) != 0) {
    Message(trace, "inifile path GetLength fail\n");
    return VORN_ERR_BUFFER_SMALL;
  }
  // The INI folder with its separator; a bare file name has none.
  const size_t last = platform::FindLastSeparator(ini_path);
  paths->push_back({kParamIniFolder, last == std::string::npos ? std::string() : std::string(ini_path, last + 1)});

  char value[resfile::kIniValueMax + 1];
  // Room for a two-letter key, a 32-bit number of up to 11 characters and the end mark, 14 bytes
  // in all.
  char key[16];
  for (const KeyParam& k : kPathKeys) {
    // A module loads only by an absolute path.
    const bool is_module = k.id == kParamHtModulePath || k.id == kParamWeaveModulePath || k.id == kParamInkModulePath;
    const resfile::IniCompletion completion =
        is_module ? resfile::IniCompletion::kAbsolute : resfile::IniCompletion::kSpelled;
    // With spool type 3, "CR3" is looked up first and "CR" only when that is missing or empty. An
    // overlong value under the first spelling is an error and does not fall back to the second.
    resfile::SafeSnprintf(key, sizeof key, "%s%d", k.key, static_cast<int>(spool_type));
    int n = resfile::GetIniString(ini.file(), ini.path(), "", key, value, sizeof value, "", completion);
    if (n < 0) return TooLong(trace, key);
    if (n == 0) {
      n = resfile::GetIniString(ini.file(), ini.path(), "", k.key, value, sizeof value, "", completion);
      if (n < 0) return TooLong(trace, k.key);
    }
    if (n >= 1) paths->push_back({k.id, value});
  }
  return VORN_OK;
}

uint32_t ReadIniCommandKeys(const CIniSettings& ini, int32_t spool_type, CParamManager* manager, CCoreTraceLog* trace) {
  // Only spool types 5, 6 and 7 have a command key of their own; for others, or without a manager,
  // there is nothing to do.
  const char* key = spool_type == 5 ? "C3" : spool_type == 6 ? "CD" : spool_type == 7 ? "CU" : nullptr;
  if (key == nullptr || manager == nullptr) return VORN_OK;
  char value[resfile::kIniValueMax + 1];
  const int n = resfile::GetIniString(ini.file(), ini.path(), "", key, value, sizeof value, "");
  if (n < 0) return TooLong(trace, key);
  // The count includes the end mark, hence n + 1. The target is the parameter that CR also fills,
  // so the later of the two writes stands.
  if (n >= 1) manager->SetValueCore(kParamCommandFile, value, n + 1, 0);
  return VORN_OK;
}

}  // namespace vorn::core
