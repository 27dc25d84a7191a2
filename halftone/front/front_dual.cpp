#include "halftone/front/front_variants.h"

namespace vorn::ht {

// Without engines a page has nothing to set up, convert or halftone: the
// page and band operations succeed without output.

uint32_t CHalftoneFrontDual::StartPage(const HT_SWITCH* switch_pos) {
  (void)switch_pos;
  return kResultOk;
}

uint32_t CHalftoneFrontDual::ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  (void)param;
  (void)out;
  return kResultOk;
}

uint32_t CHalftoneFrontDual::Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) {
  (void)param;
  (void)out;
  (void)flush;
  return kResultOk;
}

uint32_t CHalftoneFrontDual::EndPage() { return kResultOk; }

// The caller's page buffers hold the band lines at input resolution.

uint32_t CHalftoneFrontDual::GetInputBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(input_line_bytes().Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontDual::GetInputBufferExpansion(int32_t* p) {
  if (p == nullptr) return kErrParam;
  *p = h_expansion();
  return kResultOk;
}

uint32_t CHalftoneFrontDual::GetIntentBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(ByteCount(width()).Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontDual::GetCccBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(ByteCount(ccc_line_width()).Times(RoundedLines(line)).Times(4), pSize);
}

}  // namespace vorn::ht
