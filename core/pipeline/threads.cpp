/*
 * Starts, joins and detaches std::thread objects held in caller-owned records, turning start and
 * join exceptions into status codes. The handle carries the state between calls: empty, joinable
 * until awaited, then present but not joinable until closed.
 */
#include "core/pipeline/threads.h"

#include <cstdint>
#include <exception>
#include <system_error>

namespace vorn::core {

namespace {

bool ValidCount(const ThreadRecord* records, int n) { return records != nullptr && n >= 1 && n <= kMaxThreads; }

// Lets a running thread go on without an owner; std::thread would otherwise
// end the process when its object is destroyed unjoined.
void Release(std::unique_ptr<std::thread>& handle) {
  if (handle && handle->joinable()) handle->detach();
  handle.reset();
}

}  // namespace

ThreadRecord::~ThreadRecord() { Release(handle); }

uint32_t StartThread(ThreadRecord* record) {
  if (record == nullptr || record->proc == nullptr) return kThreadErrParam;
  Release(record->handle);
  // Cleared before the attempt, so a failed start leaves no id from an earlier thread.
  record->id = std::thread::id();
  try {
    // Copied so the new thread never reads the record, which may be moved or destroyed meanwhile.
    // The result of proc is dropped; workers report through arg.
    const ThreadProc proc = record->proc;
    void* const arg = record->arg;
    record->handle = std::make_unique<std::thread>([proc, arg] { proc(arg); });
  } catch (const std::exception&) {  // std::system_error, std::bad_alloc
    record->handle.reset();
    return kThreadErrInternal;
  }
  record->id = record->handle->get_id();
  return kThreadOk;
}

uint32_t WaitThreads(ThreadRecord* records, int n) {
  if (!ValidCount(records, n)) return kThreadErrParam;
  for (int i = 0; i < n; ++i) {
    if (!records[i].handle) return kThreadErrInternal;
  }
  uint32_t result = kThreadOk;
  for (int i = 0; i < n; ++i) {
    std::thread& t = *records[i].handle;
    if (!t.joinable()) continue;  // already awaited
    try {
      t.join();
    } catch (const std::system_error&) {  // a thread waiting for itself
      // The loop goes on, so the remaining threads are still joined.
      result = kThreadErrInternal;
    }
  }
  return result;
}

uint32_t CloseThreads(ThreadRecord* records, int n) {
  if (!ValidCount(records, n)) return kThreadErrParam;
  // No check up front: with handles only in records 0 and 2, record 0 is closed, record 1 gives
  // the error and record 2 stays open.
  for (int i = 0; i < n; ++i) {
    if (!records[i].handle) return kThreadErrInternal;
    Release(records[i].handle);
  }
  return kThreadOk;
}

int InitLock(platform::CriticalSection* lock) { return lock != nullptr ? 1 : 0; }

void DeleteLock(platform::CriticalSection*) {}

}  // namespace vorn::core
