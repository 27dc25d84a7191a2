#include "common/resfile/base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/codec/byte_cursor.h"
#include "common/platform/error_text.h"

namespace vorn::resfile {

// ---- Strings ----------------------------------------------------------------

char* SafeStrCopy(char* dst, size_t size, const char* src) {
  if (dst == nullptr || size == 0) return dst;
  if (src == nullptr) {
    dst[0] = '\0';
    return dst;
  }
  const void* end = std::memchr(src, '\0', size);
  if (end == nullptr) {  // src with its end mark needs more than size bytes
    dst[0] = '\0';
    return dst;
  }
  std::memmove(dst, src, static_cast<size_t>(static_cast<const char*>(end) - src) + 1);
  return dst;
}

int SafeVsnprintf(char* dst, size_t size, const char* format, va_list args) {
  return platform::FormatTextV(dst, size, format, args);
}

int SafeSnprintf(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = SafeVsnprintf(dst, size, format, args);
  va_end(args);
  return n;
}

int SafeStrLen(const char* text, size_t* length, size_t limit) {
  size_t n = 0;
  int result = -1;
  if (text != nullptr) {
    const void* end = std::memchr(text, '\0', limit);
    if (end != nullptr) {
      n = static_cast<size_t>(static_cast<const char*>(end) - text);
      result = 0;
    }
  }
  if (length != nullptr) *length = n;
  return result;
}

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// NULL sorts first; both NULL are equal. Returns 2 when neither is NULL.
int NullOrder(const void* a, const void* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  return 2;
}

}  // namespace

int SafeStrCmp(const char* a, const char* b) {
  if (int o = NullOrder(a, b); o != 2) return o;
  // strcmp compares as unsigned char.
  return Sign(std::strcmp(a, b));
}

int SafeStrNCmp(const char* a, const char* b, size_t n) {
  if (int o = NullOrder(a, b); o != 2) return o;
  return std::strncmp(a, b, n);
}

int SafeAtoi(const char* text) { return text == nullptr ? 0 : std::atoi(text); }

// ---- Memory -----------------------------------------------------------------

void* SafeMalloc(int64_t size) {
  if (size < 1 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

void* SafeCalloc(size_t count, int64_t size) {
  size_t total = 0;
  if (size < 1 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
  if (!codec::CheckedMul(count, static_cast<size_t>(size), &total)) return nullptr;
  return std::calloc(count, static_cast<size_t>(size));
}

int SafeFree(void* block) {
  if (block == nullptr) return 0;
  std::free(block);
  return 1;
}

void SafeMemCpy(void* dst, const void* src, int64_t n) {
  if (dst == nullptr || src == nullptr || n < 1) return;
  std::memmove(dst, src, static_cast<size_t>(n));
}

int SafeMemCmp(const void* a, const void* b, size_t n) {
  if (n == 0) return 0;
  if (int o = NullOrder(a, b); o != 2) return o;
  return Sign(std::memcmp(a, b, n));
}

void* SafeMemSet(void* block, int64_t n) {
  if (block == nullptr || n < 1) return nullptr;
  return std::memset(block, 0, static_cast<size_t>(n));
}

void SafeMemFill(void* block, int value, size_t n) {
  if (block == nullptr || n == 0) return;
  std::memset(block, static_cast<unsigned char>(value), n);
}

// ---- Locks and time -----------------------------------------------------------

int EnterLock(platform::CriticalSection* lock) {
  if (lock == nullptr) return 1;
  try {
    lock->lock();
  } catch (const std::system_error&) {  // the section cannot be entered
    return 0;
  }
  return 1;
}

void LeaveLock(platform::CriticalSection* lock) {
  if (lock != nullptr) lock->unlock();
}

void SleepMs(uint32_t ms) { platform::SleepMilliseconds(ms); }

}  // namespace vorn::resfile
