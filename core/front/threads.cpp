#include "core/front/threads.h"

#include <cstdint>
#include <exception>
#include <system_error>

#include "common/resfile/file_handle.h"

namespace vorn::core {

namespace {

bool ValidCount(const ThreadRecord* records, int n) { return records != nullptr && n >= 1 && n <= kMaxThreads; }

// Lets a running thread go on without an owner; std::thread would otherwise
// end the process when its object is destroyed unjoined.
void Release(std::unique_ptr<std::thread>& handle) {
  if (handle && handle->joinable()) handle->detach();
  handle.reset();
}

}  // namespace

ThreadRecord::~ThreadRecord() { Release(handle); }

uint32_t StartThread(ThreadRecord* record) {
  if (record == nullptr || record->proc == nullptr) return kThreadErrParam;
  Release(record->handle);
  record->id = std::thread::id();
  try {
    const ThreadProc proc = record->proc;
    void* const arg = record->arg;
    record->handle = std::make_unique<std::thread>([proc, arg] { proc(arg); });
  } catch (const std::exception&) {  // std::system_error, std::bad_alloc
    record->handle.reset();
    return kThreadErrInternal;
  }
  record->id = record->handle->get_id();
  return kThreadOk;
}

uint32_t WaitThreads(ThreadRecord* records, int n) {
  if (!ValidCount(records, n)) return kThreadErrParam;
  for (int i = 0; i < n; ++i) {
    if (!records[i].handle) return kThreadErrInternal;
  }
  uint32_t result = kThreadOk;
  for (int i = 0; i < n; ++i) {
    std::thread& t = *records[i].handle;
    if (!t.joinable()) continue;  // already awaited
    try {
      t.join();
    } catch (const std::system_error&) {  // a thread waiting for itself
      result = kThreadErrInternal;
    }
  }
  return result;
}

uint32_t CloseThreads(ThreadRecord* records, int n) {
  if (!ValidCount(records, n)) return kThreadErrParam;
  for (int i = 0; i < n; ++i) {
    if (!records[i].handle) return kThreadErrInternal;
    Release(records[i].handle);
  }
  return kThreadOk;
}

int InitLock(platform::CriticalSection* lock) { return lock != nullptr ? 1 : 0; }

void DeleteLock(platform::CriticalSection*) {}

uint32_t GetFileSizeOf(const char* path) {
  if (path == nullptr || platform::PathKind(path) != 1) return 0;
  resfile::CFileHandle file(path, 6);
  if (file.Open() == 0 || file.Seek(0, SEEK_END) != 0) return 0;
  const int64_t size = file.Tell();
  if (size < 0 || size > INT32_MAX) return 0;
  return static_cast<uint32_t>(size);
}

bool IsDirectory(const char* path) { return platform::PathKind(path) == 2; }

void OrMergeRows(uint8_t* dst, const uint8_t* src, int64_t n) {
  if (dst == nullptr || src == nullptr || n < 1) return;
  for (int64_t i = 0; i < n; ++i) dst[i] |= src[i];
}

// Walks the bytes once:
//  - a byte that cannot begin a character (a continuation byte 10xxxxxx, or
//    0xFE / 0xFF, which have no code point) is skipped; when such bytes run
//    to the end of the text the result is false;
//  - a lead byte carries its payload bits and is followed by its continuation
//    bytes; a byte that is not a continuation byte ends the sequence early
//    and is consumed with it, as does the end of the text, and the code point
//    gathered so far is written;
//  - code points 0x10000 to 0x10FFFF become a surrogate pair, every other one
//    one 16-bit unit (its low 16 bits).
bool Utf8ToUtf16(std::string_view text, std::vector<uint16_t>* out) {
  if (out == nullptr) return false;
  try {
    out->reserve(out->size() + text.size());
  } catch (const std::exception&) {
    return false;
  }
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i++]);
    uint32_t cp;
    int follow;
    if (lead < 0x80) {
      cp = lead;
      follow = 0;
    } else if ((lead & 0xC0) == 0x80 || lead >= 0xFE) {
      if (i == text.size()) return false;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1Fu;
      follow = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0Fu;
      follow = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07u;
      follow = 3;
    } else if ((lead & 0xFC) == 0xF8) {
      cp = lead & 0x03u;
      follow = 4;
    } else {
      cp = lead & 0x01u;
      follow = 5;
    }
    for (int k = 0; k < follow && i < text.size(); ++k) {
      const auto c = static_cast<uint8_t>(text[i++]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      out->push_back(static_cast<uint16_t>(0xD800 | ((cp - 0x10000) >> 10)));
      out->push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<uint16_t>(cp & 0xFFFF));
    }
  }
  return true;
}

}  // namespace vorn::core
