/*
 * Chooses the file names and flags of a logging run, appends error texts, and formats small
 * traces. SetLogFolder comes first: it finds the run number, gathers the flags and enables the
 * record; SetImageFolder then builds its prefixes with the same number. WriteErrorText goes by
 * error_log_path rather than by the enabled byte. The trace writers work on a file the caller has
 * opened and do nothing when it is NULL or closed.
 */
#include "common/resfile/debug_logger.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "common/platform/platform.h"
#include "common/resfile/base.h"
#include "common/resfile/ini_file.h"
#include "vorn_result.h"

namespace vorn::resfile {

namespace {

// The error log's own lock: the kept text and the log line are written
// under it, also when the caller's lock cannot be entered.
std::mutex& ErrorLogLock() {
  // One mutex serves all records. It is built on first use, which C++ makes thread-safe, so
  // start-up order does not matter.
  static std::mutex lock;
  return lock;
}

}  // namespace

void WriteErrorText(CDebugLogger* logger, const char* text, platform::CriticalSection* lock) {
  if (logger == nullptr || logger->error_log_path[0] == '\0' || text == nullptr || text[0] == '\0') return;
  // The caller's lock orders the text with the caller's other writes; a
  // lock that cannot be entered loses neither the text nor the line.
  const bool locked = EnterLock(lock) != 0;
  {
    // Taken after the caller's lock and released before it, at the end of this inner block, so
    // that the two locks nest in the same order on each call.
    std::lock_guard guard(ErrorLogLock());
    // Later texts go to the log alone, so the first error is not overwritten by those that follow
    // from it. The test and the copy must stay under the guard, or two threads could both find the
    // field empty.
    if (logger->error_text[0] == '\0') SafeStrCopy(logger->error_text, sizeof logger->error_text, text);
    WriteLogLine(logger->error_log_path, text, 0);
  }
  if (locked) LeaveLock(lock);
}

uint8_t IsEnabled(const CDebugLogger* logger) { return logger == nullptr ? 0 : logger->enabled; }

bool DebugFlagBits(const CDebugLogger* logger, uint32_t bits) {
  return logger != nullptr && (logger->flags & bits) != 0;
}

// ---- Log and image folders of a run ------------------------------------------

namespace {

// Exclusive bound: run numbers go from 1 to 99998.
constexpr int kRunNumberLimit = 99999;
constexpr int kHighestMarker = 256;

struct SettingsKey {
  const char* key;
  uint32_t bit;
};
constexpr SettingsKey kSettingsKeys[] = {
    {"InputImage", VORN_LOG_INPUT_IMAGE},     {"InternalAPI", VORN_LOG_INTERNAL_API},
    {"InternalImage", VORN_LOG_INTERNAL_IMAGE}, {"InternalData", VORN_LOG_INTERNAL_DATA},
    {"CMC_C", VORN_LOG_CMC_C},
};

// The folder as given, without a trailing separator unless it is a root of
// at most 3 characters; false when it does not fit or is no directory.
bool UsableFolder(const char* folder, char (&out)[VORN_LOG_PATH_MAX]) {
  size_t len = 0;
  // The copy below relies on this call failing for a text without an end mark inside sizeof out;
  // len + 1 bytes then fit.
  if (folder == nullptr || SafeStrLen(folder, &len, sizeof out) != 0) return false;
  std::memcpy(out, folder, len + 1);
  // "/var/log/" becomes "/var/log", but "C:\" keeps its separator, because "C:" alone means the
  // current folder of that drive.
  if (len > 3 && platform::IsPathSeparator(out[len - 1])) out[len - 1] = '\0';
  return CFileHandle::GetPathType(out) == 2;
}

void Write(CFileHandle* file, const char* text) {
  if (file != nullptr && file->IsOpen()) file->PutString(text);
}

}  // namespace

// Zeroing works as long as CDebugLogger stays plain data; logger must not be NULL here.
void ResetDebugLogger(CDebugLogger* logger) { std::memset(logger, 0, sizeof *logger); }

void SetLevel(CDebugLogger* logger, uint32_t bits) {
  if (logger == nullptr) return;
  // The settings file lies in the default log folder, whatever folder the
  // run logs to, and counts only when that folder is trustworthy.
  const std::string folder = platform::DefaultDiagnosticsFolder("vornlog");
  if (!folder.empty()) {
    const std::string settings = platform::JoinPath(folder, kLogSettingsFile);
    for (const SettingsKey& k : kSettingsKeys) {
      // Bits are only added: a key that is 0 or negative does not clear a flag that is already
      // set.
      if (GetIniInt(settings.c_str(), "", k.key, 0) > 0) logger->flags |= k.bit;
    }
  }
  logger->flags |= bits;
}

bool SetLogFolder(CDebugLogger* logger, const char* folder) {
  if (logger == nullptr) return false;
  // Cleared before the first check that can fail, so that each false return leaves the record
  // disabled. The flags need it too, because SetLevel only ORs and bits of an earlier run would
  // otherwise remain.
  logger->flags = 0;
  logger->enabled = 0;
  char dir[VORN_LOG_PATH_MAX];
  if (!UsableFolder(folder, dir)) return false;

  const std::tm now = platform::CurrentCalendarTime();
  char api_log[VORN_LOG_PATH_MAX];
  int run = 0;
  // A number counts as taken when its API.log exists. In folder /logs on 7 March at 14 h, with
  // runs 1 and 2 present, the prefix becomes "/logs/KDX7_0307_14h_3_".
  for (int n = 1; n < kRunNumberLimit; ++n) {
    if (SafeSnprintf(logger->file_prefix, sizeof logger->file_prefix, "%s%cKDX7_%02d%02d_%02dh_%d_", dir,
                              platform::kPathSeparator, now.tm_mon + 1, now.tm_mday, now.tm_hour, n) < 0 ||
        SafeSnprintf(api_log, sizeof api_log, "%sAPI.log", logger->file_prefix) < 0) {
      logger->file_prefix[0] = '\0';
      return false;  // the names of this folder do not fit
    }
    if (!CFileHandle::FileExists(api_log)) {
      run = n;
      break;
    }
  }
  if (run == 0) {
    logger->file_prefix[0] = '\0';  // no free run number: nothing is written there
    return false;
  }

  uint32_t level = 1;
  char marker[VORN_LOG_PATH_MAX];
  // A marker is a file whose whole name is a number. The search runs downward, so with "4" and
  // "16" both present the level is 16. A marker path that does not fit is passed over, and without
  // a marker the level stays 1.
  for (int n = kHighestMarker; n >= 2; --n) {
    if (SafeSnprintf(marker, sizeof marker, "%s%c%d", dir, platform::kPathSeparator, n) >= 0 &&
        CFileHandle::FileExists(marker)) {
      level = static_cast<uint32_t>(n);
      break;
    }
  }
  // The level is used as a bit mask: marker "5" sets the bits 4 and 1, while marker "4" sets only
  // the bit 4.
  SetLevel(logger, level);

  if (SafeSnprintf(logger->error_log_path, sizeof logger->error_log_path, "%sErrStrInfo.log",
                            logger->file_prefix) < 0) {
    // WriteErrorText would write to any path left here, so the path is emptied together with the
    // prefix.
    logger->file_prefix[0] = logger->error_log_path[0] = '\0';
    return false;
  }
  // Stored only once all names fit; SetImageFolder reads this number.
  logger->file_number = run;
  logger->enabled = 1;
  return true;
}

bool SetImageFolder(CDebugLogger* logger, const char* folder) {
  if (logger == nullptr) return false;
  char dir[VORN_LOG_PATH_MAX];
  if (!UsableFolder(folder, dir)) return false;
  // The clock is read anew, so the hour in these names can differ from the one in the log names;
  // the run number is what ties them together.
  const std::tm now = platform::CurrentCalendarTime();
  const char sep = platform::kPathSeparator;
  char dump[VORN_LOG_PATH_MAX], img[VORN_LOG_PATH_MAX], hto[VORN_LOG_PATH_MAX];
  const int mon = now.tm_mon + 1, day = now.tm_mday, hour = now.tm_hour, n = logger->file_number;
  // All three names are built in local buffers first, so a name that does not fit leaves the old
  // prefixes whole. Each has two separators after the folder, as in "/img//Img_0307_14h_3_".
  if (SafeSnprintf(dump, sizeof dump, "%s%c%cKDX7_%02d%02d_%02dh_%d_", dir, sep, sep, mon, day, hour, n) < 0 ||
      SafeSnprintf(img, sizeof img, "%s%c%cImg_%02d%02d_%02dh_%d_", dir, sep, sep, mon, day, hour, n) < 0 ||
      SafeSnprintf(hto, sizeof hto, "%s%c%cHto_%02d%02d_%02dh_%d_", dir, sep, sep, mon, day, hour, n) < 0) {
    return false;
  }
  // Copies whole buffers, so each prefix field must hold at least VORN_LOG_PATH_MAX bytes.
  std::memcpy(logger->dump_prefix, dump, sizeof dump);
  std::memcpy(logger->img_prefix, img, sizeof img);
  std::memcpy(logger->hto_prefix, hto, sizeof hto);
  return true;
}

const char* GetDumpPrefix(const CDebugLogger* logger) { return logger == nullptr ? "" : logger->dump_prefix; }

uint32_t GetDate(int32_t* year, int32_t* month, int32_t* day) {
  if (year == nullptr || month == nullptr || day == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  // One reading serves all three fields. tm counts years from 1900 and months from 0, so 124 and 2
  // become 2024 and 3.
  const std::tm now = platform::CurrentCalendarTime();
  *year = now.tm_year + 1900;
  *month = now.tm_mon + 1;
  *day = now.tm_mday;
  return VORN_OK;
}

uint32_t GetTime(int32_t* hour, int32_t* minute, int32_t* second) {
  if (hour == nullptr || minute == nullptr || second == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  const std::tm now = platform::CurrentCalendarTime();
  *hour = now.tm_hour;
  *minute = now.tm_min;
  *second = now.tm_sec;
  return VORN_OK;
}

// ---- Trace writers ---------------------------------------------------------------

void WriteNewline(CFileHandle* file) { Write(file, "\n"); }

void AppendNewline(const char* path) { WriteLogLine(path, "\n", 0); }

namespace {

void TraceInts(const int32_t* values, int32_t count, CFileHandle* file, const char* format) {
  if (file == nullptr || !file->IsOpen()) return;
  if (values == nullptr) {
    Write(file, "NULL");
    return;
  }
  // The longest value, "-2147483648 ", needs 13 bytes with its end mark; a wider format needs a
  // larger buffer.
  char text[24];
  for (int32_t i = 0; i < count; ++i) {
    SafeSnprintf(text, sizeof text, format, values[i]);
    Write(file, text);
  }
}

}  // namespace

void TraceIntArray(const int32_t* values, int32_t count, CFileHandle* file) {
  TraceInts(values, count, file, "%i ");
}

void TraceHexArray(const int32_t* values, int32_t count, CFileHandle* file) {
  // Negative values appear in two's complement: -1 is written as "ffffffff ".
  TraceInts(values, count, file, "%x ");
}

void TraceHexBytes(const uint8_t* bytes, int32_t count, CFileHandle* file) {
  if (file == nullptr || !file->IsOpen()) return;
  if (bytes == nullptr) {
    Write(file, "NULL");
    return;
  }
  char text[48];
  for (int32_t i = 0; i < count && i < 32; ++i) {
    SafeSnprintf(text, sizeof text, "%02x ", bytes[i]);
    Write(file, text);
  }
  // The bracket holds the full count, not the remainder: 40 bytes give 32 pairs and then "[40]".
  if (count > 32) {
    SafeSnprintf(text, sizeof text, "... more data exist* [%d]", count);
    Write(file, text);
  }
}

}  // namespace vorn::resfile
