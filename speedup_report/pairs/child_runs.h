/// @file  child_runs.h
/// @brief What the spawned pairs need around the runs of their programs (which go through
///        the run context's ProgramRunner, program_runner.h): per row, what the runs showed
///        beyond their results (ChildWatch); and the reference counts of pi(x) that no table
///        holds, made by a supervised child of the report's own program.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/oracle.h"
#include "model/report.h"
#include "pairs/pairs.h"
#include "pairs/program_runner.h"
#include <parprimes/process.h>

namespace parprimes::report {

/// A child the report needed that failed (a reference count that printed no count).
struct ChildFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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
