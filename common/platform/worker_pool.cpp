#include "common/platform/worker_pool.h"

#include <algorithm>
#include <exception>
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

void WorkerPool::Shrink(int32_t from) {
  {
    std::lock_guard lock(lock_);
    stopFrom_ = from;
    signal_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (int32_t k = from; k < kMaxThreads; ++k) {
    if (slots_[k].thread.joinable()) slots_[k].thread.join();
  }
  std::lock_guard lock(lock_);
  for (int32_t k = from; k < kMaxThreads; ++k) slots_[k].status = SlotStatus::kIdle;
  started_ = std::min(started_, from);
  stopFrom_ = kMaxThreads;
}

uint32_t WorkerPool::Grow(int32_t n) {
  const int32_t from = started_;
  int32_t launched = from;
  for (int32_t k = from; k < n; ++k) {
    {
      std::lock_guard lock(lock_);
      slots_[k].status = SlotStatus::kStarting;
      slots_[k].seen = run_;
    }
    try {
      slots_[k].thread = std::thread(&WorkerPool::Loop, this, k);
    } catch (const std::exception&) {  // std::system_error: no thread to be had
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
  std::unique_lock lock(lock_);
  trampoline_ = trampoline;
  work_ = work;
  items_ = items;
  next_ = 0;
  stopOnFailure_ = onFailure == OnFailure::kStop;
  halted_ = false;
  failedItem_ = 0;
  result_ = 0;
  active_ = n;
  running_ = n;
  ++run_;
  if (calm_.load(std::memory_order_relaxed) > 0) calm_.fetch_sub(1, std::memory_order_relaxed);
  signal_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
  if (caller == Caller::kJoins) TakeItems(lock, nullptr);
  // A caller that took items comes to the end of the run and watches for
  // the last ones; one that only waits sleeps at once.
  if (caller == Caller::kJoins && running_.load(std::memory_order_relaxed) != 0) {
    lock.unlock();
    Spin([this] { return running_.load(std::memory_order_acquire) == 0; });
    lock.lock();
  }
  settled_.wait(lock, [this] { return running_.load(std::memory_order_relaxed) == 0; });
  active_ = 0;
  trampoline_ = nullptr;
  work_ = nullptr;
  return result_;
}

void WorkerPool::TakeItems(std::unique_lock<std::mutex>& lock, ThreadState* state) {
  while (!(halted_ && stopOnFailure_) && next_ < items_) {
    const int32_t item = next_++;
    lock.unlock();
    uint32_t r = 0;
    try {
      r = trampoline_(work_, state, item);
    } catch (const std::exception&) {
      r = kFailed;
    }
    lock.lock();
    if (r != 0) {
      if (!halted_ || item < failedItem_) {
        failedItem_ = item;
        result_ = r;
      }
      halted_ = true;
    }
  }
}

void WorkerPool::Loop(int32_t index) {
  std::unique_ptr<ThreadState> state;
  bool ready = true;
  if (maker_) {
    try {
      state = maker_(index);
    } catch (const std::exception&) {
      state.reset();
    }
    ready = state != nullptr;
  }
  std::unique_lock lock(lock_);
  Slot& slot = slots_[index];
  slot.status = ready ? SlotStatus::kReady : SlotStatus::kFailed;
  settled_.notify_all();
  if (!ready) return;
  const auto called = [&] { return index >= stopFrom_ || (slot.seen != run_ && index < active_); };
  for (;;) {
    if (!called()) {
      const uint64_t seen = signal_.load(std::memory_order_relaxed);
      lock.unlock();
      Spin([&] { return signal_.load(std::memory_order_acquire) != seen; });
      lock.lock();
    }
    wake_.wait(lock, called);
    if (index >= stopFrom_) break;
    slot.seen = run_;
    TakeItems(lock, state.get());
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) settled_.notify_all();
  }
  lock.unlock();
  state.reset();  // on the thread that built it
}

}  // namespace vorn::platform
