#include "measure.h"

#include <vector>

namespace parprimes::report {

Timing measure_runs(int repeat, Progress& progress, const RowLabel& label,
                    const std::function<double()>& run) {
  progress.show(label.pair, label.form, label.threads, 0, repeat);
  run();  // warm-up: caches, page faults, the OpenMP thread pool
  std::vector<double> seconds;
  seconds.reserve(static_cast<size_t>(repeat));
  for (int i = 1; i <= repeat; ++i) {
    progress.show(label.pair, label.form, label.threads, i, repeat);
    seconds.push_back(run());
  }
  return summarize(std::move(seconds));
}

}  // namespace parprimes::report
