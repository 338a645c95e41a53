/// @file  report_options.h
/// @brief What the command line asks of speedup_report (cli/option_parser.h parses it): the
///        pairs and their bounds, the thread and rank counts, the warm-up and timed runs per
///        row, the outputs and limits. Every
///        layer reads it; none but the parser fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/catalogue.h"

namespace parprimes::report {

/// The time limit of one run of a spawned program, and the largest --timeout.
inline constexpr double kDefaultTimeout = 600;
inline constexpr uint64_t kMaxTimeout = 86'400;

/// The file name that means standard output after --json and --csv.
inline constexpr const char* kStandardOutput = "-";

struct Options {
  bool help = false;
  bool version = false;
  bool quick = false;
  std::vector<int> threads;                  ///< ascending, each once
  std::vector<int> ranks{1, 2};              ///< MPI rank counts of the distributed pair
  int warmup = kDefaultWarmup;               ///< runs of each row before the timed ones
  int repeat = kDefaultRepeat;               ///< timed runs per row (--runs, or --repeat)
  std::vector<PairId> pairs;                 ///< the pairs to run, in catalogue order
  std::map<PairId, uint64_t> bounds;         ///< the bound of every pair in `pairs`
  std::string table_path;                    ///< empty: the table goes to standard output only
  std::string json_path;                     ///< empty: no JSON
  std::string csv_path;                      ///< empty: no CSV
  std::string markdown_path;                 ///< empty: no Markdown table
  std::string plot_path;                     ///< empty: no plot
  std::string html_path;                     ///< empty: no HTML page
  std::string programs_dir;                  ///< empty: the directory speedup_report lives in
  double timeout_seconds = kDefaultTimeout;  ///< the limit of one spawned run
  size_t width = 0;         ///< the table's width; 0: the terminal's it goes to, else 80
  std::string compare_old;  ///< --compare OLD: the saved report to compare with; empty: none
  std::string compare_new;  ///< --compare OLD NEW: the second saved report; nothing is timed
  std::string save_baseline;  ///< --save-baseline NAME: keep this run's JSON as NAME; empty: no
  std::string baseline;       ///< --baseline NAME: compare with the baseline NAME; empty: none
  std::string baseline_dir;   ///< --baseline-dir DIR; empty: report/baselines by the program
};

/// True for --compare OLD NEW: two saved reports are compared and nothing is timed.
inline bool compares_saved_reports(const Options& options) {
  return !options.compare_new.empty();
}

/// True when standard output is taken by --json -, --csv - or --export-markdown -; the table
/// then goes to standard error.
inline bool machine_readable_stdout(const Options& options) {
  return options.json_path == kStandardOutput || options.csv_path == kStandardOutput ||
         options.markdown_path == kStandardOutput;
}

}  // namespace parprimes::report
