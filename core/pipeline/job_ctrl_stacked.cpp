#include "core/pipeline/job_ctrl_stacked.h"

#include <memory>
#include <utility>

#include "vorn_result.h"

namespace vorn::core {

CJobCtrlStacked::CJobCtrlStacked(StageMakers makers) : CJobCtrlBase(std::move(makers)) {}

uint32_t CJobCtrlStacked::Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) {
  halftone_.reset();
  std::unique_ptr<CHalftoneStage> stage = makers_.stacked ? makers_.stacked(true, false) : nullptr;
  if (const uint32_t r = TakeHalftoneStage(std::move(stage)); r != VORN_OK) return r;
  return CJobCtrlBase::Initialize(spool_type, spool_func, user_data);
}

uint32_t CJobCtrlStacked::StartPage(CPRTInfoSet* page) {
  if (const uint32_t r = CheckPageStart(page); r != VORN_OK) return r;
  return StartStages(page, page);
}

uint32_t CJobCtrlStacked::EndPage(int32_t terminate) { return FlushAndEndOutputPage(terminate); }

uint32_t CJobCtrlStacked::Terminate() { return TerminateHalftoneFirst(); }

}  // namespace vorn::core
