// The core's side of its diagnostics record: choosing the log and image
// folders of a run, the flag bits, the date and the small trace writers
// that the traces and the parameter table dump share.
#ifndef VORN_CORE_DIAG_DEBUG_LOGGER_H
#define VORN_CORE_DIAG_DEBUG_LOGGER_H

#include <cstdint>

#include "common/resfile/debug_logger.h"
#include "common/resfile/file_handle.h"
#include "vorn_debug_logger.h"

namespace vorn::core {

using resfile::DebugFlagBits;
using resfile::IsEnabled;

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

void WriteNewline(resfile::CFileHandle* file);
void AppendNewline(const char* path);
// "NULL" for no values, else each value as "%i " ("%x " for the hex form).
void TraceIntArray(const int32_t* values, int32_t count, resfile::CFileHandle* file);
void TraceHexArray(const int32_t* values, int32_t count, resfile::CFileHandle* file);
// "NULL" for no bytes, else up to 32 bytes as "%02x ", then
// "... more data exist* [count]" when there are more.
void TraceHexBytes(const uint8_t* bytes, int32_t count, resfile::CFileHandle* file);

}  // namespace vorn::core

#endif
