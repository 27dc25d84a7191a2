#include "core/params/ini_config.h"

#include <cstdio>
#include <cstring>

#include "common/platform/platform.h"
#include "common/resfile/base.h"
#include "common/resfile/ini_file.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_manager.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr uint32_t kValueTooLong = VORN_ERR_PARAM_OUTRANGE | VORN_LAYER_INI;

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

constexpr KeyParam kPathKeys[] = {
    {"CR", 268}, {"PM", 262}, {"HR", 264}, {"HT", 263}, {"TX", 265}, {"XR", 266},
    {"UC", 267}, {"YS", 290}, {"YR", 291}, {"SL", 292}, {"SR", 293}, {"TM", 294},
    {"TR", 295}, {"JM", 811}, {"OR", 269}, {"IB", 299}, {"ZM", 312}, {"ZR", 313},
};

void Message(CCoreTraceLog* trace, const char* text) {
  if (trace != nullptr) trace->WriteErrorText(text);
}

uint32_t TooLong(CCoreTraceLog* trace, const char* key) {
  char text[128];
  resfile::SafeSnprintf(text, sizeof text, "ini value of %s is longer than %d characters\n", key,
                        static_cast<int>(resfile::kIniValueMax));
  Message(trace, text);
  return kValueTooLong;
}

}  // namespace

uint32_t ReadIniKeys(const char* ini_path, std::vector<IniPathItem>* paths, std::vector<IniNumericItem>* numbers,
                     int32_t spool_type, CCoreTraceLog* trace) {
  if (ini_path == nullptr) {
    Message(trace, "pIniFilePath = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (paths == nullptr || numbers == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  for (const KeyParam& k : kNumericKeys) {
    const int v = resfile::GetIniInt(ini_path, "", k.key, -1);
    if (v < 0) continue;
    if (k.id == kParamSpoolType) {
      // An explicit spool type of the host stands.
      if (spool_type == -1) spool_type = v;
      continue;
    }
    numbers->push_back({k.id, v});
  }
  if (spool_type != -1) numbers->push_back({kParamSpoolType, spool_type});
  return ReadIniPathKeys(ini_path, paths, spool_type, trace);
}

uint32_t ReadIniPathKeys(const char* ini_path, std::vector<IniPathItem>* paths, int32_t spool_type,
                         CCoreTraceLog* trace) {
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
  char key[16];
  for (const KeyParam& k : kPathKeys) {
    resfile::SafeSnprintf(key, sizeof key, "%s%d", k.key, static_cast<int>(spool_type));
    int n = resfile::GetIniString(ini_path, "", key, value, sizeof value, "");
    if (n < 0) return TooLong(trace, key);
    if (n == 0) {
      n = resfile::GetIniString(ini_path, "", k.key, value, sizeof value, "");
      if (n < 0) return TooLong(trace, k.key);
    }
    if (n >= 1) paths->push_back({k.id, value});
  }
  return VORN_OK;
}

uint32_t ReadIniCommandKeys(const char* ini_path, int32_t spool_type, CParamManager* manager, CCoreTraceLog* trace) {
  const char* key = spool_type == 5 ? "C3" : spool_type == 6 ? "CD" : spool_type == 7 ? "CU" : nullptr;
  if (key == nullptr || manager == nullptr) return VORN_OK;
  char value[resfile::kIniValueMax + 1];
  const int n = resfile::GetIniString(ini_path, "", key, value, sizeof value, "");
  if (n < 0) return TooLong(trace, key);
  if (n >= 1) manager->SetValueCore(kParamCommandFile, value, n + 1, 0);
  return VORN_OK;
}

}  // namespace vorn::core
