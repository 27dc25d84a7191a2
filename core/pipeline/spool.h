// The spool: the single exit of every block of printer data and every band
// that the host receives.
//
// A CSpool holds the host's callback for the job's spool type and the host's
// user data, and the tag of the data being sent. Between job start and job
// end it can put a ring buffer and a callback thread between the writers and
// the host: writers then copy their blocks into the ring and return, and the
// spool thread hands the blocks to the host in the order they were written.
// Without a ring (spool types 2 and 3, a ring size of 0, or a failed start)
// every block goes to the host on the caller's thread.
//
// Ring records are a 32-bit length n in host byte order followed by n bytes;
// a length of 0 or 0xFFFFFFFF is a marker without bytes. Length word and
// bytes wrap byte by byte from the end of the buffer to its start.
//
// Failures: a block the host refuses (in the ring or directly), a block
// larger than the ring, or a corrupt ring record leave the spool failed.
// While it is failed every write, marker, tag change and wait answers 0, the
// ring delivers nothing more (what was queued is dropped) and direct blocks
// are not handed to the host, until the output stage has reported the
// failure and calls AcknowledgeFailure. Markers never drop data.
#ifndef VORN_CORE_PIPELINE_SPOOL_H
#define VORN_CORE_PIPELINE_SPOOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/pipeline/threads.h"
#include "vornkg.h"

namespace vorn::core {

class CParamManager;

// Spool tags.
inline constexpr uint32_t kTagJob = 100;
inline constexpr uint32_t kTagRepeat = 200;
inline constexpr uint32_t kTagPageSetup = 210;
inline constexpr uint32_t kTagPage = 220;
inline constexpr uint32_t kTagRaster = 221;

// Spool types with their own host callbacks.
inline constexpr int32_t kSpoolTagged = 1;
inline constexpr int32_t kSpoolInkAmount = 2;
inline constexpr int32_t kSpoolHalftone = 3;

// Where the ring's memory comes from; tests replace it to make allocations
// fail.
struct SpoolRingAllocator {
  void* (*allocate)(size_t bytes, void* context);
  void (*release)(void* block, void* context);
  void* context;
};

// The ring buffer and its callback thread. Only CSpool uses it.
struct CSpoolRing {
  // The thread is woken once this many bytes are queued (a quarter of a
  // smaller ring), and frees room in steps of it while nobody waits for
  // room.
  static constexpr size_t kHandOverBytes = size_t{64} << 10;
  // Fewer bytes go to the host once they have waited this long.
  static constexpr std::chrono::microseconds kHandOverDelay{200};
  // Blocks up to this size are copied into the ring under the lock, in the
  // same round trip that commits them.
  static constexpr size_t kCopyUnderLock = size_t{4} << 10;

  // Copies of the host callbacks (type 1 selects the four-argument one).
  int32_t hostType = 0;
  SPOOL_FUNC hostData = nullptr;
  SPOOL_FUNC_TAGGED hostTaggedData = nullptr;
  void* hostUserData = nullptr;

  uint8_t* buffer = nullptr;  // owned, from the allocator
  size_t size = 0;            // bytes
  size_t writePos = 0;        // offsets into buffer
  size_t readPos = 0;
  size_t used = 0;  // bytes written and not yet delivered

  ThreadRecord thread;
  // Written under the lock; the thread also reads them between its records
  // without it.
  std::atomic<bool> stopRequested{false};
  std::atomic<int32_t> status{1};  // 1: no failure pending; 0: failed, not yet acknowledged
  bool running = false;            // the thread was started and not yet stopped
  bool pageEndPending = false;     // a page-end wait is in progress
  uint32_t ringTag = 0;            // tag handed to the four-argument callback
  // The thread sleeps until kHandOverBytes are queued (the writer that
  // queues them wakes it), until somebody waits for room or for an empty
  // ring (who wakes it first), or until the bytes queued have waited
  // kHandOverDelay.
  bool drainAsleep = false;
  // Writers and waiters waiting for room or an empty ring: while there are
  // any, the thread frees the room of every record it has delivered.
  std::atomic<int32_t> roomWaiters{0};

  // Guards writePos, readPos, used, the writes of stopRequested and status,
  // pageEndPending, ringTag, owner, drainAsleep and the changes of roomWaiters; the data bytes are
  // copied outside it (the bytes between readPos and writePos belong to the
  // thread, the rest to the writer).
  std::mutex lock;
  std::condition_variable dataReady;  // the thread waits for data or a stop
  std::condition_variable roomFreed;  // writers and waiters wait for room or a failure

  SpoolRingAllocator allocator{};
  // The parameter manager of the spool's instance, for the thread to tell
  // which instance it delivers for (SpoolThreadParamManager).
  const CParamManager* owner = nullptr;
};

class CSpool {
 public:
  // A ring of more megabytes than this is not attempted (its byte count must
  // stay below 4 GiB); a larger parameter value is taken as this.
  static constexpr int32_t kMaxRingMB = 4095;
  // Each failed ring allocation retries with this many megabytes less.
  static constexpr int32_t kRingShrinkMB = 50;

