// Routines on the core's diagnostics record (CDebugLogger) that the core,
// the halftone module and the weave module share: each module writes its
// error texts and tests the flags through the same code; the core chooses
// the log and image folders of a run; the traces and the parameter table
// dump share the date and the small trace writers.
#ifndef VORN_RESFILE_DEBUG_LOGGER_H
#define VORN_RESFILE_DEBUG_LOGGER_H

#include <cstdint>

#include "common/platform/platform.h"
#include "common/resfile/file_handle.h"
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

// ---- Log and image folders of a run ------------------------------------------

// Name of the settings file in the default log folder.
constexpr char kLogSettingsFile[] = "vornlog.ini";

// All texts empty, disabled, no flags, run number 0.
void ResetDebugLogger(CDebugLogger* logger);
// Sets up the log files of this run in folder: the first free run number
// of this hour, the level from marker files, the settings file's bits.
// False leaves logging off.
bool SetLogFolder(CDebugLogger* logger, const char* folder);
// The dump prefixes in folder with this run's number; false when the
// folder does not exist (the prefixes stay as they were).
bool SetImageFolder(CDebugLogger* logger, const char* folder);
// ORs the bits of the settings file and bits into the flags.
void SetLevel(CDebugLogger* logger, uint32_t bits);
const char* GetDumpPrefix(const CDebugLogger* logger);

// Local date and time of now (the fixed clock when one is set); 0x04000000
// for a NULL out-pointer.
uint32_t GetDate(int32_t* year, int32_t* month, int32_t* day);
uint32_t GetTime(int32_t* hour, int32_t* minute, int32_t* second);

// ---- Trace writers ---------------------------------------------------------------

void WriteNewline(CFileHandle* file);
void AppendNewline(const char* path);
// "NULL" for no values, else each value as "%i " ("%x " for the hex form).
void TraceIntArray(const int32_t* values, int32_t count, CFileHandle* file);
void TraceHexArray(const int32_t* values, int32_t count, CFileHandle* file);
// "NULL" for no bytes, else up to 32 bytes as "%02x ", then
// "... more data exist* [count]" when there are more.
void TraceHexBytes(const uint8_t* bytes, int32_t count, CFileHandle* file);

}  // namespace vorn::resfile

#endif
