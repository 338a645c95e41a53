/// @file  process.h
/// @brief Runs a program as a child process and collects what it did: the bytes it wrote to
///        standard output and standard error, how it ended, and the wall time it took.
///        Standard input is /dev/null. Used by the program tests and by speedup_report.
#pragma once

#include <string>
#include <vector>

namespace parprimes {

struct ProcessResult {
  std::string out;      ///< everything written to standard output, byte for byte
  std::string err;      ///< everything written to standard error
  int exit_status = 0;  ///< exit status, or -1 when a signal ended the process
  int term_signal = 0;  ///< the signal that ended the process, 0 when it exited
  double seconds = 0;   ///< wall time from spawn to reap (monotonic clock)

  bool exited_with(int status) const { return term_signal == 0 && exit_status == status; }
};

/// Runs `path` with the arguments `args` (argv[0] is `path` itself) in the current
/// environment changed by `env`: "NAME=VALUE" sets a variable, a bare "NAME" removes it.
/// Throws std::system_error when the program cannot be started.
ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

}  // namespace parprimes
