#include "core/pipeline/spool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Set once by each spool thread when it starts.
thread_local const CParamManager* t_spoolThreadOwner = nullptr;

constexpr uint32_t kMarker = 0xFFFFFFFFu;
constexpr size_t kLengthBytes = 4;

// The host hands every callback over as a SPOOL_FUNC; it is called only
// through its own type again.
template <class Fn>
Fn HostCallback(SPOOL_FUNC f) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(f));
}

void* MallocRing(size_t bytes, void*) { return std::malloc(bytes); }
void FreeRingBlock(void* block, void*) { std::free(block); }

// Copies n bytes into the ring from offset at, wrapping; returns the offset
// after them (0 when they end exactly at the end of the buffer).
size_t CopyIn(CSpoolRing& r, size_t at, const uint8_t* src, size_t n) {
  const size_t first = std::min(n, r.size - at);
  std::memcpy(r.buffer + at, src, first);
  if (n > first) std::memcpy(r.buffer, src + first, n - first);
  const size_t end = at + n;
  return end >= r.size ? end - r.size : end;
}

void CopyOut(const CSpoolRing& r, size_t at, uint8_t* dst, size_t n) {
  const size_t first = std::min(n, r.size - at);
  std::memcpy(dst, r.buffer + at, first);
  if (n > first) std::memcpy(dst + first, r.buffer, n - first);
}

size_t Advance(const CSpoolRing& r, size_t at, size_t n) {
  const size_t end = at + n;
  return end >= r.size ? end - r.size : end;
}

// One delivery to the host as the ring's copies say.
uint32_t DeliverToHost(CSpoolRing& r, const uint8_t* data, uint32_t size, uint32_t tag) {
  if (r.hostType == kSpoolTagged) {
    return r.hostTaggedData != nullptr ? r.hostTaggedData(r.hostUserData, data, size, tag) : 0;
  }
  return r.hostData != nullptr ? r.hostData(r.hostUserData, data, size) : 0;
}

// Empties the ring after a failure; the lock is held.
void DropQueued(CSpoolRing& r) {
  r.used = 0;
  r.readPos = r.writePos;
  r.status = 0;
  r.roomFreed.notify_all();
}

size_t HandOverBytes(const CSpoolRing& r) { return std::min(CSpoolRing::kHandOverBytes, r.size / 4); }

// Wakes the thread when it sleeps while bytes are queued; the lock is held.
void WakeDrain(CSpoolRing& r) {
  if (!r.drainAsleep || r.used == 0) return;
  r.drainAsleep = false;
  r.dataReady.notify_one();
}

// Waits until done() holds: for room, for an empty ring or for a failure.
// The thread is woken first, and frees the room of each record at once
// while anybody waits. The lock is held.
template <class Done>
void WaitForRoom(CSpoolRing& r, std::unique_lock<std::mutex>& g, Done done) {
  if (done()) return;
  r.roomWaiters.fetch_add(1, std::memory_order_relaxed);
  WakeDrain(r);
  r.roomFreed.wait(g, done);
  r.roomWaiters.fetch_sub(1, std::memory_order_relaxed);
}

// Commits `bytes` written from writePos on, up to `end`; the lock is held.
// The thread, asleep on an empty ring, is woken by the first bytes (it then
// waits kHandOverDelay for more) and again once a hand-over's worth is
// queued.
void Commit(CSpoolRing& r, size_t end, size_t bytes) {
  const bool wasEmpty = r.used == 0;
  r.writePos = end;
  r.used += bytes;
  if (wasEmpty || r.used >= HandOverBytes(r)) WakeDrain(r);
}

}  // namespace

CSpool::CSpool(int32_t spoolType, SPOOL_FUNC hostFunction, void* userData)
    : spoolType_(spoolType), userData_(userData) {
  switch (spoolType) {
    case kSpoolHalftone: halftoneCallback_ = HostCallback<CallBack_Halftone>(hostFunction); break;
    case kSpoolInkAmount: inkAmountCallback_ = HostCallback<CallBack_InkAmount>(hostFunction); break;
    case kSpoolTagged: taggedDataCallback_ = HostCallback<SPOOL_FUNC_TAGGED>(hostFunction); break;
    default: dataCallback_ = hostFunction; break;
  }
  ring_.allocator = {&MallocRing, &FreeRingBlock, nullptr};
  if (spoolType != kSpoolInkAmount && spoolType != kSpoolHalftone) {
    ring_.hostType = spoolType;
    ring_.hostData = dataCallback_;
    ring_.hostTaggedData = taggedDataCallback_;
    ring_.hostUserData = userData;
  }
}

