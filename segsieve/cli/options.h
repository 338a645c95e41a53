/// @file  options.h
/// @brief The segsieve command line: `segsieve [START] STOP [options]`, read with CLI11.
///        Numbers are read by parprimes::parse_count (digits, 1e10, 2.5e9, 10^10).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace parprimes::segsieve_cli {

struct Options {
  uint64_t start = 0;
  uint64_t stop = 0;
  bool print = false;
  bool sum = false;
  bool time = false;
  int threads = 1;
  bool help = false;
  bool version = false;
};

/// A command line that cannot be run; what() is the message (without the program name).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Reads args (without the program name); default_threads is the machine's logical cores.
/// Throws UsageError.
Options parse_options(const std::vector<std::string>& args, int default_threads);

/// The --help text, every option with its default.
std::string help_text(int default_threads);

}  // namespace parprimes::segsieve_cli
