// The platform layer: the few operating-system services the libraries use,
// in one place. Everything above this layer is plain C++.
#ifndef VORN_PLATFORM_PLATFORM_H
#define VORN_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace vorn::platform {

// ---- Modules ---------------------------------------------------------------

// Loads a shared library by absolute path (RTLD_NOW | RTLD_LOCAL). A relative
// path or a bare name is refused: nothing is ever searched on the library
// path. So is a path that names no regular file (folder, FIFO, device). Returns nullptr on failure with the reason in *error when given.
void* LoadModule(const char* path, std::string* error = nullptr);
// Address of an exported name, nullptr when the module does not export it.
void* FindModuleSymbol(void* module, const char* name);
// Unloads a module from LoadModule; nullptr does nothing.
void UnloadModule(void* module);

// ---- Locks and sleeping ----------------------------------------------------

// A critical section: the owning thread may enter it again.
using CriticalSection = std::recursive_mutex;

void SleepMilliseconds(uint32_t ms);

// ---- Global memory handles ---------------------------------------------------

// A movable-memory handle over malloc: allocate, lock to get the address,
// unlock, free. The block stays where it is; the lock count is kept so that
// unlock and free behave as callers of such handles expect.
struct GlobalBlock;
using GlobalHandle = GlobalBlock*;

// size 0 gives nullptr. zero_fill clears the block.
GlobalHandle GlobalMemAlloc(size_t size, bool zero_fill);
// Address of the block, nullptr for a null handle; counts one lock.
void* GlobalMemLock(GlobalHandle h);
// Drops one lock; true while the block stays locked.
bool GlobalMemUnlock(GlobalHandle h);
// Frees the block and returns nullptr; nullptr handle does nothing.
GlobalHandle GlobalMemFree(GlobalHandle h);
size_t GlobalMemSize(GlobalHandle h);
// The handle of a block from its address (as GlobalMemLock returned it);
// nullptr for nullptr. Only addresses of live blocks may be passed.
GlobalHandle GlobalMemHandle(const void* address);

// ---- Files -----------------------------------------------------------------

// How a stream is opened.
enum class OpenPolicy {
  kPlain,            // as fopen
  kNoFollow,         // refuse a symbolic link at the final component
  kCreateExclusive,  // a new file only (O_CREAT | O_EXCL | O_NOFOLLOW), mode 0600
};

// Opens a C stream. `mode` is a C stream mode ("r", "wb+", "at+", ...); a
// text-mode letter 't' is accepted and ignored. Returns nullptr on failure
// or for a mode string that is not a C stream mode.
FILE* OpenStream(const char* path, const char* mode, OpenPolicy policy = OpenPolicy::kPlain);

// The C stream mode without text-mode letters: "rt+" -> "r+", "at+" -> "a+".
// Empty for a string that is not a stream mode.
std::string PosixStreamMode(std::string_view mode);

// 0 for a path that cannot be examined, 1 regular file, 2 directory, 3 other.
int PathKind(const char* path);

// Size of a file in bytes, -1 when it cannot be examined.
int64_t FileSize(const char* path);

// Removes a file or a symbolic link (never what a link points to, never a
// directory). True when nothing is left at path.
bool RemoveFile(const char* path);

// ---- Paths -----------------------------------------------------------------

// Readers accept both separators; what we compose uses '/'.
constexpr char kPathSeparator = '/';
constexpr bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
// Index of the last separator, or npos.
size_t FindLastSeparator(std::string_view path);
bool IsAbsolutePath(std::string_view path);
// Joins a folder and a name with exactly one '/' between them.
std::string JoinPath(std::string_view folder, std::string_view name);
// The absolute path of the working folder; empty when it cannot be found.
std::string WorkingFolder();

// ---- Clock -----------------------------------------------------------------

// Seconds since the epoch: SOURCE_DATE_EPOCH when it is set to a number,
// otherwise the current time.
time_t CurrentTime();
// Broken-down time of CurrentTime(): UTC when SOURCE_DATE_EPOCH fixes the
// clock (so dated names are the same everywhere), else local time.
std::tm CurrentCalendarTime();

// ---- Diagnostics folders ---------------------------------------------------

// VORN_DIAG_ROOT when set and not empty, else "/tmp".
std::string DiagnosticsRoot();
// A folder we may write diagnostics into without being told so: a real
// directory (not a symbolic link) owned by the effective user and not
// writable by group or others.
bool IsTrustedFolder(const char* path);
// <root>/<name> when it is a trusted folder, else an empty text (absent).
std::string DefaultDiagnosticsFolder(std::string_view name);

}  // namespace vorn::platform

#endif
