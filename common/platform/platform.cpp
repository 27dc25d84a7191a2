/*
 * Wraps the POSIX and C library calls for modules, memory blocks, files, paths, time and
 * diagnostics folders. Failures come back as null, false, -1, 0 or an empty string, depending on
 * the function. Memory handles point to a header that sits directly before the caller's bytes, so
 * handle and address convert by a fixed offset. The clock functions share one environment
 * override, and the diagnostics folder is built from a root and then checked before its path is
 * handed out.
 */
#include "common/platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace vorn::platform {

// ---- Modules ---------------------------------------------------------------

void* LoadModule(const char* path, std::string* error) {
  if (path == nullptr || !IsAbsolutePath(path)) {
    if (error) *error = "module path is not absolute";
    return nullptr;
  }
  // A folder, FIFO or device is never a module (opening a FIFO would block).
  if (const int kind = PathKind(path); kind == 2 || kind == 3) {
    if (error) *error = std::string(path) + ": not a regular file";
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function symbol fail here rather than at its first call;
  // RTLD_LOCAL keeps the module's symbols from resolving those of modules loaded later.
  void* m = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (m == nullptr && error) {
    const char* e = dlerror();
    *error = e ? e : "cannot load module";
  }
  return m;
}

void* FindModuleSymbol(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void UnloadModule(void* module) {
  if (module != nullptr) dlclose(module);
}

// ---- Locks and sleeping ----------------------------------------------------

void SleepMilliseconds(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- Global memory handles ---------------------------------------------------

struct GlobalBlock {
  size_t size;
  unsigned locks;
  // Aligned for any ordinary type. GlobalMemHandle subtracts this member's offset, so the address
  // handed out must stay the start of data.
  alignas(std::max_align_t) unsigned char data[1];
};

GlobalHandle GlobalMemAlloc(size_t size, bool zero_fill) {
  // The upper bound keeps header plus size from wrapping to a small allocation.
  if (size == 0 || size > SIZE_MAX - sizeof(GlobalBlock)) return nullptr;
  void* raw = zero_fill ? std::calloc(1, sizeof(GlobalBlock) + size) : std::malloc(sizeof(GlobalBlock) + size);
  if (raw == nullptr) return nullptr;
  auto* b = static_cast<GlobalBlock*>(raw);
  b->size = size;
  b->locks = 0;
  return b;
}

void* GlobalMemLock(GlobalHandle h) {
  if (h == nullptr) return nullptr;
  ++h->locks;
  return h->data;
}

bool GlobalMemUnlock(GlobalHandle h) {
  if (h == nullptr || h->locks == 0) return false;
  // True while locks remain: after two locks, the first unlock gives true and the second false. A
  // further one also gives false and leaves the count at 0.
  return --h->locks > 0;
}

// Frees whatever the lock count, so locked addresses die with the block. The null result lets a
// caller clear its handle in the same statement.
GlobalHandle GlobalMemFree(GlobalHandle h) {
  std::free(h);
  return nullptr;
}

size_t GlobalMemSize(GlobalHandle h) { return h == nullptr ? 0 : h->size; }

// Accepts only the exact address GlobalMemLock returned; nothing here can detect a pointer into
// the middle of the block.
GlobalHandle GlobalMemHandle(const void* address) {
  if (address == nullptr) return nullptr;
  const auto* p = static_cast<const unsigned char*>(address) - offsetof(GlobalBlock, data);
  return reinterpret_cast<GlobalHandle>(const_cast<unsigned char*>(p));
}

// ---- Files -----------------------------------------------------------------

std::string PosixStreamMode(std::string_view mode) {
  // Puts the mode in one fixed order and drops 't': "rt+b" becomes "rb+". A repeated '+' or 'b',
  // or any other letter, gives an empty string, which OpenStream refuses.
  if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return {};
  std::string out(1, mode[0]);
  bool plus = false, binary = false;
  for (char c : mode.substr(1)) {
    if (c == '+' && !plus) plus = true;
    else if (c == 'b' && !binary) binary = true;
    else if (c != 't') return {};
  }
  if (binary) out += 'b';
  if (plus) out += '+';
  return out;
}

FILE* OpenStream(const char* path, const char* mode, OpenPolicy policy) {
  if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
  const std::string m = PosixStreamMode(mode);
  if (m.empty()) return nullptr;
  if (policy == OpenPolicy::kPlain) return std::fopen(path, m.c_str());

  const bool plus = m.find('+') != std::string::npos;
  // O_NOFOLLOW refuses a symbolic link only as the last path component; links in the folders
  // before it are still followed.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  switch (m[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
  }
  // With O_EXCL the open fails when the name already exists.
  if (policy == OpenPolicy::kCreateExclusive) flags |= O_CREAT | O_EXCL;
  const int fd = ::open(path, flags, 0600);
  if (fd < 0) return nullptr;
  // Only regular files: a FIFO or device planted under a log name is refused.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // On success the stream owns fd and fclose closes it; on failure fd is still ours to close.
  FILE* f = fdopen(fd, m.c_str());
  if (f == nullptr) ::close(fd);
  return f;
}

int PathKind(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  struct stat st;
  if (::stat(path, &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return 1;
  if (S_ISDIR(st.st_mode)) return 2;
  return 3;
}

int64_t FileSize(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool RemoveFile(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  // A file that is already gone counts as removed.
  return ::unlink(path) == 0 || errno == ENOENT;
}

// ---- Paths -----------------------------------------------------------------

size_t FindLastSeparator(std::string_view path) {
  // i stays one above the index tested, so the unsigned counter can stop at 0 without wrapping.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string WorkingFolder() {
  // With a null buffer getcwd allocates the result itself, so it must be freed even when the
  // string copy throws.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return {};
  std::string out;
  try {
    out = cwd;
  } catch (...) {
    std::free(cwd);
    throw;
  }
  std::free(cwd);
  return out;
}

// Exactly one separator ends up between the parts: "/a/" and "/b" give "/a/b". An empty folder
// gives "/b", an absolute path.
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!out.empty() && IsPathSeparator(out.back())) out.pop_back();
  out += kPathSeparator;
  while (!name.empty() && IsPathSeparator(name.front())) name.remove_prefix(1);
  out += name;
  return out;
}

// ---- Clock -----------------------------------------------------------------

namespace {

bool FixedEpoch(time_t* out) {
  const char* s = std::getenv("SOURCE_DATE_EPOCH");
  if (s == nullptr || *s == '\0') return false;
  // strtoll reports overflow only through errno and leaves it alone on success, so an old value
  // must be cleared first.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  // The whole string must be one nonnegative number: "12x" stops at 'x' and is ignored, and the
  // real clock is used.
  if (errno != 0 || end == s || *end != '\0' || v < 0) return false;
  *out = static_cast<time_t>(v);
  return true;
}

}  // namespace

time_t CurrentTime() {
  time_t t;
  if (FixedEpoch(&t)) return t;
  return std::time(nullptr);
}

std::tm CurrentCalendarTime() {
  std::tm out{};
  time_t t;
  // A fixed time is broken down as UTC so that the result does not depend on the machine's time
  // zone; the real time uses the local zone.
  if (FixedEpoch(&t)) {
    gmtime_r(&t, &out);
  } else {
    t = std::time(nullptr);
    localtime_r(&t, &out);
  }
  return out;
}

// ---- Diagnostics folders ---------------------------------------------------

std::string DiagnosticsRoot() {
  const char* r = std::getenv("VORN_DIAG_ROOT");
  if (r != nullptr && *r != '\0') return r;
  return "/tmp";
}

bool IsTrustedFolder(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  struct stat st;
  if (::lstat(path, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return false;  // a symbolic link is not a directory here
  // The owner must be the process's effective user, and neither group nor others may have write
  // permission.
  if (st.st_uid != geteuid()) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return true;
}

// The folder is not created here: a missing or refused one gives an empty string.
std::string DefaultDiagnosticsFolder(std::string_view name) {
  std::string p = JoinPath(DiagnosticsRoot(), name);
  if (!IsTrustedFolder(p.c_str())) return {};
  return p;
}

}  // namespace vorn::platform
