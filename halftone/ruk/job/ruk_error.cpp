#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// The detail table has a single entry: the empty text.
constexpr const char* kDetailText = "";

struct ErrorState {
  uint32_t code = 0;
  const char* detail = kDetailText;
};

thread_local ErrorState t_error;

}  // namespace

void SetErrorCode(uint32_t code) {
  if (t_error.code != 0 && code != 0) return;
  t_error.code = code;
  t_error.detail = kDetailText;
}

uint32_t GetErrorCode(const char** detail) {
  if (detail != nullptr) *detail = t_error.detail;
  return t_error.code;
}

}  // namespace vorn::ht
