#include "common/resfile/debug_logger.h"

#include <mutex>

#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"

namespace vorn::resfile {

namespace {

// The error log's own lock: the kept text and the log line are written
// under it, also when the caller's lock cannot be entered.
std::mutex& ErrorLogLock() {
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
    std::lock_guard guard(ErrorLogLock());
    if (logger->error_text[0] == '\0') SafeStrCopy(logger->error_text, sizeof logger->error_text, text);
    WriteLogLine(logger->error_log_path, text, 0);
  }
  if (locked) LeaveLock(lock);
}

uint8_t IsEnabled(const CDebugLogger* logger) { return logger == nullptr ? 0 : logger->enabled; }

bool DebugFlagBits(const CDebugLogger* logger, uint32_t bits) {
  return logger != nullptr && (logger->flags & bits) != 0;
}

}  // namespace vorn::resfile
