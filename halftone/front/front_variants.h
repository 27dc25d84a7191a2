// The two engine fronts: the single-engine front of the plain halftone stage
// (first-generation engine only, scaled to the engine's resolution, own page
// buffers) and the dual-engine front of the stacked stage (engines switched
// by the record, input resolution, the caller's page buffers).
#ifndef VORN_HALFTONE_FRONT_FRONT_VARIANTS_H
#define VORN_HALFTONE_FRONT_FRONT_VARIANTS_H

#include "halftone/front/halftone_front.h"

namespace vorn::ht {

class CHalftoneFrontSingle final : public CHalftoneFront {
 public:
  CHalftoneFrontSingle() : CHalftoneFront(true, false) {}

  uint32_t StartPage(const HT_SWITCH* switch_pos) override;
  uint32_t ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) override;
  uint32_t Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) override;
  uint32_t EndPage() override;
  uint32_t GetInputBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetInputBufferExpansion(int32_t* p) override;
  uint32_t GetIntentBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetCccBufferSize(uint32_t* pSize, int32_t line) override;
};

class CHalftoneFrontDual final : public CHalftoneFront {
 public:
  CHalftoneFrontDual(bool ruk_on, bool dvn_on) : CHalftoneFront(ruk_on, dvn_on) {}

  uint32_t StartPage(const HT_SWITCH* switch_pos) override;
  uint32_t ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) override;
  uint32_t Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) override;
  uint32_t EndPage() override;
  uint32_t GetInputBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetInputBufferExpansion(int32_t* p) override;
  uint32_t GetIntentBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetCccBufferSize(uint32_t* pSize, int32_t line) override;
};

}  // namespace vorn::ht

#endif
