/// @file  report.h
/// @brief What one run of speedup_report found: the machine, the settings, and per pair the
///        rows (one per form and thread count) with their timings, speed-ups and checks.
///        Filled by the pairs (pairs.h), read by the output formats (output.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stats.h"

namespace parprimes::report {

struct Machine {
  std::string cpu;              ///< model name
  int logical_cores = 1;        ///< usable by this process
  std::string compiler;         ///< e.g. "g++ 12.2.0"
  std::string build_type;       ///< e.g. "Release", with the sanitizer if any
  int openmp_default_team = 1;  ///< the OpenMP runtime's default team size
  std::string openmp_version;   ///< e.g. "4.5"
  std::string oracle;           ///< what counts are checked against
};

struct Row {
  std::string series;  ///< rows of one series share one serial form (baseline)
  std::string form;    ///< the function or program timed
  int threads = 1;
  bool baseline = false;   ///< this row is the series' serial form
  bool comparable = true;  ///< false: no serial form to compare with
  Timing timing;
  std::optional<double> speedup;     ///< baseline median / this median
  std::optional<double> efficiency;  ///< speedup / threads
  bool verified = false;
  std::vector<std::string> warnings;
};

struct PairResult {
  std::string name;
  uint64_t bound = 0;
  uint64_t check_bound = 0;  ///< the bound the results were checked at
  std::string check;         ///< how the results are checked, in words (not whether they agreed)
  std::vector<Row> rows;
  std::vector<std::string> failures;  ///< one message per disagreement

  bool verified() const;
};

struct Report {
  Machine machine;
  std::vector<int> threads;
  int repeat = 0;
  bool quick = false;
  std::vector<PairResult> pairs;

  bool verified() const;
};

/// Fills every comparable row's speed-up and efficiency from its series' baseline.
void compute_speedups(PairResult& pair);

}  // namespace parprimes::report
