/*
 * Supplies the stage defaults that need no halftone module, which are a band check and two queries
 * that just succeed, and the factory of the plain stage.
 */
#include "core/pipeline/halftone_stage.h"

#include "common/platform/try_make.h"
#include "core/pipeline/halftone_stage_normal.h"
#include "vorn_result.h"

namespace vorn::core {

uint32_t CHalftoneStage::CheckBand(int32_t, const AREA_INFO*, int32_t, const BANDBMP_INFO* bandbmps,
                                   int32_t image_info_num, const IMAGE_INFO* images, int32_t) {
  // Pointers are tested before the count, so null images with a count of 0 give VORN_ERR_PARAM.
  if (bandbmps == nullptr || images == nullptr) return VORN_ERR_PARAM;
  return image_info_num >= 1 ? VORN_OK : VORN_ERR_PARAM_OUTRANGE;
}

uint32_t CHalftoneStage::GetIDFData1(void*, int32_t) { return VORN_OK; }

uint32_t CHalftoneStage::GetIDFData2(int32_t*, int32_t*, int32_t*, int32_t*, int32_t) { return VORN_OK; }

std::unique_ptr<CHalftoneStage> CreateHalftoneStageNormal() { return platform::TryMake<CHalftoneStageNormal>(); }

}  // namespace vorn::core
