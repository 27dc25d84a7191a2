/*
 * Formats text into fixed buffers that never keep a cut-off result: ErrorText's setters all end in
 * FormatTextV, which empties the buffer instead.
 */
#include "common/platform/error_text.h"

#include <cstdio>

namespace vorn::platform {

int FormatTextV(char* dst, size_t size, const char* format, va_list args) {
  if (dst == nullptr || size == 0 || format == nullptr) return -1;
  const int n = std::vsnprintf(dst, size, format, args);
  // vsnprintf returns the full length without the terminator, so with size 8 a result of 8 is
  // already cut.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    dst[0] = '\0';
    return -1;
  }
  return n;
}

const char* ErrorText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
  return text_;
}

const char* ErrorText::FormatV(const char* format, va_list args) {
  if (format == nullptr) {
    Clear();
  } else {
    FormatTextV(text_, sizeof text_, format, args);
  }
  return text_;
}

const char* ErrorText::Set(const char* text) { return Format("%s", text != nullptr ? text : ""); }

}  // namespace vorn::platform
