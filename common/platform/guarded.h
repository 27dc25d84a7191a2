// The frame of every library operation that a caller outside reaches: what
// the operation throws becomes a result code, so no exception leaves it.
#ifndef VORN_PLATFORM_GUARDED_H
#define VORN_PLATFORM_GUARDED_H

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "vorn_result.h"

namespace vorn::platform {

// An exception that carries the result code of its failure and a message.
class CodedError : public std::domain_error {
 public:
  CodedError(uint32_t code, const std::string& message) : std::domain_error(message), code_(code) {}
  CodedError(uint32_t code, const char* message) : std::domain_error(message), code_(code) {}

  uint32_t code() const noexcept { return code_; }

 private:
  uint32_t code_;
};

// Runs body and returns its result. Memory exhaustion gives 0x09000000, a
// CodedError its code (0x7F000000 for code 0), anything else 0x7F000000.
template <class Body>
uint32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  } catch (const CodedError& e) {
    return e.code() != 0 ? e.code() : VORN_ERR_INTERNAL;
  } catch (...) {
    return VORN_ERR_INTERNAL;
  }
}

}  // namespace vorn::platform

#endif
