// One instance, one call at a time, through the exports of libvornkg.so over
// the whole job's files and the stand-in modules: the host's callbacks
// calling the exports of their own instance (on the spool thread while the
// host's call waits for it, and inside the host's call), another thread
// calling while a call runs, and several threads driving one instance.
// Every such call is refused at once with the call-order code and writes
// nothing, and the job prints what it prints without them. A watchdog fails
// a test that deadlocks instead of letting it hang.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core_diag/diag_env.h"
#include "tests/support/instance_calls.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/job_files.h"
#include "vornkg.h"

namespace vorn_test {
namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
constexpr int32_t kBandLines = 8;

// The host's side of one instance: what arrived, and what its callback does.
struct HostSide {
  VORN_HANDLE handle = 0;
  std::vector<uint8_t> received;
  // Run at every callback once the host knows its handle (the core already
  // sends data while the instance is created).
  std::function<void()> on_callback;

  void Callback() {
    if (on_callback && handle != 0) on_callback();
  }
};

uint32_t TakeBlock(void* user, const uint8_t* data, uint32_t size) {
  auto* host = static_cast<HostSide*>(user);
  if (data != nullptr) host->received.insert(host->received.end(), data, data + size);
  host->Callback();
  return 1;
}

uint32_t TakePlanes(void* user, uint8_t** planes, int32_t ink_num, const uint32_t* ink_order, const VORN_RECT* rect,
                    int32_t, int32_t bytes_for_next_line, int32_t) {
  auto* host = static_cast<HostSide*>(user);
  const size_t bytes = static_cast<size_t>(bytes_for_next_line) * static_cast<size_t>(rect->bottom - rect->top);
  for (int32_t k = 0; k < ink_num; ++k) {
    host->received.push_back(static_cast<uint8_t>(ink_order[k]));
    if (planes[k] != nullptr) host->received.insert(host->received.end(), planes[k], planes[k] + bytes);
  }
  host->Callback();
  return 1;
}

SPOOL_FUNC CallbackFor(int32_t spool) {
  return spool == 3 ? reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&TakePlanes)) : &TakeBlock;
}

class InstanceCalls : public DiagTest {
 protected:
  InstanceCalls() {
    ht_.Reset();
    ht_.SetOption("inks", 2);
    ht_.SetData("ink_codes", std::vector<int32_t>{201, 202});
    const std::string standins = std::string(VORN_LIB_DIR) + "/standin";
    std::filesystem::create_directory(root / "ring");
    std::filesystem::create_directory(root / "direct");
    ring_ini_ = vorn::fixtures::WriteJobFiles(root / "ring", vorn::fixtures::StandinModules(standins)).ini;
    vorn::fixtures::JobOptions direct;
    direct.spool_buffer_mb = 0;  // the data callback then runs inside the host's calls
    direct_ini_ = vorn::fixtures::WriteJobFiles(root / "direct", vorn::fixtures::StandinModules(standins), direct).ini;
    for (auto& p : planes_) p.assign(size_t{kWidth} * kHeight, 0x55);
  }

  // Creates the instance and runs a job of one 64 x 32 ink-plane page into
  // inks 201 and 202, in four bands. Returns the results of the host's
  // calls from the job start on.
  std::vector<uint32_t> PrintPage(HostSide& host, const std::string& ini, int32_t spool, bool delete_it = true) {
    EXPECT_EQ(VORN_CreateInstance2(&host.handle, ini.c_str(), spool, CallbackFor(spool), &host), VORN_OK);
    return PrintJob(host, delete_it);
  }
  std::vector<uint32_t> PrintJob(HostSide& host, bool delete_it = true) {
    const VORN_HANDLE h = host.handle;
    int32_t channels[2] = {201, 202};
    int32_t inks[2] = {201, 202};
    BASE_INFO base{0, kWidth, kHeight, 0, nullptr, 0, nullptr};
    IMAGE_INFO image{720, 720, kWidth, kHeight, 3, 2, channels, 1};
    CONV_INFO conv{0, 2, inks, 0, 0, nullptr};
    std::vector<uint32_t> results = {VORN_StartJob(h), VORN_StartPage(h, &base, 1, &image, 1, &conv)};
    for (int32_t top = 0; top < kHeight; top += kBandLines) {
      AREA_INFO area{{0, top, kWidth, top + kBandLines}, {-1, -1, -1, -1}};
      const size_t at = size_t{kWidth} * static_cast<size_t>(top);
      void* pointers[2] = {planes_[0].data() + at, planes_[1].data() + at};
      BANDBMP_INFO bmp{pointers, kWidth, 0};
      results.push_back(VORN_BandOut2(h, 1, &area, 1, &bmp, 0));
    }
    results.push_back(VORN_EndPage(h, 0));
    results.push_back(VORN_EndJob(h));
    if (delete_it) results.push_back(VORN_DeleteInstance(h));
    return results;
  }

