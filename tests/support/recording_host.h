// A host for spool tests: its callbacks record every call (bytes, size, tag,
// thread), can refuse calls from a given one on, and can hold the spool
// thread inside a call until the test lets it go. Safe to call from the
// spool thread while the test reads it.
#ifndef VORN_TESTS_SUPPORT_RECORDING_HOST_H
#define VORN_TESTS_SUPPORT_RECORDING_HOST_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "vornkg.h"

namespace vorn_test {

struct HostCall {
  std::vector<uint8_t> bytes;
  uint32_t tag = 0;  // 0 for the three-argument callback
  std::thread::id thread;
  bool refused = false;
};

// What a test expects to arrive: the bytes of one call and its tag.
struct Block {
  std::vector<uint8_t> bytes;
  uint32_t tag = 0;
  bool operator==(const Block& o) const { return bytes == o.bytes && tag == o.tag; }
};

// One call of the halftone or ink-amount callback.
struct PlaneCall {
  std::vector<const uint8_t*> planes;  // ink_num plane pointers
  std::vector<uint32_t> inkCodes;
  VORN_RECT rect{};
  int32_t bits = 0;
  int32_t lineBytes = 0;
  int32_t layer = 0;
};

class RecordingHost {
 public:
  // The callback to hand to the spool for the given spool type.
  SPOOL_FUNC Func(int32_t spoolType) {
    switch (spoolType) {
      case 1: return Cast(&Tagged);
      case 2:
      case 3: return Cast(&Planes);
      default: return &Data;
    }
  }

  // The call with this number (1 = the first ever made) and every later
  // one answer 0; 0 refuses nothing.
  void RefuseFrom(size_t nth) {
    std::lock_guard<std::mutex> g(m_);
    refuseFrom_ = nth;
  }
  // While held, a call returns only when Release is called.
  void Hold() {
    std::lock_guard<std::mutex> g(m_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    held_ = false;
    cv_.notify_all();
  }
  // Waits until n calls have arrived (true) or ten seconds have passed.
  bool WaitForCalls(size_t n) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(10), [&] { return calls_.size() >= n; });
  }

  std::vector<HostCall> Calls() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }
  // The accepted calls as blocks.
  std::vector<Block> Blocks() const {
    std::vector<Block> out;
    for (const HostCall& c : Calls()) {
      if (!c.refused) out.push_back({c.bytes, c.tag});
    }
    return out;
  }
  size_t CallCount() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_.size();
  }
  size_t PlaneCalls() const {
    std::lock_guard<std::mutex> g(m_);
    return planeCalls_;
  }
  std::vector<PlaneCall> PlaneCallLog() const {
    std::lock_guard<std::mutex> g(m_);
    return planeLog_;
  }
  // The plane callback answers 0 from its nth call on (0: never).
  void RefusePlanesFrom(size_t nth) {
    std::lock_guard<std::mutex> g(m_);
    refusePlanesFrom_ = nth;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    calls_.clear();
  }

 private:
  template <class Fn>
  static SPOOL_FUNC Cast(Fn f) {
    return reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(f));
  }

  uint32_t Record(const uint8_t* data, uint32_t size, uint32_t tag) {
    std::unique_lock<std::mutex> g(m_);
    HostCall c;
    if (data != nullptr) c.bytes.assign(data, data + size);
    c.tag = tag;
    c.thread = std::this_thread::get_id();
    ++made_;
    c.refused = refuseFrom_ != 0 && made_ >= refuseFrom_;
    const bool refused = c.refused;
    calls_.push_back(std::move(c));
    cv_.notify_all();
    cv_.wait(g, [&] { return !held_; });
    return refused ? 0 : 1;
  }

  static uint32_t Data(void* self, const uint8_t* data, uint32_t size) {
    return static_cast<RecordingHost*>(self)->Record(data, size, 0);
  }
  static uint32_t Tagged(void* self, const uint8_t* data, uint32_t size, uint32_t tag) {
    return static_cast<RecordingHost*>(self)->Record(data, size, tag);
  }
  static uint32_t Planes(void* self, uint8_t** planes, int32_t inkNum, const uint32_t* codes, const VORN_RECT* rect,
                         int32_t bits, int32_t lineBytes, int32_t layer) {
    auto* h = static_cast<RecordingHost*>(self);
    std::lock_guard<std::mutex> g(h->m_);
    ++h->planeCalls_;
    PlaneCall c;
    for (int32_t i = 0; planes != nullptr && i < inkNum; ++i) c.planes.push_back(planes[i]);
    for (int32_t i = 0; codes != nullptr && i < inkNum; ++i) c.inkCodes.push_back(codes[i]);
    if (rect != nullptr) c.rect = *rect;
    c.bits = bits;
    c.lineBytes = lineBytes;
    c.layer = layer;
    h->planeLog_.push_back(std::move(c));
    return h->refusePlanesFrom_ != 0 && h->planeCalls_ >= h->refusePlanesFrom_ ? 0 : 1;
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<HostCall> calls_;
  size_t made_ = 0;
  size_t refuseFrom_ = 0;
  size_t planeCalls_ = 0;
  size_t refusePlanesFrom_ = 0;
  std::vector<PlaneCall> planeLog_;
  bool held_ = false;
};

}  // namespace vorn_test

#endif
