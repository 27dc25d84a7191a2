#include "common/platform/worker_pool.h"

#include <algorithm>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vorn::platform {

namespace {

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace

template <class Done>
bool WorkerPool::Spin(Done done) {
  if (calm_.load(std::memory_order_relaxed) > 0) return done();
  auto last = std::chrono::steady_clock::now();
  const auto until = last + kSpinTime;
  for (uint32_t k = 1;; ++k) {
    if (done()) return true;
    Relax();
    if (k % 64 == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return false;
      if (now - last > kSpinTime / 4) {
        // The thread lost its core while watching: the machine is busy, and
        // watching takes time from the threads that have work. The pool's
        // threads sleep at once for the next kCalmRuns runs.
        calm_.store(kCalmRuns, std::memory_order_relaxed);
        return false;
      }
      last = now;
    }
  }
}

WorkerPool::WorkerPool(StateMaker maker) : maker_(std::move(maker)) {}

WorkerPool::~WorkerPool() { Stop(); }

int32_t WorkerPool::ClipThreads(int32_t n) { return std::clamp(n, int32_t{1}, kMaxThreads); }

int32_t WorkerPool::threadCount() const {
  std::lock_guard lock(lock_);
  return started_;
}

void WorkerPool::Stop() {
  std::lock_guard run(runLock_);
  Shrink(0);
}

void WorkerPool::Signal(uint32_t active) {
  // Only the owner writes the signal: the load cannot race with another store.
  const uint32_t runs = (signal_.load(std::memory_order_relaxed) >> kActiveBits) + 1;
  // Sequentially consistent, as the count-out below: notify_all skips the
  // wake-up when it finds no sleeper, and that check must not be ordered
  // before the new value is visible to a thread about to sleep on the old one.
  signal_.store((runs << kActiveBits) | active, std::memory_order_seq_cst);
  signal_.notify_all();
}

void WorkerPool::Shrink(int32_t from) {
  stopFrom_.store(from, std::memory_order_relaxed);
  Signal(0);
  for (int32_t k = from; k < kMaxThreads; ++k) {
    if (slots_[k].thread.joinable()) slots_[k].thread.join();
  }
  std::lock_guard lock(lock_);
  for (int32_t k = from; k < kMaxThreads; ++k) slots_[k].status = SlotStatus::kIdle;
  started_ = std::min(started_, from);
  stopFrom_.store(kMaxThreads, std::memory_order_relaxed);
}

uint32_t WorkerPool::Grow(int32_t n) {
  const int32_t from = started_;
  int32_t launched = from;
  // The new threads take part from the next signal on.
  const uint32_t seen = signal_.load(std::memory_order_relaxed);
  for (int32_t k = from; k < n; ++k) {
    {
      std::lock_guard lock(lock_);
      slots_[k].status = SlotStatus::kStarting;
    }
    try {
      slots_[k].thread = std::thread(&WorkerPool::Loop, this, k, seen);
    } catch (...) {  // std::system_error: no thread to be had
      std::lock_guard lock(lock_);
      slots_[k].status = SlotStatus::kIdle;
      break;
    }
    launched = k + 1;
  }
  int32_t serving = launched;
  {
    std::unique_lock lock(lock_);
    settled_.wait(lock, [&] {
      return std::none_of(slots_ + from, slots_ + launched,
                          [](const Slot& s) { return s.status == SlotStatus::kStarting; });
    });
    for (int32_t k = from; k < launched; ++k) {
      if (slots_[k].status == SlotStatus::kFailed) {
        serving = k;
        break;
      }
    }
    started_ = serving;
  }
  // Threads keep their indices: those from the first that cannot serve on
  // are ended again.
  if (serving < launched) Shrink(serving);
  return serving == n ? 0 : kFailed;
}

uint32_t WorkerPool::RunItems(int32_t items, int32_t threads, Trampoline trampoline, void* work,
                              OnFailure onFailure, Caller caller) {
  if (items < 1) return 0;
  std::lock_guard run(runLock_);
  const int32_t n = std::min(ClipThreads(threads), items);
  if (started_ < n && Grow(n) != 0) return kFailed;
  // Every thread of the last run has left it (the owner waited for that):
  // nobody reads these until the signal below.
  trampoline_ = trampoline;
  work_ = work;
  items_ = items;
  stopOnFailure_ = onFailure == OnFailure::kStop;
  failure_.store(kNoFailure, std::memory_order_relaxed);
  // A caller that joins takes item 0 before any thread can.
  next_.store(caller == Caller::kJoins ? 1 : 0, std::memory_order_relaxed);
  running_.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
  if (calm_.load(std::memory_order_relaxed) > 0) calm_.fetch_sub(1, std::memory_order_relaxed);
  Signal(static_cast<uint32_t>(n));
  if (caller == Caller::kJoins) {
    RunItem(nullptr, 0);
    TakeItems(nullptr);
    // A caller that took items comes to the end of the run and watches for
    // the last ones; one that only waits sleeps at once.
    Spin([this] { return running_.load(std::memory_order_acquire) == 0; });
  }
  for (uint32_t left; (left = running_.load(std::memory_order_acquire)) != 0;) {
    running_.wait(left, std::memory_order_acquire);
  }
  trampoline_ = nullptr;
  work_ = nullptr;
  const uint64_t failure = failure_.load(std::memory_order_relaxed);
  return failure == kNoFailure ? 0 : static_cast<uint32_t>(failure);
}

void WorkerPool::RunItem(ThreadState* state, int32_t item) {
  uint32_t r = 0;
  // Whatever an item throws is its failure: nothing leaves a pool thread,
  // nor the caller's frame while the threads still use the run's work.
  try {
    r = trampoline_(work_, state, item);
  } catch (...) {
    r = kFailed;
  }
  if (r == 0) return;
  if (stopOnFailure_) next_.store(items_, std::memory_order_relaxed);
  // Keep the lowest failing item: items are unique, so the packed records
  // order by item.
  const uint64_t mine = (static_cast<uint64_t>(item) << 32) | r;
  uint64_t current = failure_.load(std::memory_order_relaxed);
  while (mine < current && !failure_.compare_exchange_weak(current, mine, std::memory_order_relaxed)) {
  }
}

void WorkerPool::TakeItems(ThreadState* state) {
  for (;;) {
    const int64_t item = next_.fetch_add(1, std::memory_order_relaxed);
    if (item >= items_) return;
    RunItem(state, static_cast<int32_t>(item));
  }
}

void WorkerPool::Loop(int32_t index, uint32_t seen) {
  std::unique_ptr<ThreadState> state;
  bool ready = true;
  if (maker_) {
    try {
      state = maker_(index);
    } catch (...) {
      state.reset();
    }
    ready = state != nullptr;
  }
  {
    std::lock_guard lock(lock_);
    slots_[index].status = ready ? SlotStatus::kReady : SlotStatus::kFailed;
  }
  settled_.notify_all();
  if (!ready) return;
  // A thread watches for the next run after it started and after each run
  // it took part in, not after a signal that was not for it.
  bool watch = true;
  for (;;) {
    uint32_t now = signal_.load(std::memory_order_acquire);
    if (now == seen) {
      // The wait sleeps until the signal moves on (at once if it has).
      if (!(watch && Spin([&] { return signal_.load(std::memory_order_acquire) != seen; }))) {
        signal_.wait(seen, std::memory_order_acquire);
      }
      now = signal_.load(std::memory_order_acquire);
    }
    seen = now;
    if (index >= stopFrom_.load(std::memory_order_relaxed)) break;
    watch = index < static_cast<int32_t>(now & kActiveMask);
    if (!watch) continue;
    // This run cannot end (nor the next begin) before this thread counts
    // itself out below.
    TakeItems(state.get());
    if (running_.fetch_sub(1, std::memory_order_seq_cst) == 1) running_.notify_one();
  }
  state.reset();  // on the thread that built it
}

}  // namespace vorn::platform