CSpool::~CSpool() {
  StopSpoolThread();
  if (ring_.running) {
    // The thread could not be closed: let it finish the pass it is in and
    // keep the ring for it.
    return;
  }
  FreeRing();
}

void CSpool::SetRingAllocator(const SpoolRingAllocator& allocator) {
  if (allocator.allocate != nullptr && allocator.release != nullptr) ring_.allocator = allocator;
}

// ---- Direct calls ---------------------------------------------------------

uint32_t CSpool::SendHostData(const uint8_t* data, uint32_t size) {
  if (FailurePending()) return 0;
  uint32_t result = 0;
  if (spoolType_ == kSpoolTagged) {
    if (taggedDataCallback_ != nullptr) result = taggedDataCallback_(userData_, data, size, tag_);
  } else if (dataCallback_ != nullptr) {
    result = dataCallback_(userData_, data, size);
  }
  if (result == 0) MarkFailed();
  return result;
}

uint32_t CSpool::CallHalftoneCallback(uint8_t** pp_data, int32_t ink_num, const uint32_t* p_ink_order,
                                      const VORN_RECT* p_data_rect, int32_t bit_per_pixel,
                                      int32_t bytes_for_next_line, int32_t layer_number) {
  if (p_data_rect == nullptr || halftoneCallback_ == nullptr) return 0;
  return halftoneCallback_(userData_, pp_data, ink_num, p_ink_order, p_data_rect, bit_per_pixel,
                           bytes_for_next_line, layer_number);
}

uint32_t CSpool::CallInkAmountCallback(uint8_t** pp_data, int32_t ink_num, const uint32_t* p_ink_order,
                                       const VORN_RECT* p_data_rect, int32_t bit_per_pixel,
                                       int32_t bytes_for_next_line, int32_t layer_number) {
  if (p_data_rect == nullptr || inkAmountCallback_ == nullptr) return 0;
  return inkAmountCallback_(userData_, pp_data, ink_num, p_ink_order, p_data_rect, bit_per_pixel,
                            bytes_for_next_line, layer_number);
}

uint32_t SpoolRasterOut(void* spool, const uint8_t* data, uint32_t size) {
  if (spool == nullptr) return 0;
  auto* s = static_cast<CSpool*>(spool);
  if (data != nullptr && size >= 2 && data[0] == 0x1B && data[1] == 0x69 && s->paramManager() != nullptr) {
    const int32_t one = 1;
    s->paramManager()->SetValueCore(kParamRasterSent, &one, 1, 0);
  }
  return s->SendHostData(data, size);
}

// ---- Failure state ----------------------------------------------------------

bool CSpool::FailurePending() {
  std::lock_guard<std::mutex> g(ring_.lock);
  return ring_.status == 0;
}

void CSpool::MarkFailed() {
  std::lock_guard<std::mutex> g(ring_.lock);
  ring_.status = 0;
  ring_.roomFreed.notify_all();
}

void CSpool::AcknowledgeFailure() {
  std::lock_guard<std::mutex> g(ring_.lock);
  ring_.status = 1;
}

// ---- Tags, markers and waits --------------------------------------------------

uint32_t CSpool::SpoolSetTag(uint32_t tag) {
  tag_ = tag;
  if (!ring_.running) return FailurePending() ? 0 : 1;
  std::unique_lock<std::mutex> g(ring_.lock);
  if (ring_.ringTag == tag) return ring_.status;
  WaitForRoom(ring_, g, [this] { return ring_.status == 0 || ring_.used == 0; });
  if (ring_.status == 0) return 0;
  ring_.ringTag = tag;
  return 1;
}

uint32_t CSpool::SpoolPutMarker() {
  if (!ring_.running) return FailurePending() ? 0 : 1;
  const uint8_t marker[kLengthBytes] = {0xFF, 0xFF, 0xFF, 0xFF};
  std::unique_lock<std::mutex> g(ring_.lock);
  WaitForRoom(ring_, g, [this] { return ring_.status == 0 || ring_.size - ring_.used >= kLengthBytes; });
  if (ring_.status == 0) return 0;
  // The thread reads only what is committed, so the four bytes may be
  // copied under the lock as well.
  Commit(ring_, CopyIn(ring_, ring_.writePos, marker, kLengthBytes), kLengthBytes);
  return 1;
}

uint32_t CSpool::SpoolWaitEmpty() {
  if (ring_.buffer == nullptr || !ring_.running) return FailurePending() ? 0 : 1;
  std::unique_lock<std::mutex> g(ring_.lock);
  WaitForRoom(ring_, g, [this] { return ring_.status == 0 || ring_.used == 0; });
  return ring_.status == 0 ? 0 : 1;
}

