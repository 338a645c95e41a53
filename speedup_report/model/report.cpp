/*
 * Turns the measured rows of a report into speed-ups, overall verdicts and marks. new_row starts a
 * row. Once its timing, checks and granted threads are in, compute_speedups fills the derived
 * figures in place. The remaining functions only read the result.
 */
#include "model/report.h"

#include <algorithm>
#include <utility>

namespace parprimes::report {

// A pair without rows is not verified, whereas a report without pairs is, because all_of over
// nothing is true.
bool PairResult::verified() const {
  return failures.empty() && !rows.empty() &&
         std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.verified; });
}

bool Report::verified() const {
  return std::all_of(pairs.begin(), pairs.end(), [](const PairResult& p) { return p.verified(); });
}

std::optional<double> karp_flatt(double speedup, int threads) {
  // The negated comparison also refuses a speed-up that is NaN.
  if (threads < 2 || !(speedup > 1) || speedup > threads) return std::nullopt;
  const double p = threads;
  // A speed-up of 3 on 4 threads gives (1/3 - 1/4) / (1 - 1/4) = 1/9, about 0.111.
  return (1 / speedup - 1 / p) / (1 - 1 / p);
}

void compute_speedups(PairResult& pair) {
  for (Row& row : pair.rows) {
    // Cleared before the checks, so that a skipped row keeps no figures from an earlier call.
    row.speedup.reset();
    row.efficiency.reset();
    row.serial_fraction.reset();
    // A row that failed, or whose serial form failed, timed something other than the work.
    if (!row.comparable || !row.verified || row.partial()) continue;
    // The first baseline of the series wins; a series' single baseline finds itself and gets
    // speed-up 1.
    const auto base = std::find_if(pair.rows.begin(), pair.rows.end(), [&](const Row& r) {
      return r.baseline && r.series == row.series;
    });
    if (base == pair.rows.end() || !base->verified || base->partial() || row.timing.median <= 0)
      continue;
    row.speedup = base->timing.median / row.timing.median;
    // The floor of 1 keeps a grant of 0 from dividing by zero.
    row.efficiency = *row.speedup / std::max(1, row.threads_granted);
    row.serial_fraction = karp_flatt(*row.speedup, row.threads_granted);
  }
}

std::vector<std::string> contended_rows(const Report& report) {
  std::vector<std::string> pairs;
  for (const PairResult& pair : report.pairs) {
    std::string rows;
    size_t count = 0;
    for (const Row& row : pair.rows) {
      if (!row.contended) continue;
      ++count;
      rows += (rows.empty() ? "" : ", ") + row.form + " at " + std::to_string(row.threads);
    }
    if (count == 0) continue;
    pairs.push_back(pair.name + " (" + (count == pair.rows.size() ? "every row" : rows) + ")");
  }
  return pairs;
}

size_t partial_rows(const Report& report) {
  size_t count = 0;
  for (const PairResult& pair : report.pairs)
    count += static_cast<size_t>(std::count_if(pair.rows.begin(), pair.rows.end(),
                                               [](const Row& r) { return r.partial(); }));
  return count;
}

std::string partial_mark(const Row& row) {
  if (!row.partial()) return "";
  return "partial (" + std::to_string(row.timing.seconds.size()) + " of " +
         std::to_string(row.runs_planned) + " runs)";
}

Row new_row(std::string series, std::string form, int threads, bool baseline) {
  Row row;
  row.series = std::move(series);
  row.form = std::move(form);
  row.threads = threads;
  row.baseline = baseline;
  row.threads_granted = threads;
  row.verified = true;
  return row;
}

}  // namespace parprimes::report
