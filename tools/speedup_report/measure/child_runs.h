/// @file  child_runs.h
/// @brief How the report runs a program: supervised (process.h), in a process group of its
///        own, with the --timeout limit and its threads counted. A run past the limit throws
///        ChildTimedOut naming the program; a signal to the report throws Interrupted once
///        the child is gone, when the signal cut it short (a child that exited on its own
///        returns, and the caller stops at its next check). Every spawned pair runs its programs
///        through run_child, and collects per row what the runs showed in a ChildWatch. The
///        reference counts of pi(x) that no table holds run the same way, as a child of the
///        report's own program.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "oracle.h"
#include "pairs.h"
#include <parprimes/process.h>

namespace parprimes::report {

struct ChildTimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A child the report needed that failed (a reference count that printed no count).
struct ChildFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

ProcessResult run_child(const RunContext& context, const std::string& path,
                        const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});

/// pi(x) for a pair's check: a known value at once; else, when built with primesieve, counted
/// by this program run again as a supervised child (/proc/self/exe in kReferenceCountMode),
/// which a signal to the report kills at once (Interrupted) and --timeout bounds
/// (ChildTimedOut naming the count); else nothing. ChildFailed when the child gave no count.
std::optional<OracleCount> reference_prime_count(const RunContext& context, uint64_t x);

/// What a row's child runs showed beyond their results.
class ChildWatch {
 public:
  void note(const ProcessResult& run);
  /// The threads a row ran that `expected` threads were granted to by the OpenMP settings:
  /// lowered to the most threads seen at once in any run, when the runs were sampled.
  int granted(int expected) const;
  /// "output still open after exit" and "left processes running" warnings.
  void add_warnings(Row& row) const;

 private:
  int peak_threads_ = 0;
  int samples_ = 0;
  bool output_left_open_ = false;
  bool left_processes_ = false;
};

}  // namespace parprimes::report
