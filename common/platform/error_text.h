// Formatting into fixed text buffers, and the last-error text that objects
// keep for their callers and trace logs.
#ifndef VORN_PLATFORM_ERROR_TEXT_H
#define VORN_PLATFORM_ERROR_TEXT_H

#include <cstdarg>
#include <cstddef>

namespace vorn::platform {

// Formats into dst of `size` bytes. NULL dst, size 0 or NULL format: -1 and
// nothing written. A result that does not fit in size - 1 characters (or a
// format error): dst emptied and -1. Otherwise the number of characters.
int FormatTextV(char* dst, size_t size, const char* format, va_list args);

// An object's last error text, in a buffer of its own. It takes no lock: an
// owner whose text more than one thread writes formats it under the lock it
// holds for its log.
class ErrorText {
 public:
  static constexpr size_t kCapacity = 2048;

  // Replaces the text with the formatted one; a text of kCapacity characters
  // or more (or a format error) leaves it empty. Returns the text.
  const char* Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* FormatV(const char* format, va_list args);
  // Replaces the text with a copy of text; NULL or a text that does not fit
  // leaves it empty. Returns the text.
  const char* Set(const char* text);
  void Clear() { text_[0] = '\0'; }

  const char* c_str() const { return text_; }
  bool empty() const { return text_[0] == '\0'; }

 private:
  char text_[kCapacity] = {};
};

}  // namespace vorn::platform

#endif
