/// @file  measure.h
/// @brief How every row is timed: warm-up runs (--warmup), then `repeat` timed runs, each run's
///        seconds coming from the row's own clock (the monotonic wall clock around an
///        in-process call, a child's wall time, or a program's printed seconds). Around each
///        timed run the processor time of other processes is measured (contention.h); between
///        runs a signal to the report stops the row (interrupt.h).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "measure/run_progress.h"
#include "measure/stats.h"
#include "model/report.h"

namespace parprimes::report {

/// Least medians that each kind of clock times well; shorter rows get a warning.
inline constexpr double kShortestInProcess = 1e-3;  // steady_clock around a call
inline constexpr double kShortestSpawned = 20e-3;   // spawn and exit weigh in below this
inline constexpr double kShortestPrinted = 20e-3;   // the scan timers count whole ms: 5% here

/// Calls `run` `warmup` times as warm-up and `repeat` times more; each call returns the
/// seconds of its timed part. Progress is shown before each call, never during one. Fills the
/// row's timing, runs_planned (`repeat`), others_cpu_seconds and total_run_seconds (the wall
/// time the runs took). Throws Interrupted after a signal; the row then keeps every timed run
/// that returned, the one the signal came during included (a run it cut short throws instead
/// of returning), and is partial (Row::partial) when that is fewer than `repeat`.
void measure_row(Row& row, int warmup, int repeat, RunProgress& progress,
                 const std::function<double()>& run);

/// Seconds that `f` takes on the monotonic wall clock; nothing else is inside the region.
template <class F>
double time_call(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(stop - start).count();
}

}  // namespace parprimes::report
