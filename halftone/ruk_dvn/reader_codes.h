// First-generation readers and table routines run from this engine: what
// they record in the first generation's error state moves into this
// engine's slot, in this engine's code family, and the first generation's
// state is left as it was.
#ifndef VORN_HALFTONE_RUK_DVN_READER_CODES_H
#define VORN_HALFTONE_RUK_DVN_READER_CODES_H

#include <cstdint>

#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk_dvn/dvn_error.h"

namespace vorn::ht::dvn {

// A code of the first generation's error state in this engine's family:
// the leading digits name the module, the last two the cause.
inline uint32_t InFamily(uint32_t code) { return code == 0 ? 0 : code / 100 * 10000 + code % 100; }

// Runs read and returns its result; a code it recorded (other than
// dropped) goes to this engine's slot with text.
template <class Read>
auto WithReaderCodes(Read read, const char* text, uint32_t dropped = 0) {
  const uint32_t saved = GetErrorCode(nullptr);
  SetErrorCode(0);
  auto result = read();
  const uint32_t code = GetErrorCode(nullptr);
  SetErrorCode(0);
  SetErrorCode(saved);
  if (code != 0 && code != dropped) SetEngineError(InFamily(code), text);
  return result;
}

}  // namespace vorn::ht::dvn

#endif
