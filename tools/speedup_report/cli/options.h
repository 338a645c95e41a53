/// @file  options.h
/// @brief The command line of speedup_report, parsed into Options. Parsing only: nothing is
///        run, printed or checked on disk here. A mistake gives a UsageError whose message
///        names the option and the bad text (control characters escaped); main turns it into
///        exit status 2. --help and --version are read like the other options: the whole
///        line must parse (`--help extra` is a usage error), and the other options are then
///        ignored; --help wins over --version.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "catalogue.h"

namespace parprimes::report {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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
  int repeat = kDefaultRepeat;               ///< timed runs per row
  std::vector<PairId> pairs;                 ///< the pairs to run, in catalogue order
  std::map<PairId, uint64_t> bounds;         ///< the bound of every pair in `pairs`
  std::string table_path;                    ///< empty: the table goes to standard output only
  std::string json_path;                     ///< empty: no JSON
  std::string csv_path;                      ///< empty: no CSV
  std::string plot_path;                     ///< empty: no plot
  std::string programs_dir;                  ///< empty: the directory speedup_report lives in
  double timeout_seconds = kDefaultTimeout;  ///< the limit of one spawned run
  size_t width = 0;  ///< the table's width; 0: the terminal's it goes to, else 80
  std::string compare_old;  ///< --compare OLD: the saved report to compare with; empty: none
  std::string compare_new;  ///< --compare OLD NEW: the second saved report; nothing is timed
};

/// True for --compare OLD NEW: two saved reports are compared and nothing is timed.
inline bool compares_saved_reports(const Options& options) {
  return !options.compare_new.empty();
}

/// 1, 2, 4, ... up to `logical_cores`, and `logical_cores` itself when it is no power of two.
std::vector<int> default_threads(int logical_cores);

/// The largest thread count accepted after --threads.
inline constexpr int kMaxThreads = 1024;

/// Parses the arguments after the program name. Defaults fill in whatever is not given
/// (--quick changes the default bounds and repeat count, whatever the order of options).
/// Throws UsageError.
Options parse_options(std::span<const std::string> args, int logical_cores);

/// parse_options without exceptions: the options, or the UsageError that names the mistake.
/// Never prints and never exits, whatever the arguments.
std::variant<Options, UsageError> parse_arguments(std::span<const std::string> args,
                                                  int logical_cores);

/// True when standard output is taken by --json - or --csv -; the table then goes to
/// standard error.
bool machine_readable_stdout(const Options& options);

}  // namespace parprimes::report
