// The page processor interface: the object a core instance drives for every
// job, page, band and repeat-mode call of the host.
#ifndef VORN_CORE_PIPELINE_JOB_CTRL_H
#define VORN_CORE_PIPELINE_JOB_CTRL_H

#include <cstdint>
#include <memory>

#include "common/platform/worker_pool.h"
#include "vornkg.h"

namespace vorn::core {

class CCoreTraceLog;
class CParamManager;
class CPRTInfoSet;

class CJobCtrl {
 public:
  virtual ~CJobCtrl() = default;
  virtual uint32_t Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) = 0;
  virtual uint32_t StartJob() = 0;
  virtual uint32_t StartPage(CPRTInfoSet* page) = 0;
  virtual uint32_t SendStartCommands() = 0;
  virtual uint32_t EndPage(int32_t terminate) = 0;
  virtual uint32_t EndJob() = 0;
  // Terminates and releases every stage whatever one of them meets (the
  // instance is deleted after it); the first failure.
  virtual uint32_t Terminate() = 0;
  virtual uint32_t GetIDFData1(void* data, int32_t line) = 0;
  virtual uint32_t GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) = 0;
  virtual uint32_t StartRepeatMode() = 0;
  virtual uint32_t DoRepeat() = 0;
  virtual uint32_t EndRepeatMode() = 0;
  virtual void SetValueChanged(int32_t changed) = 0;
  virtual uint32_t SetLogger(CCoreTraceLog* trace) = 0;
  virtual uint32_t SetPrtInfoSet(CPRTInfoSet* page) = 0;
  virtual void SetParamManager(CParamManager* manager) = 0;
  // The core instance's worker pool, on which the stages run their band
  // work; before Initialize. NULL (or never calling it) leaves every stage
  // on a pool of its own.
  virtual void SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) = 0;
  virtual uint32_t CreateHalftoneStage() = 0;
  // One band. The band bitmaps are the instance's copies, whose p_bits
  // points at one data pointer per channel of the bitmap's image; images
  // and the two counts are those of the validated page. flag is not used.
  virtual uint32_t BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                           BANDBMP_INFO* bandbmps, int32_t image_info_num, IMAGE_INFO* images,
                           int32_t conv_info_num, int32_t flag) = 0;
  virtual uint32_t ReservedBandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                   BANDBMP_INFO* bandbmps, int32_t image_info_num, IMAGE_INFO* images,
                                   int32_t conv_info_num, int32_t flag) = 0;
  virtual uint32_t FlushPage() = 0;
  virtual void ReleaseStages() = 0;
  virtual bool InterleaveChannels(BANDBMP_INFO* bandbmp, IMAGE_INFO* image, int32_t bytes_per_line,
                                  int32_t lines, uint8_t** out) = 0;
};

// The page processor for a spool type and the value of parameter 1610
// (nullptr when absent); nullptr when none can be made.
std::unique_ptr<CJobCtrl> CreateJobCtrl(int32_t spool_type, const int32_t* value1610);

}  // namespace vorn::core

#endif
