#include "common/resfile/base.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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

bool ParseInt32(std::string_view text, int32_t* out) {
  if (out == nullptr) return false;
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  *out = v;
  return true;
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

}  // namespace vorn::resfile
