/// @file  report.h
/// @brief What one run of speedup_report found: the machine, the settings, and per pair the
///        rows (one per form and thread count) with their timings, speed-ups and checks.
///        Filled by the pairs (pairs/pairs.h), read by the outputs (output/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parprimes::report {

/// The summary of one row's timed runs (measure/stats.h: summarize).
struct Timing {
  std::vector<double> seconds;  ///< every timed run, in the order they ran
  double median = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double stddev = 0;  ///< sample standard deviation (n - 1); 0 for a single run
};

struct Machine {
  std::string cpu;                         ///< model name
  int logical_cores = 1;                   ///< usable by this process
  std::string compiler;                    ///< e.g. "g++ 12.2.0"
  std::string build_type;                  ///< e.g. "Release", with the sanitizer if any
  int openmp_default_team = 1;             ///< the team a parallel region gets with no thread count
  std::vector<std::string> openmp_limits;  ///< inherited settings that limit teams, "NAME=VALUE"
  std::string openmp_version;              ///< e.g. "4.5"
  std::string oracle;                      ///< what counts are checked against (check/oracle.h)
};

/// When, where and from which source the report ran, for the JSON's context block.
struct ReportContext {
  std::string date_utc;                 ///< "2026-12-16T19:40:00Z", when the report started
  std::string host;                     ///< host name
  std::string version;                  ///< the tool's version
  std::string commit;                   ///< the source's git commit, empty when unknown
  std::optional<double> load_at_start;  ///< 1-minute load average before the first run
  std::optional<double> load_at_end;    ///< and after the last
  std::string command_line;             ///< how speedup_report was run, quoted for a shell
};

/// The series of the peer's rows (primesieve counting): code of neither pair's forms, so a
/// change in its times between two reports is the machine's.
inline constexpr const char* kPeerSeries = "primesieve";

struct Row {
  std::string series;  ///< rows of one series share one serial form (baseline)
  std::string form;    ///< the function or program timed
  int threads = 1;             ///< threads, or MPI ranks when `ranks`
  bool ranks = false;          ///< the count is of MPI ranks (the distributed pair's MPI rows)
  bool baseline = false;   ///< this row is the series' serial form
  bool comparable = true;  ///< false: no serial form to compare with
  Timing timing;
  int runs_planned = 0;  ///< the timed runs asked for (measure_row sets it); 0: not timed yet
  std::optional<double> speedup;          ///< baseline median / this median
  std::optional<double> efficiency;       ///< speedup / threads
  int threads_granted = 1;                ///< threads the row really ran (at most `threads`)
  std::optional<double> serial_fraction;  ///< Karp-Flatt e, for more than one thread granted
  double others_cpu_seconds = 0;          ///< processor time of other processes during the runs
  double total_run_seconds = 0;           ///< wall time of all the timed runs together
  bool contended = false;                 ///< others' load disturbed it (measure/contention.h)
  bool verified = false;
  std::vector<std::string> warnings;

  /// A signal stopped the row after some but not all of its timed runs: its numbers are of
  /// those runs alone, and it gets no speed-up.
  bool partial() const {
    return !timing.seconds.empty() && timing.seconds.size() < static_cast<size_t>(runs_planned);
  }
};

/// "partial (2 of 5 runs)" for a partial row, the mark every output shows; empty otherwise.
std::string partial_mark(const Row& row);

/// A row about to be timed: verified until a check fails, and granted all its threads until
/// the run shows otherwise.
Row new_row(std::string series, std::string form, int threads, bool baseline);

inline void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

struct PairResult {
  std::string name;
  uint64_t bound = 0;
  uint64_t check_bound = 0;  ///< the bound the results were checked at
  std::string check;         ///< how the results are checked, in words (not whether they agreed)
  std::vector<Row> rows;
  std::vector<std::string> failures;  ///< one message per disagreement
  bool incomplete = false;            ///< a signal stopped it: only the rows it timed

  bool verified() const;
};

struct Report {
  Machine machine;
  std::vector<int> threads;
  std::vector<int> ranks;  ///< the distributed pair's rank counts
  int warmup = 1;          ///< runs of each row before its timed ones
  int repeat = 0;          ///< timed runs per row
  bool quick = false;
  double timeout_seconds = 0;
  ReportContext context;
  std::vector<PairResult> pairs;
  int interrupted_by = 0;  ///< the signal that stopped the report, 0 when it ran to the end
  bool running = false;    ///< written while pairs are still to run: not complete

  bool verified() const;
};

/// Fills every comparable row's speed-up, efficiency and serial fraction from its series'
/// baseline; efficiency and serial fraction count the threads granted. A failed or partial
/// row, or one whose baseline failed or is partial, gets none.
void compute_speedups(PairResult& pair);

/// The Karp-Flatt experimentally determined serial fraction of a speed-up `speedup` on
/// `threads` threads: (1/S - 1/p) / (1 - 1/p). Nothing for fewer than two threads, and
/// nothing unless 1 < S <= p: at S <= 1 it is 1 or more, and above p below 0, where it no
/// longer measures a serial part of the work but a slow-down or a superlinear effect.
std::optional<double> karp_flatt(double speedup, int threads);

/// The pairs with rows marked contended: "trial (every row)", "generator (stepgen_omp at 2)".
std::vector<std::string> contended_rows(const Report& report);

/// The rows a signal stopped part-way (Row::partial), in every pair of the report.
size_t partial_rows(const Report& report);

}  // namespace parprimes::report
