// Worker threads and locks of the core's stages.
//
// Every worker pool starts, awaits and closes its threads through
// StartThread, WaitThreads and CloseThreads, for 1 to 16 threads per call:
//
//   for each thread: fill a ThreadRecord, StartThread (on failure wait for
//   and close those already started); WaitThreads(records, n);
//   CloseThreads(records, n); then read the workers' results.
//
// A pool closed before it was awaited detaches its threads; nothing ends
// the process.
#ifndef VORN_CORE_PIPELINE_THREADS_H
#define VORN_CORE_PIPELINE_THREADS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/platform/platform.h"
#include "common/resfile/base.h"

namespace vorn::core {

// A thread procedure: one pointer argument, a 32-bit result.
using ThreadProc = uint32_t (*)(void* arg);

// One thread of a pool. `handle` is empty when the thread was not started or
// was closed.
struct ThreadRecord {
  ThreadRecord() = default;
  ThreadRecord(ThreadProc p, void* a) : proc(p), arg(a) {}
  ThreadRecord(ThreadRecord&&) = default;
  ThreadRecord& operator=(ThreadRecord&&) = default;
  // A record that still owns a running thread detaches it.
  ~ThreadRecord();

  std::unique_ptr<std::thread> handle;
  ThreadProc proc = nullptr;
  void* arg = nullptr;
  std::thread::id id;
};

constexpr int kMaxThreads = 16;

constexpr uint32_t kThreadOk = 0;
constexpr uint32_t kThreadErrParam = 0x0A000000;
constexpr uint32_t kThreadErrInternal = 0x7F000000;

// Starts proc(arg) on a new thread. 0x0A000000 for a NULL record or
// procedure; 0x7F000000 when the thread cannot be started (handle stays
// empty); else 0 with handle and id set. A record that still held a running
// thread lets it go on detached.
uint32_t StartThread(ThreadRecord* record);
// Waits for the first n threads, in order. 0x0A000000 for NULL records or n
// outside 1 to 16 (nothing touched); 0x7F000000, before waiting for any, when
// one of them was never started, or when a wait fails; else 0. A thread that
// was already awaited counts as ended.
uint32_t WaitThreads(ThreadRecord* records, int n);
// Closes the first n handles in order and empties them; a thread that was not
// awaited goes on detached. 0x0A000000 for NULL records or n outside 1 to 16;
// 0x7F000000 at the first record without a handle; else 0.
uint32_t CloseThreads(ThreadRecord* records, int n);

// A critical section is ready when its owner is constructed; InitLock and
// DeleteLock keep the pools' set-up and tear-down steps. InitLock gives 1, or
// 0 for NULL. DeleteLock releases nothing: the section goes with its owner.
int InitLock(platform::CriticalSection* lock);
void DeleteLock(platform::CriticalSection* lock);

using resfile::SleepMs;

}  // namespace vorn::core

#endif
