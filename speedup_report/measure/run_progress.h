/// @file  run_progress.h
/// @brief What the timing and the pairs tell whoever shows the report's progress (the
///        terminal's line is output/progress_line.h): before each run of a row, after it, and
///        the steps that are no timed run. The layers that time never draw anything
///        themselves; they call this between clock readings, never inside a timed region.
#pragma once

#include <string_view>

namespace parprimes::report {

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  /// Before a run of a row on `count` threads (MPI ranks when `ranks`): `run` 0 is the
  /// warm-up; 1..runs the timed runs.
  virtual void show(std::string_view form, int count, bool ranks, int run, int runs) = 0;
  /// A step that is not a timed run, such as the check of the generator's printed primes.
  virtual void show(std::string_view what) = 0;
  /// After each run (warm-up or timed).
  virtual void run_done() = 0;
};

}  // namespace parprimes::report
