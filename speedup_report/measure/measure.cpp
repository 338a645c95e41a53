#include "measure/measure.h"

#include <vector>

#include "measure/contention.h"
#include "measure/interrupt.h"

namespace parprimes::report {

void measure_row(Row& row, int warmup, int repeat, RunProgress& progress,
                 const std::function<double()>& run) {
  std::vector<double> seconds;
  seconds.reserve(static_cast<size_t>(repeat));
  row.runs_planned = repeat;
  row.others_cpu_seconds = 0;
  row.total_run_seconds = 0;
  // Every run that came to its end is kept, a signal during it or not; the run a signal cut
  // short threw instead of returning.
  auto keep_timed_runs = [&] {
    if (!seconds.empty()) row.timing = summarize(seconds);
  };
  try {
    for (int i = 0; i < warmup; ++i) {
      progress.show(row.form, row.threads, row.ranks, 0, repeat);
      run();  // warm-up: caches, page faults, the OpenMP thread pool
      progress.run_done();
      stop_if_interrupted();
    }
    for (int i = 1; i <= repeat; ++i) {
      progress.show(row.form, row.threads, row.ranks, i, repeat);
      const CpuSample before = sample_cpu();
      const double s = run();
      const CpuSample after = sample_cpu();
      progress.run_done();
      seconds.push_back(s);
      row.others_cpu_seconds += others_cpu_seconds(before, after);
      row.total_run_seconds += after.wall - before.wall;
      stop_if_interrupted();
    }
  } catch (const Interrupted&) {
    keep_timed_runs();
    throw;
  }
  keep_timed_runs();
}

}  // namespace parprimes::report
