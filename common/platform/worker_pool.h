// A pool of worker threads for work that splits into numbered items (the
// shares of a band, the weave instances of a chunk, strips, rows).
//
//   - Threads are started when a run first needs them and kept from run to
//     run until Stop (or the destructor): a band does not pay for starting
//     threads.
//   - Each thread may keep a state of its own (scratch buffers, an engine):
//     the pool's state maker builds it on the thread when the thread starts,
//     and the thread destroys it when it stops.
//   - Items are handed out in order from one counter; a thread takes the
//     next item whenever it is free, without waiting for another thread.
//     After the first failing item no further item is handed out, unless
//     the run asks for every item (work whose items must all see the same
//     input, such as engines that keep state).
//   - The caller waits once, for the whole run; everything the items wrote
//     is visible to it when Run returns.
//   - Sleeping threads all wake at once when a run starts, and the last
//     thread to finish its part wakes the caller.
//   - A thread that has finished its part of a run watches for the next one
//     for a short while (kSpinTime) before it sleeps, and so does a caller
//     that took items and waits for the last ones: runs that follow each
//     other closely (the bands of a page) go on without a sleep and a
//     wake-up per run. A run may also have the caller take items itself
//     beside the threads (Caller::kJoins): it goes on with the work while
//     the threads wake, instead of sitting idle.
//
// Run and Stop are called by one owner at a time (several owners may share
// a pool, one after the other); the items run on the pool's threads, and on
// the caller's only in a run that asks for it. An item must not run the
// pool it runs on: the run it belongs to holds the pool until it ends.
#ifndef VORN_PLATFORM_WORKER_POOL_H
#define VORN_PLATFORM_WORKER_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vorn::platform {

class WorkerPool {
 public:
  static constexpr int32_t kMaxThreads = 16;
  // A thread that cannot be started, a thread state that cannot be built, or
  // an item that throws (the libraries' internal-failure code).
  static constexpr uint32_t kFailed = 0x7F000000;
  // How long a thread watches for the next run, and a caller for the end of
  // its run, before sleeping. A thread that loses its core while watching
  // (a busy machine) sleeps at once, and no thread watches for the next
  // kCalmRuns runs.
  static constexpr std::chrono::microseconds kSpinTime{40};
  static constexpr int32_t kCalmRuns = 256;

  // What one thread keeps for itself from its start to its stop.
  struct ThreadState {
    virtual ~ThreadState() = default;
  };
  // Builds the state of thread `index` on that thread. An empty result or an
  // exception means the thread cannot serve: the run that started it fails
  // with kFailed before any item runs.
  using StateMaker = std::function<std::unique_ptr<ThreadState>(int32_t index)>;

  // What a failing item does to the items not handed out yet.
  enum class OnFailure { kStop, kRunAll };
  // Whether the caller only waits for the run, or takes items beside the
  // pool's threads (with a NULL state) until none is left to hand out.
  enum class Caller { kWaits, kJoins };

  // Without a state maker every thread's state is NULL.
  explicit WorkerPool(StateMaker maker = nullptr);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A thread count clipped to 1 to 16.
  static int32_t ClipThreads(int32_t n);

  // Runs work(state, item) -> uint32_t for the items 0 to items - 1 on
  // min(ClipThreads(threads), items) threads, started as needed, and waits
  // for them. 0 when every item gave 0 (and for items below 1); else the
  // result of the lowest-numbered failing item: every item below it has run;
  // with kStop the items not handed out at the first failure do not run.
  // kFailed, before any item runs, when the threads cannot be started.
  // With Caller::kJoins the caller takes items too, on the same terms, and
  // always item 0 first (work that must stay on the caller's thread goes
  // there).
  template <class Work>
  uint32_t Run(int32_t items, int32_t threads, Work&& work, OnFailure onFailure = OnFailure::kStop,
               Caller caller = Caller::kWaits) {
    using W = std::remove_reference_t<Work>;
    return RunItems(
        items, threads,
        [](void* w, ThreadState* state, int32_t item) -> uint32_t { return (*static_cast<W*>(w))(state, item); },
        const_cast<std::remove_const_t<W>*>(&work), onFailure, caller);
  }

  // Ends and joins every thread (their states go with them). The next run
  // starts threads again.
  void Stop();

  // Threads running now.
  int32_t threadCount() const;

 private:
  using Trampoline = uint32_t (*)(void* work, ThreadState* state, int32_t item);
  enum class SlotStatus { kIdle, kStarting, kReady, kFailed };
  struct Slot {
    std::thread thread;
    SlotStatus status = SlotStatus::kIdle;
  };
  // The low bits of the signal word: the number of threads taking part in
  // the run it announces (none for a stop); the bits above count runs and
  // stops.
  static constexpr uint32_t kActiveBits = 5;
  static constexpr uint32_t kActiveMask = (1u << kActiveBits) - 1;
  static_assert(kMaxThreads <= static_cast<int32_t>(kActiveMask));
  static constexpr uint64_t kNoFailure = ~uint64_t{0};
  static constexpr size_t kLine = 64;  // fields that threads poll or write keep a cache line each

  uint32_t RunItems(int32_t items, int32_t threads, Trampoline trampoline, void* work, OnFailure onFailure,
                    Caller caller);
  // Runs one item and records its failure; with OnFailure::kStop a failure
  // leaves no item to hand out.
  void RunItem(ThreadState* state, int32_t item);
  // Takes and runs items of the current run until none is left to hand out.
  void TakeItems(ThreadState* state);
  // Announces a run of `active` threads (0: a stop) and wakes the threads.
  void Signal(uint32_t active);
  // Starts threads until n serve; kFailed when one cannot (those from the
  // first that failed on are ended again).
  uint32_t Grow(int32_t n);
  // Ends and joins the threads from index `from` on.
  void Shrink(int32_t from);
  void Loop(int32_t index, uint32_t seen);
  // Watches `done` for at most kSpinTime; whether it became true.
  template <class Done>
  bool Spin(Done done);

  // What the threads watch and sleep on: advances with every run and stop
  // (written by the owner only, after the run's parameters).
  alignas(kLine) std::atomic<uint32_t> signal_{0};
  // The next item to hand out; any value from items_ on: none left.
  alignas(kLine) std::atomic<int64_t> next_{0};
  // The threads taking part in the current run that are not done with it;
  // the last one to finish wakes the caller.
  alignas(kLine) std::atomic<uint32_t> running_{0};

  // The current run's parameters: written by the owner before the run's
  // signal, read by its threads after it.
  alignas(kLine) Trampoline trampoline_ = nullptr;
  void* work_ = nullptr;
  int64_t items_ = 0;
  bool stopOnFailure_ = true;
  std::atomic<int32_t> stopFrom_{kMaxThreads};  // threads from this index on end
  // The lowest failing item (high half) and its result (low half).
  std::atomic<uint64_t> failure_{kNoFailure};
  std::atomic<int32_t> calm_{0};  // runs left in which no thread watches

  StateMaker maker_;
  std::mutex runLock_;  // one run or stop at a time
  // Thread start-up: the slots' status and started_.
  mutable std::mutex lock_;
  std::condition_variable settled_;  // a thread started or failed to
  Slot slots_[kMaxThreads];
  int32_t started_ = 0;  // threads 0 .. started_ - 1 serve
};

}  // namespace vorn::platform

#endif