  // hostFunction goes into the slot of the spool type: 3 halftone, 2 ink
  // amount, 1 tagged data (cast from SPOOL_FUNC_TAGGED), any other data.
  CSpool(int32_t spoolType, SPOOL_FUNC hostFunction, void* userData);
  // Stops the thread and frees the ring.
  ~CSpool();
  CSpool(const CSpool&) = delete;
  CSpool& operator=(const CSpool&) = delete;

  void SetParamManager(CParamManager* manager) { paramManager_ = manager; }
  CParamManager* paramManager() const { return paramManager_; }
  int32_t spoolType() const { return spoolType_; }
  uint32_t tag() const { return tag_; }
  // Replaces the ring's allocator (malloc and free by default); takes effect
  // at the next StartSpoolThread.
  void SetRingAllocator(const SpoolRingAllocator& allocator);

  // One block to the host: type 1 with the current tag, every other type
  // through the data callback. Returns the callback's result (0 = refused);
  // 0 without a callback or while a failure is pending.
  uint32_t SendHostData(const uint8_t* data, uint32_t size);

  // Seven-argument host callbacks of types 3 and 2: 0 for a NULL rectangle or
  // a missing callback, else the host's result.
  uint32_t CallHalftoneCallback(uint8_t** pp_data, int32_t ink_num, const uint32_t* p_ink_order,
                                const VORN_RECT* p_data_rect, int32_t bit_per_pixel,
                                int32_t bytes_for_next_line, int32_t layer_number);
  uint32_t CallInkAmountCallback(uint8_t** pp_data, int32_t ink_num, const uint32_t* p_ink_order,
                                 const VORN_RECT* p_data_rect, int32_t bit_per_pixel,
                                 int32_t bytes_for_next_line, int32_t layer_number);

  // Stores the tag. While the thread runs and the ring's tag differs, first
  // waits until the ring is empty, so that every queued block keeps the tag
  // it was written with. 1, or 0 when a failure is pending (the ring's tag
  // then stays).
  uint32_t SpoolSetTag(uint32_t tag);

  // Allocates a ring of *sizeInMB megabytes (falling back in steps of 50 MB,
  // each step written back through the pointer) and starts the spool thread.
  // 0 with no ring for types 2 and 3, a NULL pointer or a size of 0; 0 when
  // the thread runs; 0x09000000 with *sizeInMB := 0 when no ring could be
  // allocated; the thread service's code when the thread cannot start (the
  // spool then stays direct). A thread left running from before is stopped
  // first.
  uint32_t StartSpoolThread(int32_t* sizeInMB);
  // Waits until the ring has drained, stops the thread and frees the ring;
  // the spool is direct again. 0 when no thread runs; 0x0D000000 when the
  // drain ended in a failure; else the thread service's code.
  uint32_t StopSpoolThread();

  // 1 = done, 0 = a failure is pending.
  uint32_t SpoolPutMarker();
  // 1 when the ring is empty (at once without a ring), 0 when a failure is
  // pending.
  uint32_t SpoolWaitEmpty();
  // As SpoolWaitEmpty, marking a page end while it waits.
  uint32_t SpoolWaitPageEnd();

  // True while a failure waits to be reported.
  bool FailurePending();
  // The output stage has reported the failure: the spool works again.
  void AcknowledgeFailure();

  bool ThreadRunning() const { return ring_.running; }
  size_t RingSize() const { return ring_.buffer != nullptr ? ring_.size : 0; }

 private:
  // The ring writers that stand in the data slots while the thread runs.
  static uint32_t RingWrite(void* ring, const uint8_t* data, uint32_t size);
  static uint32_t RingWriteTagged(void* ring, const uint8_t* data, uint32_t size, uint32_t tag);
  static uint32_t SpoolDrainLoop(void* ring);

  uint32_t AllocateRing(int32_t* sizeInMB);
  void FreeRing();
  void RestoreHostSlots();
  void MarkFailed();

  int32_t spoolType_ = 0;
  SPOOL_FUNC dataCallback_ = nullptr;
  SPOOL_FUNC_TAGGED taggedDataCallback_ = nullptr;
  CallBack_InkAmount inkAmountCallback_ = nullptr;
  CallBack_Halftone halftoneCallback_ = nullptr;
  void* userData_ = nullptr;
  CParamManager* paramManager_ = nullptr;
  uint32_t tag_ = 0;
  CSpoolRing ring_;
};

// On a spool thread, the parameter manager of the spool it delivers for,
// which is that of the spool's instance (the host's callback, called on that
// thread, must not call that instance's exports); nullptr on any other
// thread.
const CParamManager* SpoolThreadParamManager();

// The raster-out callback handed to the weave module, also used for the
// core's own data blocks: 0 for a NULL spool. A block that starts with the
// raster command 1B 69 first sets parameter 2323 := 1. Then SendHostData.
uint32_t SpoolRasterOut(void* spool, const uint8_t* data, uint32_t size);

}  // namespace vorn::core

#endif
