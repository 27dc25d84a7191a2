// The page processor of spool type 5 (page commands): it checks each page
// against what the page-command printers take, hands the halftone stage a
// copy of the page whose ink images carry the halftone-input ink set, puts
// every band's channels into the printer's ink order and has the
// page-command stage compress and post it. The halftone stage runs on the
// bands only while dots are counted (parameter 1295 at 1 or 2).
#ifndef VORN_CORE_PIPELINE_JOB_CTRL_QCL3_H
#define VORN_CORE_PIPELINE_JOB_CTRL_QCL3_H

#include <cstdint>

#include "core/params/prt_info_set.h"
#include "core/pipeline/job_ctrl_base.h"

namespace vorn::core {

class COutputStageQcl3;

class CJobCtrlQcl3 : public CJobCtrlBase {
 public:
  // makers.halftone makes the plain halftone stage; the output stage is
  // always the page-command stage.
  explicit CJobCtrlQcl3(StageMakers makers = DefaultStageMakers());
  ~CJobCtrlQcl3() override;

  uint32_t Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) override;
  // The stages are made by Initialize.
  uint32_t CreateHalftoneStage() override { return 0; }
  uint32_t StartPage(CPRTInfoSet* page) override;
  uint32_t EndPage(int32_t terminate) override;
  uint32_t Terminate() override;
  uint32_t BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num, BANDBMP_INFO* bandbmps,
                   int32_t image_info_num, IMAGE_INFO* images, int32_t conv_info_num, int32_t flag) override;
  uint32_t FlushPage() override;
  void ReleaseStages() override;
  // A pixel-interleaved copy of the band bitmap in the order of the target
  // ink list (*out, freed with delete[]); false when none is needed or it
  // cannot be made.
  bool InterleaveChannels(BANDBMP_INFO* bandbmp, IMAGE_INFO* image, int32_t bytes_per_line, int32_t lines,
                          uint8_t** out) override;

  COutputStageQcl3* qcl3Stage() const { return qcl3_; }
  bool spotColor() const { return spotColor_; }
  // The copy of the page the halftone stage received.
  const CPRTInfoSet& halftonePage() const { return halftonePage_; }

 private:
  uint32_t CheckQcl3Page(const CPRTInfoSet& page);
  // InterleaveChannels with its result: 0x03000000 for a line pitch that
  // does not hold the image's width, 0x09000000 for memory.
  uint32_t MakeInterleaved(BANDBMP_INFO* bandbmp, IMAGE_INFO* image, int32_t bytes_per_line, int32_t lines,
                           uint8_t** out, bool* made, const int32_t** codes);
  uint32_t CountBandDots(int32_t area_info_num, int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps,
                         int32_t image_info_num, int32_t conv_info_num);

  COutputStageQcl3* qcl3_ = nullptr;  // output_, as its own class
  bool spotColor_ = false;
  CPRTInfoSet halftonePage_;
};

}  // namespace vorn::core

#endif
