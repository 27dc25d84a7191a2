/*
 * Wraps a C stream behind numeric modes and builds small file and log writers on it. Open looks
 * the mode up in one table, and Read and Write consult the same table before they touch the
 * stream. The handle owns the stream and releases it in Close, which the destructor also calls.
 * The append writers rely on that: their handle is local, so each call opens, appends and closes.
 */
#include "common/resfile/file_handle.h"

#include <sys/types.h>

#include <cstring>

#include "common/platform/try_make.h"
#include "common/resfile/base.h"

namespace vorn::resfile {

namespace {

struct ModeInfo {
  const char* c_mode;
  bool read;
  bool write;
};

// Indexed by mode number; slot 0 is unused.
constexpr ModeInfo kModes[16] = {
    {nullptr, false, false}, {"r", true, false},  {"w", false, true},  {"r+", true, true},
    {"w+", false, false},    {"a+", true, true},  {"rb", true, false}, {"wb", false, true},
    {"rb+", true, true},     {"wb+", false, false}, {"ab+", true, true}, {"rt", true, false},
    {"wt", false, true},     {"rt+", true, true}, {"wt+", false, false}, {"at+", true, true},
};

// The constructor turns a mode outside 0 to 255 into 0, so such a mode fails here and kModes is
// not indexed past its 16 entries.
bool ValidMode(int mode) { return mode >= 1 && mode <= 15; }

constexpr size_t kLogPathLimit = 260;
constexpr int kLogOpenAttempts = 10;
constexpr int kLogHandleRounds = 10;
constexpr uint32_t kLogRetryMs = 100;

}  // namespace

const char* CFileHandle::ModeString(int mode) { return ValidMode(mode) ? kModes[mode].c_mode : nullptr; }
bool CFileHandle::ModeAllowsRead(int mode) { return ValidMode(mode) && kModes[mode].read; }
bool CFileHandle::ModeAllowsWrite(int mode) { return ValidMode(mode) && kModes[mode].write; }

int CFileHandle::Open() {
  if (path_ == nullptr) return 0;
  // Must come before the open, which overwrites stream_; after a failed reopen the handle is
  // closed rather than left on its earlier stream.
  Close();
  if (!ValidMode(mode_)) return 0;
  stream_ = platform::OpenStream(path_, kModes[mode_].c_mode, policy_);
  return stream_ != nullptr ? 1 : 0;
}

void CFileHandle::Close() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

size_t CFileHandle::Read(void* buffer, size_t n) {
  if (buffer == nullptr || stream_ == nullptr || !ModeAllowsRead(mode_)) return 0;
  // An item size of 1 makes the result a byte count, below n at the end of the file.
  return std::fread(buffer, 1, n, stream_);
}

size_t CFileHandle::Write(const void* buffer, size_t n) {
  if (buffer == nullptr || stream_ == nullptr || !ModeAllowsWrite(mode_)) return 0;
  return std::fwrite(buffer, 1, n, stream_);
}

int CFileHandle::PutString(const char* text) {
  if (text == nullptr || stream_ == nullptr) return 0;
  return std::fputs(text, stream_);
}

int CFileHandle::Seek(int64_t offset, int origin) {
  if (stream_ == nullptr) return -1;
  return fseeko(stream_, static_cast<off_t>(offset), origin);
}

int64_t CFileHandle::Tell() {
  if (stream_ == nullptr) return -1;
  return static_cast<int64_t>(ftello(stream_));
}

int CFileHandle::GetPathType(const char* path) {
  const int kind = platform::PathKind(path);
  return kind == 1 || kind == 2 ? kind : 0;
}

bool CFileHandle::FileExists(const char* path) { return GetPathType(path) == 1; }

// ---- Log and file routines -------------------------------------------------------

void WriteBlobFile(const char* path, const void* data, size_t n) {
  CFileHandle file(path, 10, platform::OpenPolicy::kNoFollow);
  if (file.Open() == 0) return;
  file.Write(data, n);
}

// Adds no line end, so the text has to carry its own.
void WriteIndentedLine(const char* text, CFileHandle* file, int indent) {
  if (text == nullptr || *text == '\0' || file == nullptr || !file->IsOpen()) return;
  for (int i = 0; i < indent; ++i) file->PutString("\t");
  file->PutString(text);
}

void WriteLogLine(const char* path, const char* text, int indent) {
  if (path == nullptr || *path == '\0') return;
  CFileHandle file(path, 15, platform::OpenPolicy::kNoFollow);
  if (file.Open() == 0) return;
  WriteIndentedLine(text, &file, indent);
}

// A failed allocation costs one round; the first handle made gets 10 opens and ends the search
// either way. The longest run is 9 failed rounds and 10 failed opens, 19 waits of 100 ms. The
// returned handle still points at the caller's path text.
std::unique_ptr<CFileHandle> OpenLogWithRetry(const char* path) {
  size_t length = 0;
  if (SafeStrLen(path, &length, kLogPathLimit) != 0 || length == 0) return nullptr;
  for (int round = 0; round < kLogHandleRounds; ++round) {
    auto handle = platform::TryMake<CFileHandle>(path, 15, platform::OpenPolicy::kNoFollow);
    if (handle == nullptr) {
      SleepMs(kLogRetryMs);
      continue;
    }
    for (int attempt = 0; attempt < kLogOpenAttempts; ++attempt) {
      if (handle->Open() != 0) return handle;
      SleepMs(kLogRetryMs);
    }
    return nullptr;
  }
  return nullptr;
}

uint32_t GetFileSizeOf(const char* path) {
  if (path == nullptr || platform::PathKind(path) != 1) return 0;
  CFileHandle file(path, 6);
  if (file.Open() == 0 || file.Seek(0, SEEK_END) != 0) return 0;
  const int64_t size = file.Tell();
  // A file of 2147483648 bytes gives 0, which the caller cannot tell from an empty file.
  if (size < 0 || size > INT32_MAX) return 0;
  return static_cast<uint32_t>(size);
}

bool IsDirectory(const char* path) { return platform::PathKind(path) == 2; }

}  // namespace vorn::resfile
