/// @file  phase_clock.h
/// @brief Where the sieving time goes (segsieve --stats): a SegmentSieve run reads a clock
///        between its phases and adds each span to process-wide totals per Phase
///        (segsieve.h), summed over threads. Off unless collect_phase_times(true) was called:
///        then a run costs a few clock reads per segment, else one flag read per run.
///        A run inside another on the same thread (the sieving primes sieved again while
///        positioning them) records nothing of its own: its time is the outer phase's.
///        A PhaseScope puts everything of a span, nested runs included, under one phase.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include <parprimes/segsieve.h>

namespace parprimes::segsieve {

class PhaseClock {
 public:
  PhaseClock();
  ~PhaseClock();
  PhaseClock(const PhaseClock&) = delete;
  PhaseClock& operator=(const PhaseClock&) = delete;

  /// Adds the time since the last lap (or the start) to `phase`.
  void lap(Phase phase) {
    if (!on_) return;
    const auto now = Clock::now();
    spent_[static_cast<size_t>(phase)] += now - last_;
    last_ = now;
  }
  /// Counts the numbers of a finished segment (30 per byte).
  void sieved(uint64_t bytes) {
    if (on_) bytes_ += bytes;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool on_;
  Clock::time_point last_;
  std::array<Clock::duration, kPhases> spent_{};
  uint64_t bytes_ = 0;
};

/// Everything the calling thread does while it lives goes to one phase.
class PhaseScope {
 public:
  explicit PhaseScope(Phase phase);
  ~PhaseScope();
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  PhaseClock clock_;
  Phase phase_;
};

}  // namespace parprimes::segsieve
