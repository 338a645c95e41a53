/*
 * Derives speed-ups from a pair's timings and folds the row checks into verdicts.
 */
#include "report.h"

#include <algorithm>

namespace parprimes::report {

// all_of is true for an empty range, so a pair without rows is ruled out separately.
bool PairResult::verified() const {
  return failures.empty() && !rows.empty() &&
         std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.verified; });
}

bool Report::verified() const {
  return std::all_of(pairs.begin(), pairs.end(), [](const PairResult& p) { return p.verified(); });
}

void compute_speedups(PairResult& pair) {
  for (Row& row : pair.rows) {
    if (!row.comparable) continue;
    const auto base = std::find_if(pair.rows.begin(), pair.rows.end(), [&](const Row& r) {
      return r.baseline && r.series == row.series;
    });
    // Both fields then stay empty, which also avoids dividing by zero.
    if (base == pair.rows.end() || row.timing.median <= 0) continue;
    // Medians of 8 s serial and 2 s on 8 threads give speed-up 4, efficiency 0.5.
    row.speedup = base->timing.median / row.timing.median;
    row.efficiency = *row.speedup / row.threads;
  }
}

}  // namespace parprimes::report
