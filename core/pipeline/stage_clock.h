// Wall time spent in the phases of a band on the caller's thread (and the
// time the halftone shares take, on whichever thread runs them), summed over
// the whole process: what a benchmark reads to tell the serial parts of a
// page from the halftone workers' part, and how busy the workers are. Off unless a benchmark switches it
// on; while it is off a phase costs one relaxed load and no clock read.
#ifndef VORN_CORE_PIPELINE_STAGE_CLOCK_H
#define VORN_CORE_PIPELINE_STAGE_CLOCK_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vorn::core {

class StageClock {
 public:
  enum Phase {
    kBandIntake,      // a band's checks, copies and split before its shares run
    kHalftone,        // the halftone items of a band (workers and caller; output pieces taken beside them)
    kAfterHalftone,   // the output stage of a band, or what is left of it, once its items are done
    kShareWork,       // the halftone items' own work, summed over the threads that ran them
    kDotCount,        // of kAfterHalftone: the output stage's dot counting
    kPhaseCount
  };

  static void Enable(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  static bool enabled() { return enabled_.load(std::memory_order_relaxed); }
  static void Reset() {
    for (auto& t : totals_) t.store(0, std::memory_order_relaxed);
  }
  // Nanoseconds spent in `phase` since the last Reset.
  static int64_t Total(Phase phase) { return totals_[phase].load(std::memory_order_relaxed); }

  // Adds the time from its making to its end (or the next Switch) to a phase.
  class Scope {
   public:
    // kPhaseCount: a scope that times nothing.
    explicit Scope(Phase phase) : phase_(phase), on_(phase < kPhaseCount && enabled()) {
      if (on_) start_ = std::chrono::steady_clock::now();
    }
    ~Scope() { Close(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // Ends the current phase and starts `next`.
    void Switch(Phase next) {
      Close();
      phase_ = next;
      on_ = next < kPhaseCount && enabled();
      if (on_) start_ = std::chrono::steady_clock::now();
    }

   private:
    void Close() {
      if (!on_) return;
      const auto now = std::chrono::steady_clock::now();
      totals_[phase_].fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count(),
                                std::memory_order_relaxed);
      start_ = now;
    }
    Phase phase_;
    bool on_;
    std::chrono::steady_clock::time_point start_{};
  };

 private:
  static inline std::atomic<bool> enabled_{false};
  static inline std::atomic<int64_t> totals_[kPhaseCount] = {};
};

}  // namespace vorn::core

#endif
