// Routines on the core's diagnostics record that the core, the halftone
// module and the weave module share: each module writes its error texts and
// tests the flags through the same code.
#ifndef VORN_RESFILE_DEBUG_LOGGER_H
#define VORN_RESFILE_DEBUG_LOGGER_H

#include <cstdint>

#include "common/platform/platform.h"
#include "vorn_debug_logger.h"

namespace vorn::resfile {

// While a log folder is set (error_log_path not empty) and text is not
// empty: keeps text as the error text when none is held yet (a text of
// 2048 bytes or more leaves it empty), then appends text to the error log;
// both inside lock when one is given and inside the error log's own lock
// always, so that a lock that cannot be entered loses nothing.
void WriteErrorText(CDebugLogger* logger, const char* text, platform::CriticalSection* lock);
// The record's enabled byte; 0 for NULL.
uint8_t IsEnabled(const CDebugLogger* logger);
// True when the record's flags have any of bits; false for NULL.
bool DebugFlagBits(const CDebugLogger* logger, uint32_t bits);

}  // namespace vorn::resfile

#endif
