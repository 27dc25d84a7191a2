// The worker pool: every item once, thread counts clipped, the first failure
// stopping what is not handed out yet (or not, when asked for every item), thread states built and ended on their
// own threads, threads kept from run to run until Stop, and runs whose caller
// takes items too, following each other at once or after the threads slept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/platform/worker_pool.h"

namespace {

using vorn::platform::WorkerPool;

TEST(WorkerPool, EveryItemOnceOnAClippedNumberOfThreads) {
  const struct {
    int32_t items, threads, used;
  } cases[] = {{100, 4, 4}, {100, 40, 16}, {100, 16, 16}, {3, 8, 3}, {5, 0, 1}, {5, -3, 1}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items on " << c.threads << " threads");
    WorkerPool pool;
    std::vector<int> runs(static_cast<size_t>(c.items), 0);  // each item writes only its own entry
    std::mutex lock;
    std::set<std::thread::id> threads;
    const uint32_t r = pool.Run(c.items, c.threads, [&](WorkerPool::ThreadState* state, int32_t item) {
      EXPECT_EQ(state, nullptr);
      ++runs[static_cast<size_t>(item)];
      std::lock_guard g(lock);
      threads.insert(std::this_thread::get_id());
      return 0u;
    });
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(runs, std::vector<int>(static_cast<size_t>(c.items), 1));
    EXPECT_EQ(pool.threadCount(), c.used);
    EXPECT_LE(static_cast<int32_t>(threads.size()), c.used);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "an item ran on the caller's thread";
  }
  WorkerPool pool;
  EXPECT_EQ(pool.Run(0, 4, [](WorkerPool::ThreadState*, int32_t) { return 1u; }), 0u);
  EXPECT_EQ(pool.threadCount(), 0);
}

TEST(WorkerPool, ACallerThatJoinsTakesItemsBesideTheThreads) {
  const struct {
    int32_t items, threads, poolThreads;
  } cases[] = {{100, 4, 4}, {100, 40, 16}, {3, 8, 3}, {5, 1, 1}, {1, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items on " << c.threads << " threads");
    WorkerPool pool;
    std::vector<int> runs(static_cast<size_t>(c.items), 0);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::thread::id first;
    const uint32_t r = pool.Run(
        c.items, c.threads,
        [&](WorkerPool::ThreadState* state, int32_t item) {
          EXPECT_EQ(state, nullptr);
          ++runs[static_cast<size_t>(item)];
          if (item == 0) first = std::this_thread::get_id();
          std::lock_guard g(lock);
          threads.insert(std::this_thread::get_id());
          return 0u;
        },
        WorkerPool::OnFailure::kStop, WorkerPool::Caller::kJoins);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(runs, std::vector<int>(static_cast<size_t>(c.items), 1));
    EXPECT_EQ(first, std::this_thread::get_id()) << "item 0 runs on the caller";
    EXPECT_EQ(pool.threadCount(), c.poolThreads);
    EXPECT_LE(static_cast<int32_t>(threads.size()), c.poolThreads + 1);
  }
  // Failures answer as in a run the caller only waits for: the lowest
  // failing item's code, every item run when asked for every item, and an
  // item that throws, on either thread, fails the run.
  WorkerPool pool;
  std::atomic<int32_t> all{0};
  EXPECT_EQ(pool.Run(
                200, 4,
                [&](WorkerPool::ThreadState*, int32_t item) -> uint32_t {
                  ++all;
                  return item % 50 == 49 ? 0x0A000000u + static_cast<uint32_t>(item) : 0u;
                },
                WorkerPool::OnFailure::kRunAll, WorkerPool::Caller::kJoins),
            0x0A000031u);
  EXPECT_EQ(all, 200);
  EXPECT_EQ(pool.Run(
                3, 1,
                [](WorkerPool::ThreadState*, int32_t item) -> uint32_t {
                  if (item == 1) throw std::runtime_error("item");
                  return 0;
                },
                WorkerPool::OnFailure::kStop, WorkerPool::Caller::kJoins),
            WorkerPool::kFailed);
}

TEST(WorkerPool, TheFirstFailureStopsWhatIsNotHandedOut) {
  // One thread: items run in order, and none after the failing one.
  {
    WorkerPool pool;
    std::vector<int32_t> ran;
    EXPECT_EQ(pool.Run(100, 1,
                       [&](WorkerPool::ThreadState*, int32_t item) {
                         ran.push_back(item);
                         return item == 10 ? 0x7F000123u : 0u;
                       }),
              0x7F000123u);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i <= 10; ++i) expected.push_back(i);
    EXPECT_EQ(ran, expected);
  }
  // Four threads: item 7 fails at once, item 3 later; the lower item's code
  // is the run's, every item below it ran, and the run stops well short of
  // its end.
  WorkerPool pool;
  std::vector<std::atomic<int>> ran(1000);
  const uint32_t r = pool.Run(1000, 4, [&](WorkerPool::ThreadState*, int32_t item) -> uint32_t {
    ran[static_cast<size_t>(item)] = 1;
    if (item == 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return 0x0A000003;
    }
    return item == 7 ? 0x0A000007u : 0u;
  });
  EXPECT_EQ(r, 0x0A000003u);
  for (int32_t i = 0; i <= 3; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], 1) << i;
  int32_t total = 0;
  for (const auto& x : ran) total += x;
  EXPECT_LT(total, 1000);
  // Asked for every item, the run goes on past failures and still answers
  // with the lowest failing item's code.
  std::atomic<int32_t> all{0};
  EXPECT_EQ(pool.Run(
                200, 4,
                [&](WorkerPool::ThreadState*, int32_t item) -> uint32_t {
                  ++all;
                  return item % 50 == 49 ? 0x0A000000u + static_cast<uint32_t>(item) : 0u;
                },
                WorkerPool::OnFailure::kRunAll),
            0x0A000031u);
  EXPECT_EQ(all, 200);
  // The pool serves the next run in full.
  std::atomic<int32_t> count{0};
  EXPECT_EQ(pool.Run(50, 4, [&](WorkerPool::ThreadState*, int32_t) { return ++count, 0u; }), 0u);
  EXPECT_EQ(count, 50);
  // An item that throws fails the run.
  EXPECT_EQ(pool.Run(4, 4,
                     [](WorkerPool::ThreadState*, int32_t item) -> uint32_t {
                       if (item == 2) throw std::runtime_error("item");
                       return 0;
                     }),
            WorkerPool::kFailed);
}

