// The page processors' shared implementation and the plain page processor.
//
// A page processor owns a halftone stage and an output stage, passes every
// job, page, band and repeat call on to them in a fixed order, checks each
// band against the page before a stage sees it, prepares the band
// (sub-sampling for ink-amount pages, 16-bit planar input made 8-bit) and
// adds the layer bits 0x00100000 (halftone stage) and 0x00200000 (output
// stage) to the stages' failures where its steps say so. Every failure it
// passes on carries a kind byte (StageFailure, stage_result.h).
//
// Spool type 7 has no output stage: every step that would call it counts as
// a success, and termination releases what exists.
#ifndef VORN_CORE_PIPELINE_JOB_CTRL_BASE_H
#define VORN_CORE_PIPELINE_JOB_CTRL_BASE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/platform/error_text.h"
#include "core/diag/image_dump.h"
#include "core/pipeline/halftone_stage.h"
#include "core/pipeline/image_table.h"
#include "core/pipeline/job_ctrl.h"
#include "core/pipeline/output_stage.h"

namespace vorn::core {

// How a page processor makes its stages.
struct StageMakers {
  std::function<std::unique_ptr<CHalftoneStage>()> halftone;
  // The stacked halftone stage with its two engine switches.
  std::function<std::unique_ptr<CHalftoneStage>(bool rukOn, bool dvnOn)> stacked;
  // spoolType and the count and values of parameter 303.
  std::function<std::unique_ptr<COutputStage>(int32_t spoolType, int32_t count, const int32_t* values)> output;
};
// The plain and the stacked halftone stages and the output stage of the
// spool type.
StageMakers DefaultStageMakers();

class CJobCtrlBase : public CJobCtrl {
 public:
  static constexpr int32_t kMaxAreas = 10;
  static constexpr int32_t kMaxBandBmps = 10;
  static constexpr int32_t kMaxImages = CImageTable::kMaxImages;
  static constexpr int32_t kMaxChannels = VORN_INK_NUM_MAX;
  static constexpr int32_t kMaxGroups = 3;
  static constexpr int32_t kNoOutputSpoolType = 7;
  static constexpr uint32_t kSeedStart = 111;

  explicit CJobCtrlBase(StageMakers makers);
  ~CJobCtrlBase() override;

