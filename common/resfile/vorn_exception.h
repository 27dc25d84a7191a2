// The exception of the shared libraries: a message and a 32-bit code.
//
// It is thrown and caught inside one library operation and turned into a
// result code before the operation returns; it never crosses an export.
#ifndef VORN_RESFILE_VORN_EXCEPTION_H
#define VORN_RESFILE_VORN_EXCEPTION_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorn::resfile {

class VornException : public std::domain_error {
 public:
  VornException(uint32_t code, const std::string& message) : std::domain_error(message), code_(code) {}
  VornException(uint32_t code, const char* message) : std::domain_error(message), code_(code) {}

  uint32_t code() const noexcept { return code_; }

 private:
  uint32_t code_;
};

}  // namespace vorn::resfile

#endif