// Whatever an item throws, a standard exception or not, is its failure:
// the run answers kFailed once every item has run, whether the thrower ran
// on the caller (which then still waits for the threads) or on a pool
// thread, and the pool serves the next run.
TEST(WorkerPool, AnythingAnItemThrowsIsItsFailure) {
  struct Odd {};
  for (const auto caller : {WorkerPool::Caller::kJoins, WorkerPool::Caller::kWaits}) {
    SCOPED_TRACE(caller == WorkerPool::Caller::kJoins ? "caller joins" : "caller waits");
    WorkerPool pool;
    std::vector<std::atomic<int>> ran(16);
    const uint32_t r = pool.Run(
        16, 4,
        [&](WorkerPool::ThreadState*, int32_t item) -> uint32_t {
          if (item == 0 || item == 9) throw Odd{};
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++ran[static_cast<size_t>(item)];
          return 0;
        },
        WorkerPool::OnFailure::kRunAll, caller);
    EXPECT_EQ(r, WorkerPool::kFailed);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i == 0 || i == 9 ? 0 : 1) << i;
    EXPECT_EQ(pool.Run(8, 4, [](WorkerPool::ThreadState*, int32_t) { return 0u; }), 0u);
  }
  // A state maker that throws something else leaves its thread without a
  // state: the run fails before any item.
  WorkerPool pool([](int32_t index) -> std::unique_ptr<WorkerPool::ThreadState> {
    if (index == 1) throw 7;
    return std::make_unique<WorkerPool::ThreadState>();
  });
  std::atomic<int32_t> ran{0};
  EXPECT_EQ(pool.Run(4, 2, [&](WorkerPool::ThreadState*, int32_t) { return ++ran, 0u; }), WorkerPool::kFailed);
  EXPECT_EQ(ran, 0);
}

// A thread state that knows the thread that built it.
struct Built : WorkerPool::ThreadState {
  Built(int32_t i, std::atomic<int>* ended, std::atomic<int>* foreign)
      : index(i), owner(std::this_thread::get_id()), ended_(ended), foreign_(foreign) {}
  ~Built() override {
    ++*ended_;
    if (std::this_thread::get_id() != owner) ++*foreign_;
  }
  int32_t index;
  std::thread::id owner;
  std::atomic<int>* ended_;
  std::atomic<int>* foreign_;
};

TEST(WorkerPool, ThreadsAndTheirStatesLastFromRunToRunUntilStop) {
  std::atomic<int> made{0}, ended{0}, foreign{0};
  WorkerPool pool([&](int32_t index) -> std::unique_ptr<WorkerPool::ThreadState> {
    ++made;
    return std::make_unique<Built>(index, &ended, &foreign);
  });
  std::mutex lock;
  std::set<std::thread::id> threads;
  auto work = [&](WorkerPool::ThreadState* state, int32_t) {
    auto* b = dynamic_cast<Built*>(state);
    EXPECT_NE(b, nullptr);
    if (b != nullptr) {
      EXPECT_EQ(b->owner, std::this_thread::get_id());
    }
    std::lock_guard g(lock);
    threads.insert(std::this_thread::get_id());
    return 0u;
  };
  // Bands: four threads start with the first and serve them all; a band of
  // fewer threads leaves the others waiting.
  for (int32_t band = 0; band < 20; ++band) ASSERT_EQ(pool.Run(64, band == 5 ? 2 : 4, work), 0u);
  EXPECT_EQ(made, 4);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(pool.threadCount(), 4);
  EXPECT_LE(threads.size(), 4u);
  pool.Stop();
  EXPECT_EQ(pool.threadCount(), 0);
  EXPECT_EQ(ended, 4);
  EXPECT_EQ(foreign, 0) << "a state ended on another thread";
  // After the stop a run starts threads again.
  ASSERT_EQ(pool.Run(8, 2, work), 0u);
  EXPECT_EQ(made, 6);
  EXPECT_EQ(pool.threadCount(), 2);
}

