/// @file  progress.h
/// @brief One self-overwriting line on standard error, shown only when standard error is a
///        terminal and standard output cannot interleave with it (progress_fits), cut to the
///        terminal's width: which pair of how many, which row, which run
///        of how many, the time elapsed and an estimate of the time left from the runs so far.
///        Nothing is written between the clock readings of a timed run.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace parprimes::report {

/// What the progress line says; progress_line turns it into text.
struct ProgressState {
  int pair_index = 0;  ///< 1-based
  int pair_count = 0;
  std::string pair;
  std::string what;                 ///< the row and run, or a step such as a check
  double elapsed = 0;               ///< seconds since the first pair started
  std::optional<double> remaining;  ///< estimated seconds left, once a run has been timed
};

/// The line for `state`, at most `width` - 1 characters (the last column is left free so that
/// no terminal wraps it).
std::string progress_line(const ProgressState& state, size_t width);

/// "0:07", "12:45", "1:02:03".
std::string clock_time(double seconds);

/// Whether a progress line on `err_fd` stays apart from the table on `out_fd`: `err_fd` is a
/// terminal, and `out_fd` is that same terminal (the line is cleared before each write to
/// it), or a file or nothing. A pipe or socket may reach the terminal later, through `tee`
/// for one, after the line was drawn again, and another terminal or device cannot be
/// cleared: then no line is drawn.
bool progress_fits(int out_fd, int err_fd);

class Progress {
 public:
  Progress();  ///< enabled when progress_fits(standard output, standard error)
  explicit Progress(bool enabled) : enabled_(enabled) {}
  /// The runs the whole report will make (warm-ups included), for the estimate.
  void plan(int total_runs);
  void begin_pair(int index, int count, std::string_view name);
  /// Before a run of a row on `count` threads (MPI ranks when `ranks`): `run` 0 is the
  /// warm-up; 1..runs the timed runs.
  void show(std::string_view form, int count, bool ranks, int run, int runs);
  /// A step that is not a timed run, such as the check of the generator's printed primes.
  void show(std::string_view what);
  /// After each run (warm-up or timed).
  void run_done();
  void clear();

 private:
  void draw();
  bool enabled_;
  bool shown_ = false;
  ProgressState state_;
  int total_runs_ = 0;
  int runs_done_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace parprimes::report