  static std::vector<uint32_t> AllOk(size_t n) { return std::vector<uint32_t>(n, VORN_OK); }

  vorn::standin::StandinControl ht_{std::string(VORN_LIB_DIR) + "/standin/" + vorn::standin::kHt};
  std::string ring_ini_, direct_ini_;
  std::vector<uint8_t> planes_[2];
};

// The callback calls every kind of export on its own instance at each call:
// on the spool thread (while the host's call waits for the ring to drain),
// and inside the host's call (the data callback without a ring, the
// halftone callback). Each is refused, and the job prints byte for byte
// what it prints with a quiet callback.
TEST_F(InstanceCalls, TheCallbackCannotCallItsOwnInstance) {
  Watchdog watchdog("TheCallbackCannotCallItsOwnInstance");
  const struct {
    const char* where;
    bool ring;
    int32_t spool;
  } cases[] = {
      {"the spool thread", true, 0},
      {"the data callback inside the host's call", false, 0},
      {"the halftone callback inside the host's call", true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string& ini = c.ring ? ring_ini_ : direct_ini_;
    HostSide quiet;
    ASSERT_EQ(PrintPage(quiet, ini, c.spool), AllOk(9));
    ASSERT_FALSE(quiet.received.empty());

    HostSide host;
    std::vector<std::string> wrong;
    host.on_callback = [&host, &wrong] {
      for (std::string& w : CallsThatMustBeRefused(host.handle)) wrong.push_back(std::move(w));
    };
    EXPECT_EQ(PrintPage(host, ini, c.spool), AllOk(9));
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_TRUE(host.received == quiet.received) << "the stream differs";
  }
}

// While the host's call waits in its callback, another thread's calls on
// the instance are refused, VORN_DeleteInstance among them; once the call
// has returned, the instance prints on and the other thread deletes it.
TEST_F(InstanceCalls, AnotherThreadIsRefusedWhileACallRuns) {
  Watchdog watchdog("AnotherThreadIsRefusedWhileACallRuns");
  HostSide host;
  std::mutex mutex;
  std::condition_variable changed;
  bool in_callback = false, other_done = false;
  host.on_callback = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (other_done) return;
    in_callback = true;
    changed.notify_all();
    changed.wait(lock, [&] { return other_done; });
  };
  std::vector<std::string> wrong;
  std::thread other([&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return in_callback; });
    }
    wrong = CallsThatMustBeRefused(host.handle);
    std::lock_guard<std::mutex> lock(mutex);
    other_done = true;
    changed.notify_all();
  });
  const std::vector<uint32_t> results = PrintPage(host, direct_ini_, 0, false);
  other.join();
  EXPECT_EQ(results, AllOk(8));
  EXPECT_EQ(wrong, std::vector<std::string>{});

  uint32_t deleted = VORN_ERR_INTERNAL;
  std::thread([&] { deleted = VORN_DeleteInstance(host.handle); }).join();
  EXPECT_EQ(deleted, VORN_OK);
  EXPECT_EQ(VORN_StartJob(host.handle), VORN_ERR_PARAM_NOT_SUPPORT);

  HostSide quiet;
  ASSERT_EQ(PrintPage(quiet, direct_ini_, 0), AllOk(9));
  EXPECT_TRUE(host.received == quiet.received) << "the stream differs";
}

// Four threads start and end jobs on one instance (with its spool ring and
// thread) at once: each call succeeds or is refused with the call-order
// code, and the instance then prints a job as usual.
TEST_F(InstanceCalls, SeveralThreadsOnOneInstance) {
  Watchdog watchdog("SeveralThreadsOnOneInstance");
  HostSide host;
  ASSERT_EQ(VORN_CreateInstance2(&host.handle, ring_ini_.c_str(), 0, &TakeBlock, &host), VORN_OK);
  constexpr int kThreads = 4, kRounds = 20;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        std::array<int32_t, 8> values{};
        uint32_t count = values.size();
        const uint32_t results[] = {VORN_StartJob(host.handle), VORN_GetValue(host.handle, 102, values.data(), &count),
                                    VORN_EndJob(host.handle)};
        for (uint32_t r : results) {
          if (r != VORN_OK && r != VORN_ERR_CALL_ORDER) wrong[t].push_back(HexCode(r));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], std::vector<std::string>{}) << "thread " << t;

  // A job may still be open: end it, then print.
  const uint32_t ended = VORN_EndJob(host.handle);
  EXPECT_TRUE(ended == VORN_OK || ended == VORN_ERR_CALL_ORDER) << HexCode(ended);
  host.received.clear();
  EXPECT_EQ(PrintJob(host), AllOk(9));
  EXPECT_FALSE(host.received.empty());
}

}  // namespace
}  // namespace vorn_test