TEST(WorkerPool, RunsFollowingAtOnceOrAfterTheThreadsSleptAndStopsWhileTheyWatch) {
  // No gap: the threads are still watching for the next run; a gap of
  // several watch times: they have gone to sleep and are woken. A stop
  // right after a run ends threads that are still watching.
  for (const auto gap : {std::chrono::microseconds{0}, 4 * WorkerPool::kSpinTime}) {
    SCOPED_TRACE(gap.count());
    WorkerPool pool;
    for (int32_t run = 0; run < 30; ++run) {
      std::vector<int> runs(50, 0);
      for (const auto caller : {WorkerPool::Caller::kWaits, WorkerPool::Caller::kJoins}) {
        std::fill(runs.begin(), runs.end(), 0);
        ASSERT_EQ(pool.Run(
                      50, 4,
                      [&](WorkerPool::ThreadState*, int32_t item) {
                        ++runs[static_cast<size_t>(item)];
                        return 0u;
                      },
                      WorkerPool::OnFailure::kStop, caller),
                  0u);
        EXPECT_EQ(runs, std::vector<int>(50, 1));
      }
      std::this_thread::sleep_for(gap);
      if (run % 10 == 9) {
        pool.Stop();
        EXPECT_EQ(pool.threadCount(), 0);
      }
    }
  }
}

TEST(WorkerPool, ShortRunsBackToBackRunEachItemOnceAndAnswerTheLowestFailure) {
  // Runs of 1 to 9 items on 1 to 8 threads follow each other, so that the
  // threads taking part change from run to run and a thread still leaving
  // one run meets the next; some runs have one or two failing items, some
  // follow a gap in which the threads go to sleep. The items write plain
  // counters, which the caller must see when the run returns.
  WorkerPool pool;
  std::vector<int> ran(9, 0);
  for (int32_t run = 0; run < 3000; ++run) {
    const int32_t items = 1 + run % 9;
    const int32_t threads = 1 + (run * 5) % 8;
    const auto caller = run % 3 == 0 ? WorkerPool::Caller::kJoins : WorkerPool::Caller::kWaits;
    const auto onFailure = run % 4 < 2 ? WorkerPool::OnFailure::kStop : WorkerPool::OnFailure::kRunAll;
    // -1: no failure; else the failing item, and the one after it too on odd runs.
    const int32_t failing = run % 5 == 4 ? -1 : (run / 5) % items;
    const int32_t lastFailing = failing >= 0 && run % 2 == 1 ? std::min(failing + 1, items - 1) : failing;
    SCOPED_TRACE(testing::Message() << "run " << run << ": " << items << " items on " << threads
                                    << " threads, failing " << failing << " to " << lastFailing);
    std::fill(ran.begin(), ran.end(), 0);
    const uint32_t r = pool.Run(
        items, threads,
        [&](WorkerPool::ThreadState*, int32_t item) -> uint32_t {
          ++ran[static_cast<size_t>(item)];
          return item >= failing && item <= lastFailing && failing >= 0 ? 0x0A000000u + static_cast<uint32_t>(item)
                                                                         : 0u;
        },
        onFailure, caller);
    ASSERT_EQ(r, failing < 0 ? 0u : 0x0A000000u + static_cast<uint32_t>(failing));
    for (int32_t i = 0; i < items; ++i) {
      const bool mustRun = onFailure == WorkerPool::OnFailure::kRunAll || failing < 0 || i <= failing;
      if (mustRun) {
        ASSERT_EQ(ran[static_cast<size_t>(i)], 1) << "item " << i;
      } else {
        ASSERT_LE(ran[static_cast<size_t>(i)], 1) << "item " << i;
      }
    }
    if (run % 100 == 99) std::this_thread::sleep_for(4 * WorkerPool::kSpinTime);
  }
  EXPECT_EQ(pool.threadCount(), 8);
}

TEST(WorkerPool, AThreadWithoutItsStateFailsTheRunBeforeAnyItem) {
  std::atomic<bool> refuse{true};
  WorkerPool pool([&](int32_t index) -> std::unique_ptr<WorkerPool::ThreadState> {
    if (index == 2 && refuse) return nullptr;
    if (index == 3 && refuse) throw std::runtime_error("state");
    return std::make_unique<WorkerPool::ThreadState>();
  });
  std::atomic<int32_t> ran{0};
  auto work = [&](WorkerPool::ThreadState* state, int32_t) {
    EXPECT_NE(state, nullptr);
    return ++ran, 0u;
  };
  EXPECT_EQ(pool.Run(10, 4, work), WorkerPool::kFailed);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(pool.threadCount(), 2);  // the threads before the first that failed stay
  EXPECT_EQ(pool.Run(10, 2, work), 0u);
  EXPECT_EQ(ran, 10);
  refuse = false;
  EXPECT_EQ(pool.Run(10, 4, work), 0u);
  EXPECT_EQ(pool.threadCount(), 4);
}

}  // namespace
