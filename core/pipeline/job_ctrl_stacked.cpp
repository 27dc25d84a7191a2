/*
 * Runs a page through a halftone stage and then an output stage, which may be missing. Initialize
 * installs the halftone stage before the base class starts up, and StartPage gives both stages the
 * same page. FlushPage and BandGap pass a failing stage call to StageFailure together with its
 * layer.
 */
#include "core/pipeline/job_ctrl_stacked.h"

#include <memory>
#include <utility>

#include "core/pipeline/stage_result.h"
#include "vorn_result.h"

namespace vorn::core {

CJobCtrlStacked::CJobCtrlStacked(StageMakers makers) : CJobCtrlBase(std::move(makers)) {}

uint32_t CJobCtrlStacked::Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) {
  // The old stage is dropped before its successor is made. Without a maker, TakeHalftoneStage gets
  // a null stage and its result decides whether Initialize goes on.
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

uint32_t CJobCtrlStacked::FlushPage() {
  if (halftone_ == nullptr || halftone_->GetEngineHandle(0, 0) == nullptr) return VORN_OK;
  if (const uint32_t r = halftone_->Remaind(); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
  CBandOutputSet* set = halftone_->GetOutput();
  if (set == nullptr || set->lineCount == 0) return VORN_OK;
  // A missing output stage matters only once there are lines to deliver, and OutputSkipped() turns
  // even that into success.
  if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT;
  uint32_t codes[kMaxChannels] = {};
  const int32_t ink_num = OutputInkCodes(codes);
  if (const uint32_t r = output_->BandOut(set, ink_num, codes, 0); r != VORN_OK) {
    return StageFailure(r, VORN_LAYER_OUTPUT);
  }
  return VORN_OK;
}

uint32_t CJobCtrlStacked::BandGap(int32_t mark, int32_t top) {
  if (output_ == nullptr || top <= mark) return VORN_OK;
  if (const uint32_t r = output_->MoveDown(mark, top); r != VORN_OK) return StageFailure(r, VORN_LAYER_OUTPUT);
  return VORN_OK;
}

}  // namespace vorn::core