uint32_t CSpool::SpoolWaitPageEnd() {
  if (ring_.buffer == nullptr || !ring_.running) return FailurePending() ? 0 : 1;
  std::unique_lock<std::mutex> g(ring_.lock);
  ring_.pageEndPending = true;
  WaitForRoom(ring_, g, [this] { return ring_.status == 0 || ring_.used == 0; });
  ring_.pageEndPending = false;
  return ring_.status == 0 ? 0 : 1;
}

// ---- Ring writers -------------------------------------------------------------

uint32_t CSpool::RingWrite(void* ring, const uint8_t* data, uint32_t size) {
  auto& r = *static_cast<CSpoolRing*>(ring);
  if (r.buffer == nullptr) return DeliverToHost(r, data, size, r.ringTag);
  std::unique_lock<std::mutex> g(r.lock);
  if (r.status == 0) return 0;
  // A block of size 0 would read as a marker: it carries nothing, so it is
  // not queued.
  if (size == 0) return 1;
  const uint64_t need = uint64_t{size} + kLengthBytes;
  if (need > r.size || data == nullptr) {
    // A block that can never fit is refused rather than waited for.
    r.status = 0;
    r.roomFreed.notify_all();
    return 0;
  }
  WaitForRoom(r, g, [&r, need] { return r.status == 0 || need <= r.size - r.used; });
  if (r.status == 0) return 0;
  // The room from writePos on is the writer's until it commits. A small
  // block is copied in the round trip that commits it; a large one outside
  // the lock.
  uint8_t length[kLengthBytes];
  std::memcpy(length, &size, kLengthBytes);  // host byte order
  if (size <= CSpoolRing::kCopyUnderLock) {
    Commit(r, CopyIn(r, CopyIn(r, r.writePos, length, kLengthBytes), data, size), need);
    return 1;
  }
  const size_t from = r.writePos;
  g.unlock();
  const size_t at = CopyIn(r, CopyIn(r, from, length, kLengthBytes), data, size);
  g.lock();
  // A failure met meanwhile has emptied the ring; this block is not queued.
  if (r.status == 0) return 0;
  Commit(r, at, need);
  return 1;
}

uint32_t CSpool::RingWriteTagged(void* ring, const uint8_t* data, uint32_t size, uint32_t /*tag*/) {
  // The thread adds the tag at delivery.
  return RingWrite(ring, data, size);
}

// ---- The spool thread -----------------------------------------------------------

const CParamManager* SpoolThreadParamManager() { return t_spoolThreadOwner; }

uint32_t CSpool::SpoolDrainLoop(void* ring) {
  auto& r = *static_cast<CSpoolRing*>(ring);
  {
    std::lock_guard<std::mutex> g(r.lock);
    r.pageEndPending = false;
    t_spoolThreadOwner = r.owner;
  }
  for (;;) {
    size_t pass = 0;
    size_t at = 0;
    uint32_t tag = 0;
    {
      std::unique_lock<std::mutex> g(r.lock);
      // Sleep until a hand-over's worth is queued, somebody waits for room
      // or for the ring to empty, or what is queued has waited
      // kHandOverDelay.
      bool waited = false;
      while (!r.stopRequested && r.used < HandOverBytes(r) &&
             (r.used == 0 || (!waited && r.roomWaiters.load(std::memory_order_relaxed) == 0))) {
        r.drainAsleep = true;
        if (r.used == 0) {
          r.dataReady.wait(g);
        } else {
          waited = r.dataReady.wait_for(g, CSpoolRing::kHandOverDelay) == std::cv_status::timeout;
        }
      }
      r.drainAsleep = false;
      if (r.stopRequested) return 0;
      pass = r.used;
      at = r.readPos;
      // The tag changes only while the ring is empty.
      tag = r.ringTag;
    }
    // Drain the records seen at the start of the pass. Their room goes back
    // to the writers in steps, or record by record while one waits for it;
    // a failure drops what is queued.
    size_t freed = 0;
    bool failed = false;
    const auto release = [&r, &at, &freed, &failed] {
      std::lock_guard<std::mutex> g(r.lock);
      if (r.status == 0 || failed) {
        DropQueued(r);
        failed = true;
      } else {
        r.used -= freed;
        r.readPos = at;
        r.roomFreed.notify_all();
      }
      freed = 0;
    };
    const size_t step = HandOverBytes(r);
    while (pass >= kLengthBytes) {
      if (r.stopRequested.load(std::memory_order_relaxed)) return 0;
      if (r.status.load(std::memory_order_relaxed) == 0) break;  // nothing more reaches the host
      uint8_t word[kLengthBytes];
      CopyOut(r, at, word, kLengthBytes);
      uint32_t n = 0;
      std::memcpy(&n, word, kLengthBytes);
      pass -= kLengthBytes;
      const size_t dataAt = Advance(r, at, kLengthBytes);
      if (n == 0 || n == kMarker) {
        at = dataAt;
        freed += kLengthBytes;
      } else if (uint64_t{n} + kLengthBytes > r.size || n > pass) {
        failed = true;  // a corrupt length: as a host failure
        break;
      } else {
        const size_t first = std::min<size_t>(n, r.size - dataAt);
        bool ok = DeliverToHost(r, r.buffer + dataAt, static_cast<uint32_t>(first), tag) != 0;
        if (ok && first < n) ok = DeliverToHost(r, r.buffer, static_cast<uint32_t>(n - first), tag) != 0;
        if (!ok) {
          failed = true;
          break;
        }
        pass -= n;
        at = Advance(r, dataAt, n);
        freed += n + kLengthBytes;
      }
      if (freed >= step || r.roomWaiters.load(std::memory_order_relaxed) > 0) release();
    }
    if (freed > 0 || failed || r.status.load(std::memory_order_relaxed) == 0) release();
  }
}

