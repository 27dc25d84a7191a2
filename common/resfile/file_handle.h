// File handle with numeric open modes, and the append-and-close writers of
// the diagnostics logs.
#ifndef VORN_RESFILE_FILE_HANDLE_H
#define VORN_RESFILE_FILE_HANDLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/platform/platform.h"

namespace vorn::resfile {

// A C stream opened with one of 15 numeric modes:
//
//   mode  C mode  read write      mode  C mode  read write
//    1    "r"     yes  no          9    "wb+"   no   no
//    2    "w"     no   yes        10    "ab+"   yes  yes
//    3    "r+"    yes  yes        11    "rt"    yes  no
//    4    "w+"    no   no         12    "wt"    no   yes
//    5    "a+"    yes  yes        13    "rt+"   yes  yes
//    6    "rb"    yes  no         14    "wt+"   no   no
//    7    "wb"    no   yes        15    "at+"   yes  yes
//    8    "rb+"   yes  yes
//
// Modes 4, 9 and 14 open (and truncate) the file but allow neither reading
// nor writing through the handle. The text letter 't' has no effect here.
// The handle keeps the caller's path pointer, not a copy: the caller keeps the
// text alive as long as the handle. The policy decides whether a symbolic link
// is followed and whether only a new file may be created.
class CFileHandle {
 public:
  CFileHandle(const char* path, int mode, platform::OpenPolicy policy = platform::OpenPolicy::kPlain)
      : path_(path), mode_(static_cast<uint8_t>(mode >= 0 && mode <= 255 ? mode : 0)), policy_(policy) {}
  ~CFileHandle() { Close(); }
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  // 1 when the file was opened, else 0 (no path, a mode outside 1 to 15, or
  // the open failed). An open stream is closed first.
  int Open();
  bool IsOpen() const { return stream_ != nullptr; }
  void Close();

  // Bytes read or written; 0 when the buffer or stream is missing or the
  // mode does not allow the transfer.
  size_t Read(void* buffer, size_t n);
  size_t Write(const void* buffer, size_t n);
  // fputs's result, or 0 when text or stream is missing.
  int PutString(const char* text);
  // fseeko's result, -1 when closed.
  int Seek(int64_t offset, int origin);
  // The position, -1 when closed.
  int64_t Tell();

  int mode() const { return mode_; }
  const char* path() const { return path_; }

  // 1 regular file, 2 directory, 0 anything else or not examinable.
  static int GetPathType(const char* path);
  // A regular file exists at path (a directory does not count).
  static bool FileExists(const char* path);

  // The C stream mode of a numeric mode, NULL outside 1 to 15.
  static const char* ModeString(int mode);
  static bool ModeAllowsRead(int mode);
  static bool ModeAllowsWrite(int mode);

 private:
  FILE* stream_ = nullptr;
  const char* path_;
  uint8_t mode_;
  platform::OpenPolicy policy_;
};

// Size of the file at path, 0 for a NULL path, a path that is not a regular
// file or cannot be opened for binary reading, or a file larger than
// INT32_MAX bytes (the formats read with it are limited to 2 GiB).
uint32_t GetFileSizeOf(const char* path);
// The path names an existing directory.
bool IsDirectory(const char* path);

// Log and file routines. Diagnostics files are opened for each write and
// closed again; none follows a symbolic link at the final component.

// Appends n bytes to the file at path (mode 10); nothing when it cannot be opened.
void WriteBlobFile(const char* path, const void* data, size_t n);
// Writes `indent` tab characters (when above 0) and the text, when the text
// is set and not empty and the file is open.
void WriteIndentedLine(const char* text, CFileHandle* file, int indent);
// Appends one line to the text log at path (mode 15).
void WriteLogLine(const char* path, const char* text, int indent);
// Opens the log at path in mode 15, retrying for about a second when the
// open fails. NULL for an empty path or one without an end mark within 260
// bytes, or when every attempt failed. The log closes with its handle.
std::unique_ptr<CFileHandle> OpenLogWithRetry(const char* path);

}  // namespace vorn::resfile

#endif
