/// @file  option_parser.h
/// @brief The command line of speedup_report, parsed into Options (model/report_options.h).
///        Parsing only: nothing is run, printed or checked on disk here. A mistake gives a
///        UsageError whose message names the option and the bad text (control characters
///        escaped); main turns it into exit status 2. --help and --version are read like the
///        other options: the whole line must parse (`--help extra` is a usage error), and the
///        other options are then ignored; --help wins over --version.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "model/report_options.h"

namespace parprimes::report {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

}  // namespace parprimes::report
