// Test tooling for calls on an instance while another call on it runs: the
// exports that must then be refused, and a watchdog that fails a test that
// deadlocks instead of letting it hang.
#ifndef VORN_TESTS_SUPPORT_INSTANCE_CALLS_H
#define VORN_TESTS_SUPPORT_INSTANCE_CALLS_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn_result.h"
#include "vornkg.h"

namespace vorn_test {

// Ends the process when the test it guards has not finished in time.
class Watchdog {
 public:
  explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(30))
      : thread_([this, what, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "%s: not finished after %lld s, a deadlock\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

inline std::string HexCode(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Calls every kind of export on h, each of which must be refused with the
// call-order code and write nothing through its pointers; returns what was
// not so. (A refused call reads none of its records, so the band is any.)
inline std::vector<std::string> CallsThatMustBeRefused(VORN_HANDLE h) {
  std::vector<std::string> wrong;
  const auto expect = [&wrong](const char* what, uint32_t r) {
    if (r != VORN_ERR_CALL_ORDER) wrong.push_back(std::string(what) + " gave " + HexCode(r));
  };
  char canary[] = "canary";
  uint32_t layer = 0xAAAAu, detail = 0xBBBBu;
  char* text = canary;
  expect("VORN_GetErrDetails", VORN_GetErrDetails(h, &layer, &detail, &text));
  if (layer != 0xAAAAu || detail != 0xBBBBu || text != canary) wrong.push_back("VORN_GetErrDetails wrote its answers");
  std::array<int32_t, 64> values{};
  uint32_t count = values.size();
  expect("VORN_GetValue", VORN_GetValue(h, 102, values.data(), &count));
  if (count != values.size()) wrong.push_back("VORN_GetValue wrote its count");
  count = values.size();
  expect("VORN_PrvGetValue", VORN_PrvGetValue(h, 258, values.data(), &count));
  const int32_t mode = 0;
  expect("VORN_SetValue", VORN_SetValue(h, 102, &mode, 1));
  std::array<uint8_t, 16> pixels{};
  AREA_INFO area{{0, 0, 4, 1}, {-1, -1, -1, -1}};
  BANDBMP_INFO bmp{pixels.data(), 16, 0};
  expect("VORN_BandOut", VORN_BandOut(h, 1, &area, 1, &bmp));
  expect("VORN_EndPage", VORN_EndPage(h, 1));
  expect("VORN_EndJob", VORN_EndJob(h));
  expect("VORN_StartJob", VORN_StartJob(h));
  expect("VORN_DeleteInstance", VORN_DeleteInstance(h));
  return wrong;
}

}  // namespace vorn_test

#endif
