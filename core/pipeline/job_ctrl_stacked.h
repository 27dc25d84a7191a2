// The page processor of stacked printing (parameter 1610 at least 1, every
// spool type but 5): layered halftoning with the stacked halftone stage,
// which it makes in Initialize with the first-generation engines on.
#ifndef VORN_CORE_PIPELINE_JOB_CTRL_STACKED_H
#define VORN_CORE_PIPELINE_JOB_CTRL_STACKED_H

#include <cstdint>

#include "core/pipeline/job_ctrl_base.h"

namespace vorn::core {

class CJobCtrlStacked : public CJobCtrlBase {
 public:
  // makers.stacked makes the halftone stage.
  explicit CJobCtrlStacked(StageMakers makers = DefaultStageMakers());

  uint32_t Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) override;
  // The stage is made by Initialize.
  uint32_t CreateHalftoneStage() override { return VORN_OK; }
  // The page check and both stages' page start; no head dumps.
  uint32_t StartPage(CPRTInfoSet* page) override;
  // Flushes the halftone stage and ends the output stage's page.
  uint32_t EndPage(int32_t terminate) override;
  uint32_t Terminate() override;
  // The lines the halftone stage still holds to the output stage; a flush
  // without lines asks the output stage nothing.
  uint32_t FlushPage() override;

 protected:
  // Lines skipped between bands (or above the page's first band) are
  // announced to the output stage: MoveDown(mark, top).
  uint32_t BandGap(int32_t mark, int32_t top) override;
  // A refused band goes on and produces no lines.
  bool SetBandRefusalFails() const override { return false; }
};

}  // namespace vorn::core

#endif
