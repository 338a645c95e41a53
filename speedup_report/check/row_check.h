/// @file  row_check.h
/// @brief The one check every pair's rows go through. A RowChecker marks its row unverified
///        at the first failure and adds that failure's message to the pair; later failures of
///        the same row add nothing, so each failed row has exactly one message. It checks a
///        spawned run's ending and output, a count against pi(x), and takes any other
///        difference a pair finds. It never throws and never stops the pair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check/oracle.h"
#include "model/report.h"
#include <parprimes/process.h>

namespace parprimes::report {

/// How a run ended, when it did not end well: "exit status 3", "killed by signal 11".
std::string ending(const ProcessResult& run);

/// The first line of `text` that holds more than blanks, cut to 200 bytes; empty if none.
std::string first_nonempty_line(const std::string& text);

class RowChecker {
 public:
  /// Checks `row` of `pair`, whose results are compared at `bound`. Both must outlive it.
  RowChecker(PairResult& pair, Row& row, uint64_t bound) : pair_(pair), row_(row), bound_(bound) {}

  /// The row disagrees with `reference`: "<pair>: <form> (<n> threads) disagrees with
  /// <reference> at bound <bound>: <difference>" (compare.h's disagreement).
  void fail(std::string_view reference, const std::string& difference);

  /// The row failed, told by a message of its own rather than a disagreement.
  void fail_with(std::string message);

  /// A run that should print nothing (or, with `expect_output`, something) and exit with 0.
  /// Standard error of a run that ended well (a runtime's warning about its settings) is a
  /// warning on the row, once; the results decide whether the row agrees.
  void check_run(const ProcessResult& run, bool expect_output);

  /// `count` against pi(bound) when it is known (nothing to check otherwise).
  void check_count(const std::optional<OracleCount>& oracle, uint64_t count);

 private:
  PairResult& pair_;
  Row& row_;
  uint64_t bound_;
};

}  // namespace parprimes::report