  uint32_t Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) override;
  uint32_t StartJob() override;
  uint32_t StartPage(CPRTInfoSet* page) override;
  uint32_t SendStartCommands() override;
  uint32_t EndPage(int32_t terminate) override;
  uint32_t EndJob() override;
  uint32_t Terminate() override;
  uint32_t GetIDFData1(void* data, int32_t line) override;
  uint32_t GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) override;
  uint32_t StartRepeatMode() override;
  uint32_t DoRepeat() override;
  uint32_t EndRepeatMode() override;
  void SetValueChanged(int32_t changed) override;
  uint32_t SetLogger(CCoreTraceLog* trace) override;
  uint32_t SetPrtInfoSet(CPRTInfoSet* page) override;
  void SetParamManager(CParamManager* manager) override;
  void SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) override;
  uint32_t BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num, BANDBMP_INFO* bandbmps,
                   int32_t image_info_num, IMAGE_INFO* images, int32_t conv_info_num, int32_t flag) override;
  uint32_t ReservedBandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                           BANDBMP_INFO* bandbmps, int32_t image_info_num, IMAGE_INFO* images, int32_t conv_info_num,
                           int32_t flag) override;
  uint32_t FlushPage() override;
  void ReleaseStages() override;
  bool InterleaveChannels(BANDBMP_INFO* bandbmp, IMAGE_INFO* image, int32_t bytes_per_line, int32_t lines,
                          uint8_t** out) override;

  CHalftoneStage* halftoneStage() const { return halftone_.get(); }
  COutputStage* outputStage() const { return output_.get(); }
  // The band's areas as the last band left them (clip rectangles absolute).
  const AREA_INFO* areaTable() const { return areas_; }
  int32_t continuityMark() const { return continuityMark_; }
  uint32_t seed(int32_t image) const { return seeds_[image]; }
  int32_t endMode() const { return endMode_; }

 protected:
  // Writes text (formatted into the message buffer) to the trace log.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // No output stage, and none is wanted: the step counts as a success.
  bool OutputSkipped() const { return output_ == nullptr && spoolType_ == kNoOutputSpoolType; }

  // The band's copies: areas, band bitmaps and their channel pointers.
  struct BandCopy {
    AREA_INFO areas[kMaxAreas];
    BANDBMP_INFO bandbmps[kMaxBandBmps];
    void* channels[kMaxBandBmps][kMaxChannels];
  };

  // Page start: reads the end mode and checks the page (texts and codes of
  // the page check).
  uint32_t CheckPageStart(CPRTInfoSet* page);
  // Page start of both stages: halftoneInput to the halftone stage, page
  // to the output stage with the halftone stage's ink order; clears the
  // continuity mark, the settings-changed flag and the seeds.
  uint32_t StartStages(CPRTInfoSet* halftoneInput, CPRTInfoSet* page);
  // The first band steps: copies (sub-sampled) and checks the band, makes
  // the clip rectangles absolute into areaTable(), flushes the halftone
  // stage when the band does not continue the last one, copies the images
  // into imageTable_. *remains false: nothing of the band is left (result 0).
  uint32_t EnterBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images, BandCopy* copy,
                     bool* remains);
  // Called by EnterBand after the flush, with the line continuity mark
  // and the band's clip top: a processor that announces skipped lines to
  // the output stage does it here. 0: nothing to announce.
  virtual uint32_t BandGap(int32_t /*mark*/, int32_t /*top*/) { return 0; }
  // Whether BandOut stops at a band the halftone stage refuses (true), or
  // goes on with a band that then produces no lines.
  virtual bool SetBandRefusalFails() const { return true; }
  // Makes 16-bit planar band bitmap i 8-bit into the image's buffer.
  uint32_t ConvertPlanar16(int32_t i, const AREA_INFO& area, BANDBMP_INFO* bandbmp, void** channels);
  // The halftone stage's output ink list as codes.
  int32_t OutputInkCodes(uint32_t* codes) const;
  // Makes stage the halftone stage (the one before is deleted) and hands it
  // the parameter manager, the trace log, the page description and the
  // worker pool; VORN_ERR_MEMORY for NULL.
  uint32_t TakeHalftoneStage(std::unique_ptr<CHalftoneStage> stage);
  // The page end of the processors that end no halftone page: the halftone
  // stage's held lines flushed, then the output stage's page ended (with
  // the output layer bits).
  uint32_t FlushAndEndOutputPage(int32_t terminate);
  // Termination of the processors that make their stages in Initialize:
  // the halftone engines first, then the output stage, whose result is
  // returned; both stages are released.
  uint32_t TerminateHalftoneFirst();

  StageMakers makers_;
  CParamManager* manager_ = nullptr;
  std::unique_ptr<COutputStage> output_;
  std::unique_ptr<CHalftoneStage> halftone_;
  CPRTInfoSet* page_ = nullptr;
  CCoreTraceLog* trace_ = nullptr;
  // The instance's pool, handed to every stage made (NULL: none yet).
  std::shared_ptr<platform::WorkerPool> pool_;
  int32_t spoolType_ = -1;
  AREA_INFO areas_[kMaxAreas] = {};
  int32_t endMode_ = 0;
  int32_t continuityMark_ = 0;
  CImageTable imageTable_;

 private:
  // Copies (and for ink-amount pages sub-samples) the band; false when
  // nothing of it remains.
  bool PrepareBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                   const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images, BandCopy* copy);
  uint32_t ValidateBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                        const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images);
  uint32_t StartHeadDumps();

  std::vector<uint8_t> planarBuffers_[kMaxImages];
  uint32_t seeds_[kMaxImages] = {};
  CImageDump headDumps_[kMaxGroups];
  platform::ErrorText message_;
};

// The plain page processor: halftoning with the plain halftone stage.
class CJobCtrlNormal : public CJobCtrlBase {
 public:
  explicit CJobCtrlNormal(StageMakers makers = DefaultStageMakers());

  uint32_t Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) override;
  uint32_t CreateHalftoneStage() override;
};

// Advances the band dither seed n steps (seed := seed * 48828125 + 1 mod
// 2^32 per step).
uint32_t AdvanceSeed(uint32_t seed, uint64_t n);

}  // namespace vorn::core

#endif
