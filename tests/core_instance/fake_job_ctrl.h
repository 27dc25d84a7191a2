// A page processor that records the calls it receives and answers with
// scripted results, so that the instance can be driven before the band
// pipeline exists.
#ifndef VORN_TESTS_CORE_INSTANCE_FAKE_JOB_CTRL_H
#define VORN_TESTS_CORE_INSTANCE_FAKE_JOB_CTRL_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/job_ctrl.h"
#include "vorn_result.h"

namespace vorn_test {

// Stands in for the page processor and lets a test steer it and look inside through one shared
// record. A test keeps a shared_ptr to the JobCtrlScript and gives another to each FakeJobCtrl;
// the fake turns a call into a name, and Answer logs it and looks up the scripted result. Because
// the test holds its own share, the record can still be read after the instance has destroyed the
// fake.
struct JobCtrlScript {
  std::vector<std::string> calls;       // every call, in order
  // Keys must match the logged text in full, with its argument where one is added: GetIDFData2 4,
  // not GetIDFData2.
  std::map<std::string, uint32_t> results;  // answer per operation name (0 when absent)
  // Stays -99 until Initialize runs.
  int32_t spool_type = -99;
  SPOOL_FUNC spool_func = nullptr;
  void* user_data = nullptr;
  void* param_manager = nullptr;
  void* logger = nullptr;
  bool destroyed = false;

  // The call is logged before the lookup, so a scripted failure shows up in calls too. An answer
  // stays in force until the test erases it.
  uint32_t Answer(const std::string& op) {
    calls.push_back(op);
    auto it = results.find(op);
    return it == results.end() ? VORN_OK : it->second;
  }
};

class FakeJobCtrl : public vorn::core::CJobCtrl {
 public:
  explicit FakeJobCtrl(std::shared_ptr<JobCtrlScript> script) : s_(std::move(script)) {}
  ~FakeJobCtrl() override { s_->destroyed = true; }

  // The arguments are stored before the answer is looked up, so a test can read them even when
  // Initialize is scripted to fail.
  uint32_t Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) override {
    s_->spool_type = spool_type;
    s_->spool_func = spool_func;
    s_->user_data = user_data;
    return s_->Answer("Initialize");
  }
  uint32_t StartJob() override { return s_->Answer("StartJob"); }
  uint32_t StartPage(vorn::core::CPRTInfoSet*) override { return s_->Answer("StartPage"); }
  uint32_t SendStartCommands() override { return s_->Answer("SendStartCommands"); }
  uint32_t EndPage(int32_t terminate) override { return s_->Answer("EndPage " + std::to_string(terminate)); }
  uint32_t EndJob() override { return s_->Answer("EndJob"); }
  uint32_t Terminate() override { return s_->Answer("Terminate"); }
  uint32_t GetIDFData1(void*, int32_t) override { return s_->Answer("GetIDFData1"); }
  // Leaves the four outputs unwritten; only the last argument goes into the logged name.
  uint32_t GetIDFData2(int32_t*, int32_t*, int32_t*, int32_t*, int32_t e) override {
    return s_->Answer("GetIDFData2 " + std::to_string(e));
  }
  uint32_t StartRepeatMode() override { return s_->Answer("StartRepeatMode"); }
  uint32_t DoRepeat() override { return s_->Answer("DoRepeat"); }
  uint32_t EndRepeatMode() override { return s_->Answer("EndRepeatMode"); }
  // Nothing is returned, so a result scripted for this name has no effect.
  void SetValueChanged(int32_t changed) override { s_->Answer("SetValueChanged " + std::to_string(changed)); }
  uint32_t SetLogger(vorn::core::CCoreTraceLog* trace) override {
    s_->logger = trace;
    return s_->Answer("SetLogger");
  }
  uint32_t SetPrtInfoSet(vorn::core::CPRTInfoSet*) override { return s_->Answer("SetPrtInfoSet"); }
  void SetParamManager(vorn::core::CParamManager* manager) override {
    s_->param_manager = manager;
    s_->Answer("SetParamManager");
  }
  // Not logged either, so expected call lists leave it out.
  void SetWorkerPool(std::shared_ptr<vorn::platform::WorkerPool>) override {}  // the fake runs no band work
  uint32_t CreateHalftoneStage() override { return s_->Answer("CreateHalftoneStage"); }
  uint32_t BandOut(int32_t, const AREA_INFO*, int32_t, BANDBMP_INFO*, int32_t, IMAGE_INFO*, int32_t, int32_t) override {
    return s_->Answer("BandOut");
  }
  uint32_t ReservedBandOut(int32_t, const AREA_INFO*, int32_t, BANDBMP_INFO*, int32_t, IMAGE_INFO*, int32_t,
                           int32_t) override {
    return s_->Answer("ReservedBandOut");
  }
  uint32_t FlushPage() override { return s_->Answer("FlushPage"); }
  void ReleaseStages() override { s_->Answer("ReleaseStages"); }
  // Returns false whatever is scripted and leaves the output pointer alone.
  bool InterleaveChannels(BANDBMP_INFO*, IMAGE_INFO*, int32_t, int32_t, uint8_t**) override {
    s_->Answer("InterleaveChannels");
    return false;
  }

 private:
  std::shared_ptr<JobCtrlScript> s_;
};

}  // namespace vorn_test

#endif
