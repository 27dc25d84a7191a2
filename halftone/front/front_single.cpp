#include "halftone/front/front_variants.h"

namespace vorn::ht {

// Without a first-generation engine a page has nothing to set up, convert
// or halftone: the page and band operations succeed without output.

uint32_t CHalftoneFrontSingle::StartPage(const HT_SWITCH* switch_pos) {
  (void)switch_pos;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  (void)param;
  (void)out;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) {
  (void)param;
  (void)out;
  (void)flush;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::EndPage() { return kResultOk; }

// The page buffers hold the band lines scaled to S percent of the image.

uint32_t CHalftoneFrontSingle::GetInputBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(
      input_line_bytes().Times(scale_percent()).Over(100).Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontSingle::GetInputBufferExpansion(int32_t* p) {
  // The single-engine front scales its own buffers: there is no factor, and
  // the caller's value stays as it is.
  (void)p;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::GetIntentBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(
      ByteCount(width()).Times(scale_percent()).Over(100).Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontSingle::GetCccBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(ByteCount(ccc_line_width())
                       .Times(scale_percent())
                       .Over(100)
                       .Times(RoundedLines(line))
                       .Times(4),
                   pSize);
}

}  // namespace vorn::ht
