#include "common/resfile/debug_logger.h"

#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"

namespace vorn::resfile {

void WriteErrorText(CDebugLogger* logger, const char* text, platform::CriticalSection* lock) {
  if (logger == nullptr || logger->error_log_path[0] == '\0' || text == nullptr || text[0] == '\0') return;
  // The kept text is shared like the log: both are touched inside the lock.
  const bool locked = EnterLock(lock) != 0;
  if (logger->error_text[0] == '\0') SafeStrCopy(logger->error_text, sizeof logger->error_text, text);
  if (!locked) return;
  WriteLogLine(logger->error_log_path, text, 0);
  LeaveLock(lock);
}

uint8_t IsEnabled(const CDebugLogger* logger) { return logger == nullptr ? 0 : logger->enabled; }

bool DebugFlagBits(const CDebugLogger* logger, uint32_t bits) {
  return logger != nullptr && (logger->flags & bits) != 0;
}

}  // namespace vorn::resfile
