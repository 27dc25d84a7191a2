// The exception of the shared libraries: a message and a 32-bit code.
//
// It is thrown and caught inside one library operation and turned into a
// result code before the operation returns; it never crosses an export.
#ifndef VORN_RESFILE_VORN_EXCEPTION_H
#define VORN_RESFILE_VORN_EXCEPTION_H

#include "common/platform/guarded.h"

namespace vorn::resfile {

class VornException : public platform::CodedError {
 public:
  using platform::CodedError::CodedError;
};

}  // namespace vorn::resfile

#endif
