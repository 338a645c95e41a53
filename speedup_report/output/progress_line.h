/// @file  progress_line.h
/// @brief One self-overwriting line on standard error, shown only when standard error is a
///        terminal and standard output cannot interleave with it (progress_fits), cut to the
///        terminal's width: which pair of how many, which row, which run
///        of how many, the time elapsed and an estimate of the time left: the measured time
///        of the runs so far scaled by the expected work of the runs still to come.
///        Nothing is written between the clock readings of a timed run.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/run_progress.h"
#include "model/report_options.h"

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

/// The expected work of one run on `count` threads or ranks, in serial runs: the work shared
/// by as many as run at once on `logical_cores`.
double run_work(int count, int logical_cores);

/// Each pair's expected work in `options`, in serial runs, warm-ups (--warmup) included: a pair's
/// fixed rows count as serial, and each row per thread count (for the distributed pair, per rank
/// count) as run_work of that count.
std::vector<double> planned_work(const Options& options, int logical_cores);

/// Seconds left by the work still to come. `pair_work` holds each pair's expected work (in
/// serial runs, run_work summed over its planned runs); the pair at `current` (0-based) has
/// done `pair_done` of it in `pair_seconds`, and all pairs together `total_done` in
/// `total_seconds`. The current pair's rest goes at its own measured rate, the later pairs'
/// at the rate of the whole report so far. Nothing before any work is done.
std::optional<double> remaining_seconds(const std::vector<double>& pair_work, size_t current,
                                        double pair_done, double pair_seconds, double total_done,
                                        double total_seconds);

/// Whether a progress line on `err_fd` stays apart from the table on `out_fd`: `err_fd` is a
/// terminal, and `out_fd` is that same terminal (the line is cleared before each write to
/// it), or a file or nothing. A pipe or socket may reach the terminal later, through `tee`
/// for one, after the line was drawn again, and another terminal or device cannot be
/// cleared: then no line is drawn.
bool progress_fits(int out_fd, int err_fd);

/// The terminal's progress line: what the pairs tell (run_progress.h), and the plan and the
/// pairs the report goes through.
class ProgressLine final : public RunProgress {
 public:
  ProgressLine();  ///< enabled when progress_fits(standard output, standard error)
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  /// The expected work of each pair (see remaining_seconds), for the estimate.
  void plan(std::vector<double> pair_work, int logical_cores);
  void begin_pair(int index, int count, std::string_view name);
  void show(std::string_view form, int count, bool ranks, int run, int runs) override;
  void show(std::string_view what) override;
  void run_done() override;
  void clear();

 private:
  void draw();
  bool enabled_;
  bool shown_ = false;
  ProgressState state_;
  std::vector<double> pair_work_;
  int logical_cores_ = 1;
  double run_work_ = 1;    // the run being made
  double pair_done_ = 0;   // work done in the current pair
  double total_done_ = 0;  // and in all
  double pair_seconds_ = 0, total_seconds_ = 0;  // up to the end of the last run
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point pair_start_ = start_;
};

}  // namespace parprimes::report
