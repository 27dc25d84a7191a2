/*
 * Two thread-local variables back the slot. The setter writes them together, so code and text
 * belong to the same failure, and the getters read them without clearing.
 */
#include "halftone/ruk_dvn/dvn_error.h"

namespace vorn::ht::dvn {

namespace {

thread_local uint32_t t_engineError = 0;
thread_local const char* t_engineErrorText = "";

}  // namespace

void SetEngineError(uint32_t code, const char* text) {
  if (t_engineError != 0 && code != 0) return;
  t_engineError = code;
  t_engineErrorText = code != 0 && text != nullptr ? text : "";
}

uint32_t GetEngineError() { return t_engineError; }

const char* GetEngineErrorText() { return t_engineErrorText; }

}  // namespace vorn::ht::dvn
