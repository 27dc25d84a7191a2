#include "halftone/ruk_dvn/dvn_error.h"

namespace vorn::ht::dvn {

namespace {

thread_local uint32_t t_engineError = 0;

}  // namespace

void SetEngineError(uint32_t code) {
  if (t_engineError != 0 && code != 0) return;
  t_engineError = code;
}

uint32_t GetEngineError() { return t_engineError; }

}  // namespace vorn::ht::dvn
