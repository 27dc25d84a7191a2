// Worker pools through StartThread, WaitThreads and CloseThreads; these run
// under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/pipeline/threads.h"

using namespace vorn::core;

namespace {

// Runs real threads through the record calls and checks their results, the refused arguments and
// what happens to a record whose thread is still busy. RunPool gives each thread its own Work slot
// and lets all of them bump one counter under one lock; it waits, closes, and only then reads the
// slots. The gate tests hold a thread at an atomic flag, so the record is closed, restarted or
// destroyed while that thread cannot have finished. Opening the gate afterwards shows that the
// thread survived.
struct Work {
  vorn::platform::CriticalSection* lock = nullptr;
  int* shared = nullptr;
  int index = 0;
  int result = 0;
};

// The result needs no lock because each thread has its own Work; the counter is a plain int shared
// by all threads, so its increment must stay between the lock calls.
uint32_t Worker(void* arg) {
  auto* w = static_cast<Work*>(arg);
  w->result = w->index * w->index;
  vorn::resfile::EnterLock(w->lock);
  ++*w->shared;
  vorn::resfile::LeaveLock(w->lock);
  return 0;
}

// n must lie in 1 to kMaxThreads, since both arrays have that fixed size and are indexed up to n -
// 1.
void RunPool(int n) {
  vorn::platform::CriticalSection lock;
  ASSERT_EQ(InitLock(&lock), 1);
  int shared = 0;
  std::array<Work, kMaxThreads> work;
  std::array<ThreadRecord, kMaxThreads> records;
  for (int i = 0; i < n; ++i) {
    // No square is -1, so a worker that never ran is noticed even for index 0, whose right answer
    // is 0.
    work[i] = Work{&lock, &shared, i, -1};
    records[i].proc = Worker;
    records[i].arg = &work[i];
    ASSERT_EQ(StartThread(&records[i]), 0u);
    EXPECT_TRUE(records[i].handle);
    EXPECT_NE(records[i].id, std::thread::id());
  }
  ASSERT_EQ(WaitThreads(records.data(), n), 0u);
  EXPECT_EQ(WaitThreads(records.data(), n), 0u);  // awaited threads count as ended
  ASSERT_EQ(CloseThreads(records.data(), n), 0u);
  // The lock may go only now: the wait above guarantees that no worker will enter it again.
  DeleteLock(&lock);
  for (int i = 0; i < n; ++i) {
    EXPECT_FALSE(records[i].handle);
    EXPECT_EQ(work[i].result, i * i);
  }
  EXPECT_EQ(shared, n);
}

TEST(ThreadPool, OneThread) { RunPool(1); }
TEST(ThreadPool, SixteenThreads) { RunPool(16); }

TEST(ThreadPool, CountsOutsideOneToSixteenAreRefused) {
  // One record more than the largest accepted count, so that the count 17 is still backed by real
  // elements.
  std::array<ThreadRecord, 17> records;
  for (int n : {0, 17, -1}) {
    EXPECT_EQ(WaitThreads(records.data(), n), 0x0A000000u) << n;
    EXPECT_EQ(CloseThreads(records.data(), n), 0x0A000000u) << n;
  }
  EXPECT_EQ(WaitThreads(nullptr, 1), 0x0A000000u);
  EXPECT_EQ(CloseThreads(nullptr, 1), 0x0A000000u);
  EXPECT_EQ(StartThread(nullptr), 0x0A000000u);
  ThreadRecord no_proc;
  EXPECT_EQ(StartThread(&no_proc), 0x0A000000u);
  EXPECT_FALSE(no_proc.handle);
  // Records that were never started: nothing to wait for or close.
  EXPECT_EQ(WaitThreads(records.data(), 16), 0x7F000000u);
  // The count 16 is in range, so the code differs from the 0x0A000000 given for bad arguments.
  EXPECT_EQ(CloseThreads(records.data(), 16), 0x7F000000u);
  EXPECT_EQ(InitLock(nullptr), 0);
}

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> done{false};
};

uint32_t WaitAtGate(void* arg) {
  auto* g = static_cast<Gate*>(arg);
  while (!g->open.load()) SleepMs(1);
  g->done.store(true);
  return 0;
}

bool WaitUntilDone(const Gate& g) {
  // Gives up after 10000 sleeps, so a lost thread fails the test instead of hanging it. The load
  // after the loop also catches a flag set during the last sleep.
  for (int i = 0; i < 10000 && !g.done.load(); ++i) SleepMs(1);
  return g.done.load();
}

TEST(ThreadPool, ClosingBeforeWaitingDetachesInsteadOfEndingTheProcess) {
  static Gate gate;  // outlives the detached thread
  ThreadRecord rec(WaitAtGate, &gate);
  ASSERT_EQ(StartThread(&rec), 0u);
  EXPECT_EQ(CloseThreads(&rec, 1), 0u);
  EXPECT_FALSE(rec.handle);
  EXPECT_EQ(CloseThreads(&rec, 1), 0x7F000000u);  // already closed
  // The thread has been held until here, so done can only become true if it outlived the closing
  // of its record.
  gate.open.store(true);
  EXPECT_TRUE(WaitUntilDone(gate));
}

TEST(ThreadPool, RecordsGoingOutOfScopeOrRestartedDoNotEndTheProcess) {
  // Two gates tell the two threads apart: one is let go by the restart, the other by the record's
  // destruction. Both are static because the threads use them without the record.
  static Gate first, second;
  {
    ThreadRecord rec(WaitAtGate, &first);
    ASSERT_EQ(StartThread(&rec), 0u);
    // Starting the record again lets the running thread go on by itself.
    rec.arg = &second;
    ASSERT_EQ(StartThread(&rec), 0u);
  }  // destroyed while its thread still runs
  first.open.store(true);
  second.open.store(true);
  EXPECT_TRUE(WaitUntilDone(first));
  EXPECT_TRUE(WaitUntilDone(second));
}

}  // namespace
