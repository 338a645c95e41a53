/*
 * Each clock gathers its spans privately and adds them to the shared atomic totals only in its
 * destructor. A snapshot from phase_times therefore lacks the runs still in progress.
 */
#include "phase_clock.h"

#include <atomic>

namespace parprimes::segsieve {
namespace {

std::atomic<bool> g_on{false};
std::array<std::atomic<int64_t>, kPhases> g_nanoseconds{};
std::atomic<uint64_t> g_bytes{0};
thread_local int t_depth = 0;  // PhaseClocks alive on this thread

}  // namespace

const char* phase_name(Phase phase) noexcept {
  switch (phase) {
    case Phase::sieving_primes:
      return "sieving primes";
    case Phase::positioning:
      return "positioning";
    case Phase::presieve:
      return "pre-sieve";
    case Phase::small_primes:
      return "small primes";
    case Phase::medium_primes:
      return "medium primes";
    case Phase::large_primes:
      return "large primes";
    case Phase::waiting:
      return "waiting";
    case Phase::consuming:
      return "counting or extracting";
  }
  return "";
}

void collect_phase_times(bool on) noexcept {
  g_on.store(on);
}

PhaseTimes phase_times() noexcept {
  PhaseTimes times;
  for (size_t k = 0; k < times.seconds.size(); ++k)
    times.seconds[k] = static_cast<double>(g_nanoseconds[k].load()) * 1e-9;
  times.numbers = 30 * g_bytes.load();
  return times;
}

// Only the outermost clock sees depth 0, and it samples the flag once, so a later switch does not
// affect a living clock.
PhaseClock::PhaseClock() : on_(t_depth++ == 0 && g_on.load(std::memory_order_relaxed)) {
  if (on_) last_ = Clock::now();
}

PhaseClock::~PhaseClock() {
  // Comes before the early return because the constructor counted this clock even if it records
  // nothing.
  --t_depth;
  if (!on_) return;
  for (size_t k = 0; k < spent_.size(); ++k) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(spent_[k]).count();
    if (ns != 0) g_nanoseconds[k].fetch_add(static_cast<int64_t>(ns));
  }
  if (bytes_ != 0) g_bytes.fetch_add(bytes_);
}

PhaseScope::PhaseScope(Phase phase) : phase_(phase) {}

PhaseScope::~PhaseScope() {
  // This body runs before clock_ is destroyed, so the lap is in spent_ when ~PhaseClock adds it to
  // the totals.
  clock_.lap(phase_);
}

}  // namespace parprimes::segsieve
