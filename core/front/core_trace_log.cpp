#include "core/front/core_trace_log.h"

#include <cstring>

namespace vorn::core {

CCoreTraceLog::CCoreTraceLog() { std::memset(&logger_, 0, sizeof logger_); }

void CCoreTraceLog::ClearErrorText() { std::memset(logger_.error_text, 0, sizeof logger_.error_text); }

void CCoreTraceLog::WriteErrorText(const char* text) {
  // No log folder can be set yet, so there is no error log and the error
  // text stays empty.
  if (logger_.error_log_path[0] == '\0' || text == nullptr || text[0] == '\0') return;
}

}  // namespace vorn::core
