// The spool thread hands the host a block after the host's call that wrote
// it has returned, and the host's callback then calls the exports of its
// own instance: no call of the host runs, and still every one is refused,
// since the spool thread is the instance's.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/pipeline/spool.h"
#include "job_fixture.h"
#include "tests/support/instance_calls.h"

namespace vorn_test {
namespace {

// The host: its callback waits until the host's call has returned, then
// calls the exports of the instance.
struct LateHost {
  VORN_HANDLE handle = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool call_returned = false, called = false;
  std::vector<std::string> wrong;

  static uint32_t Receive(void* self, const uint8_t*, uint32_t) {
    auto& host = *static_cast<LateHost*>(self);
    std::unique_lock<std::mutex> lock(host.mutex);
    host.changed.wait(lock, [&] { return host.call_returned; });
    if (!host.called) host.wrong = CallsThatMustBeRefused(host.handle);
    host.called = true;
    host.changed.notify_all();
    return 1;
  }
};

// An output stage whose job start leaves a block in its spool's ring, for
// the spool thread to deliver to the late host once the call has returned.
class LingeringOutputStage : public RecordingOutputStage {
 public:
  LingeringOutputStage(std::shared_ptr<StageScript> s, int32_t spoolType, LateHost* host)
      : RecordingOutputStage(std::move(s), spoolType), host_(host) {}

  uint32_t Initialize(int32_t spoolType, SPOOL_FUNC, void*) override {
    spool_ = std::make_unique<vorn::core::CSpool>(spoolType, &LateHost::Receive, host_);
    spool_->SetParamManager(paramManager());
    return VORN_OK;
  }
  uint32_t StartJob() override {
    int32_t megabytes = 1;
    if (spool_->StartSpoolThread(&megabytes) != VORN_OK || !spool_->ThreadRunning()) return VORN_ERR_INTERNAL;
    static const uint8_t kBlock[] = {0x1B, 0x40};
    return spool_->SendHostData(kBlock, sizeof kBlock) != 0 ? VORN_OK : VORN_ERR_SPOOL;
  }
  uint32_t EndJob() override { return spool_->StopSpoolThread(); }
  uint32_t Terminate() override { return spool_->StopSpoolThread(); }

 private:
  LateHost* host_;
  std::unique_ptr<vorn::core::CSpool> spool_;
};

class SpoolCallback : public JobFixture {};

TEST_F(SpoolCallback, TheSpoolThreadCannotCallItsInstanceBetweenTheHostsCalls) {
  Watchdog watchdog("TheSpoolThreadCannotCallItsInstanceBetweenTheHostsCalls");
  LateHost host;
  auto s = script;
  ASSERT_EQ(Create(0, Document(),
                   [s, &host] {
                     vorn::core::StageMakers m = RecordingMakers(s);
                     m.output = [s, &host](int32_t spoolType, int32_t,
                                           const int32_t*) -> std::unique_ptr<vorn::core::COutputStage> {
                       return std::make_unique<LingeringOutputStage>(s, spoolType, &host);
                     };
                     return m;
                   }),
            VORN_OK);
  host.handle = handle;
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  {
    std::unique_lock<std::mutex> lock(host.mutex);
    host.call_returned = true;
    host.changed.notify_all();
    host.changed.wait(lock, [&] { return host.called; });
  }
  EXPECT_EQ(host.wrong, std::vector<std::string>{});
  EXPECT_EQ(VORN_EndJob(handle), VORN_OK);
  EXPECT_EQ(VORN_DeleteInstance(handle), VORN_OK);
  handle = 0;
}

}  // namespace
}  // namespace vorn_test
