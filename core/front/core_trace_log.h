// The instance's trace writer: owns the diagnostics record that the modules
// receive, keeps the last-error text, and writes the export trace.
#ifndef VORN_CORE_FRONT_CORE_TRACE_LOG_H
#define VORN_CORE_FRONT_CORE_TRACE_LOG_H

#include <cstdint>

#include "vorn_debug_logger.h"

namespace vorn::core {

class CCoreTraceLog {
 public:
  CCoreTraceLog();

  CDebugLogger* GetDebugLogger() { return &logger_; }
  const CDebugLogger* GetDebugLogger() const { return &logger_; }

  const char* GetErrorText() const { return logger_.error_text; }
  char* GetErrorTextBuffer() { return logger_.error_text; }
  void ClearErrorText();
  // Keeps text as the call's error text when none is held yet and appends it
  // to the error log; nothing while no log folder is set.
  void WriteErrorText(const char* text);

 private:
  CDebugLogger logger_;
};

}  // namespace vorn::core

#endif
