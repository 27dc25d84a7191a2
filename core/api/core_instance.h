// The core instance behind a VORN_ handle: everything one host job needs,
// and the checks each export makes before it hands a call on.
#ifndef VORN_CORE_API_CORE_INSTANCE_H
#define VORN_CORE_API_CORE_INSTANCE_H

#include <cstdint>
#include <functional>
#include <memory>

#include "common/platform/error_text.h"
#include "common/platform/worker_pool.h"
#include "core/api/call_order.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/print_mode_source.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/job_ctrl.h"
#include "vornkg.h"

namespace vorn::core {

// Where an instance gets its print-mode resource and its page processor.
struct CoreInstanceParts {
  std::function<std::unique_ptr<CPrintModeSource>()> make_print_mode = &MakePrintModeResource;
  std::function<std::unique_ptr<CJobCtrl>(int32_t spool_type, const int32_t* value1610)> create_job_ctrl =
      &CreateJobCtrl;
};

class CCoreInstance {
 public:
  explicit CCoreInstance(CoreInstanceParts parts = {});
  virtual ~CCoreInstance();
  CCoreInstance(const CCoreInstance&) = delete;
  CCoreInstance& operator=(const CCoreInstance&) = delete;

  virtual uint32_t GetIDFData1(void* data, int32_t line);
  virtual uint32_t GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e);

  // Creation steps after the instance is allocated.
  uint32_t CreateInstanceInit(int32_t spool_type, const char* ini_path, SPOOL_FUNC spool_func, void* user_data);
  // Deletion: terminates and deletes the page processor; its first
  // failure, or 0. The caller destroys the instance either way.
  uint32_t DeleteInstance();

  uint32_t StartJob();
  uint32_t EndJob();
  uint32_t StartPage(const BASE_INFO* base_info, int32_t image_info_num, const IMAGE_INFO* image_info,
                     int32_t conv_info_num, const CONV_INFO* conv_info);
  uint32_t EndPage(int32_t terminate);
  uint32_t StartRepeatMode();
  uint32_t DoRepeat();
  uint32_t EndRepeatMode();
  uint32_t BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                   const BANDBMP_INFO* bandbmps);
  uint32_t BandOut2(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                    const BANDBMP_INFO* bandbmps, int32_t flag);
  uint32_t HtBandOutQB(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                       const BANDBMP_INFO* bandbmps, int32_t flag);

  uint32_t GetValue(uint32_t param_id, void* p_value, uint32_t* p_value_num);
  uint32_t SetValue(uint32_t param_id, const void* p_value, int32_t value_num);
  uint32_t PrvGetValue(int32_t param_id, void* p_value, uint32_t* p_value_num);
  uint32_t PrvSetValue(int32_t param_id, const void* the_value, int32_t num);
  uint32_t EnumPmIndex(int32_t* p_pm_index, int32_t* p_data_num);
  uint32_t EnumPmInfoID(uint32_t* p_param_id, int32_t* p_data_num);
  uint32_t GetPmInfoValue(int32_t pmindex, uint32_t param_id, int32_t* p_value, int32_t* p_value_num);

  uint32_t PrvPrepareReqResource();
  // Runs the checks and loop of VORN_PrvGetIDFData1 after the frame's
  // argument checks; a call-order refusal comes back as *refused.
  uint32_t PrvGetIDFData1(void** pp_data, int32_t* p_info, bool* refused);
  uint32_t PrvGetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d);

  // How the value trace shows the values of a public id (by its value type);
  // kNone when it does not convert.
  TraceValueForm TraceForm(uint32_t public_id) const;

  // Internal read of a parameter on the side of an operation.
  uint32_t ReadParam(uint32_t id, void** pointer, int32_t* count);

  void StoreErrDetails(uint32_t code);
  uint32_t detail_layer() const { return detail_layer_; }
  uint32_t detail_code() const { return detail_code_; }

  CCoreTraceLog& trace() { return trace_; }
  CParamManager& manager() { return manager_; }
  CParamStore& store() { return store_; }
  CPRTInfoSet& prt_info_set() { return prt_info_set_; }
  const CCallOrder& call_order() const { return call_order_; }
  int32_t spool_type() const { return spool_type_; }
  bool has_page_processor() const { return job_ctrl_ != nullptr; }
  CJobCtrl* page_processor() const { return job_ctrl_.get(); }
  // The geometric page processor of the current page; nullptr without one.
  CJobCtrl* geometric_page_processor() const { return geometric_.get(); }
  // The page description that the host's bands are checked against: the
  // geometric pre-pass's when it exists.
  CPRTInfoSet& BandPage();

  // Steps of VORN_StartPage: the page's parameters before and after its
  // check, and the page's ink classification (parameter 2357).
  uint32_t StartPagePrepare(BASE_INFO* base_info, int32_t image_info_num, const IMAGE_INFO* image_info,
                            int32_t conv_info_num, const CONV_INFO* conv_info);
  uint32_t ClassifyPageInks(int32_t image_info_num, const IMAGE_INFO* image_info, int32_t conv_info_num,
                            const CONV_INFO* conv_info);
  // Parameter 1297 split into the profile data 1072 and 1076; 1077 and
  // 1078 joined into 1076.
  uint32_t SplitProfileBlob();
  uint32_t JoinProfilePair();
  // The channel pointers of band bitmap i: the host's list (one pointer per
  // channel of its image) with each channel that stands for several split
  // into them, side by side in its pixel.
  void SplitHostChannels(int32_t i, void* const* host, void** channels);
  // The checks every band export ends in, then the page processor's band.
  uint32_t BandOutCore(int32_t area_info_num, const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                       const BANDBMP_INFO* p_bandbmp_info, int32_t flag);

 private:
  uint32_t CheckSpoolType(int32_t* spool_type, SPOOL_FUNC spool_func);
  // Writes text as an error of this call.
  void Error(const char* text);
  void ErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  uint32_t NoPageProcessor();
  // The page processor of the current page: the geometric one when it
  // exists.
  CJobCtrl* CurrentJobCtrl() const { return geometric_ != nullptr ? geometric_.get() : job_ctrl_.get(); }
  // Writes the parameter manager's message of the last write, if any.
  void ShowManagerMessage();

  CoreInstanceParts parts_;
  // Members in the order the instance owns them (and destroys them in
  // reverse).
  CPRTInfoSet prt_info_set_;
  CParamManager manager_;
  CCoreTraceLog trace_;
  CParamStore store_;
  std::unique_ptr<CPrintModeSource> resource_;
  platform::ErrorText message_;
  CCallOrder call_order_;
  // The one worker pool of the instance: every stage of its page processors
  // runs its band work on it.
  std::shared_ptr<platform::WorkerPool> pool_ = std::make_shared<platform::WorkerPool>();
  // The page processor, owned, and the geometric page processor that wraps
  // it for one page of spool type 6 (current while it exists).
  std::unique_ptr<CJobCtrl> job_ctrl_;
  std::unique_ptr<CJobCtrl> geometric_;
  uint32_t detail_layer_ = 0;
  uint32_t detail_code_ = 0;
  int32_t area_limit_ = 0;     // parameter 282 at the last band
  int32_t bandbmp_limit_ = 0;  // parameter 283 (or 1) at the last band
  int32_t spool_type_ = -1;
};

}  // namespace vorn::core

#endif
