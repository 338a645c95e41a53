/*
 * Times one row: an untimed warm-up run, then repeat timed runs whose returned seconds are
 * summarized into row.timing, while samples around each timed run add up row.others_cpu_seconds
 * and row.runs_seconds.
 */
#include "measure.h"

#include <vector>

#include "contention.h"
#include "interrupt.h"

namespace parprimes::report {

void measure_row(Row& row, std::string_view pair, int repeat, Progress& progress,
                 const std::function<double()>& run) {
  progress.show(pair, row.form, row.threads, 0, repeat);
  run();  // warm-up: caches, page faults, the OpenMP thread pool
  stop_if_interrupted();
  std::vector<double> seconds;
  seconds.reserve(static_cast<size_t>(repeat));
  row.others_cpu_seconds = 0;
  row.runs_seconds = 0;
  for (int i = 1; i <= repeat; ++i) {
    progress.show(pair, row.form, row.threads, i, repeat);
    // Sampled after the progress line is shown, so that showing it stays out of both totals.
    const CpuSample before = sample_cpu();
    seconds.push_back(run());
    const CpuSample after = sample_cpu();
    stop_if_interrupted();
    row.others_cpu_seconds += others_cpu_seconds(before, after);
    row.runs_seconds += after.wall - before.wall;
  }
  row.timing = summarize(std::move(seconds));
}

}  // namespace parprimes::report