// ---- Start and stop -------------------------------------------------------------

uint32_t CSpool::AllocateRing(int32_t* sizeInMB) {
  FreeRing();
  int32_t n = std::min(*sizeInMB, kMaxRingMB);
  if (n != *sizeInMB) *sizeInMB = n;
  while (n >= 1) {
    const size_t bytes = static_cast<size_t>(n) << 20;
    void* block = ring_.allocator.allocate(bytes, ring_.allocator.context);
    if (block != nullptr) {
      std::lock_guard<std::mutex> g(ring_.lock);
      ring_.buffer = static_cast<uint8_t*>(block);
      ring_.size = bytes;
      ring_.writePos = ring_.readPos = 0;
      ring_.used = 0;
      return VORN_OK;
    }
    n -= kRingShrinkMB;
    *sizeInMB = n;
  }
  *sizeInMB = 0;
  return VORN_ERR_MEMORY;
}

void CSpool::FreeRing() {
  if (ring_.buffer != nullptr) ring_.allocator.release(ring_.buffer, ring_.allocator.context);
  std::lock_guard<std::mutex> g(ring_.lock);
  ring_.buffer = nullptr;
  ring_.size = 0;
  ring_.writePos = ring_.readPos = 0;
  ring_.used = 0;
}

void CSpool::RestoreHostSlots() {
  dataCallback_ = ring_.hostData;
  taggedDataCallback_ = ring_.hostTaggedData;
  userData_ = ring_.hostUserData;
}

uint32_t CSpool::StartSpoolThread(int32_t* sizeInMB) {
  if (spoolType_ == kSpoolInkAmount || spoolType_ == kSpoolHalftone || sizeInMB == nullptr || *sizeInMB == 0) {
    return VORN_OK;
  }
  if (ring_.running) {
    if (const uint32_t r = StopSpoolThread(); r != VORN_OK && ring_.running) return r;
  }
  if (const uint32_t r = AllocateRing(sizeInMB); r != VORN_OK) return r;

  userData_ = &ring_;
  dataCallback_ = &RingWrite;
  taggedDataCallback_ = &RingWriteTagged;
  {
    std::lock_guard<std::mutex> g(ring_.lock);
    ring_.stopRequested = false;
    ring_.ringTag = tag_;
    ring_.owner = paramManager_;
  }
  ring_.thread = ThreadRecord(&SpoolDrainLoop, &ring_);
  if (const uint32_t r = StartThread(&ring_.thread); r != VORN_OK) {
    RestoreHostSlots();
    return r;
  }
  ring_.running = true;
  return VORN_OK;
}

uint32_t CSpool::StopSpoolThread() {
  if (!ring_.running) return VORN_OK;
  const bool drained = SpoolWaitEmpty() != 0;
  {
    std::lock_guard<std::mutex> g(ring_.lock);
    ring_.stopRequested = true;
    ring_.dataReady.notify_one();
  }
  const uint32_t waited = WaitThreads(&ring_.thread, 1);
  if (const uint32_t r = CloseThreads(&ring_.thread, 1); r != VORN_OK) return r;
  ring_.running = false;
  FreeRing();
  RestoreHostSlots();
  return drained ? waited : VORN_ERR_SPOOL;
}

}  // namespace vorn::core
