// Worker threads, locks and small file and byte utilities of the core.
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
#ifndef VORN_CORE_FRONT_THREADS_H
#define VORN_CORE_FRONT_THREADS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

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

// Size of the file at path, 0 for a NULL path, a path that is not a regular
// file or cannot be opened for binary reading, or a file larger than
// INT32_MAX bytes (the formats read with it are limited to 2 GiB).
uint32_t GetFileSizeOf(const char* path);
// The path names an existing directory.
bool IsDirectory(const char* path);
// dst[i] |= src[i] for n bytes; nothing for a NULL pointer or n below 1.
void OrMergeRows(uint8_t* dst, const uint8_t* src, int64_t n);
// Appends the UTF-16 form of the UTF-8 bytes to *out (see threads.cpp for
// how stray and truncated sequences are treated). False when out is NULL or
// the text ends inside a run of stray continuation bytes.
bool Utf8ToUtf16(std::string_view text, std::vector<uint16_t>* out);

}  // namespace vorn::core

#endif
