// The row check every pair uses: one message per failed row (the first), how a spawned run's
// ending and output are judged, and a count against pi(x).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "check/row_check.h"

namespace {

using namespace parprimes::report;
using parprimes::ProcessResult;

// The run's `seconds` is left untouched, since the row check is tested here on endings and output
// alone. A `signal` of 0 stands for a run that ended by itself.
ProcessResult ended(int status, int signal, std::string out, std::string err) {
  ProcessResult run;
  run.exit_status = status;
  run.term_signal = signal;
  run.out = std::move(out);
  run.err = std::move(err);
  return run;
}

// The checker works on the caller's pair and row, so its effects are read from `row.verified` and
// `pair.failures` rather than from a return value.
TEST(SpeedupReportRowCheck, KeepsTheFirstFailureOfARowOnly) {
  PairResult pair;
  pair.name = "trial";
  Row row = new_row("s", "find_primes_multi_naive", 2, false);
  RowChecker checker{pair, row, 100};
  checker.fail("find_primes_single_naive", "first");
  checker.fail("pi(x)", "second");
  // A ready-made message counts against the same limit as `fail`: the row has already failed, so
  // this one is dropped too.
  checker.fail_with("third");
  EXPECT_FALSE(row.verified);
  EXPECT_EQ(pair.failures,
            std::vector<std::string>{"trial: find_primes_multi_naive (2 threads) disagrees with "
                                     "find_primes_single_naive at bound 100: first"});

  // Another row of the same pair gets a message of its own; a message of its own is kept as
  // it is.
  Row peer = new_row("peer", "primesieve count (peer)", 1, false);
  // A new checker on the same pair shows that the limit of one message belongs to the row:
  // `pair.failures` grows to two.
  RowChecker peer_checker{pair, peer, 100};
  peer_checker.fail_with("primesieve counted 3 primes");
  EXPECT_FALSE(peer.verified);
  ASSERT_EQ(pair.failures.size(), 2u);
  EXPECT_EQ(pair.failures[1], "primesieve counted 3 primes");
}

TEST(SpeedupReportRowCheck, JudgesASpawnedRunByItsEndingAndOutput) {
  struct Case {
    const char* what;
    ProcessResult run;
    // When false, anything on standard output fails the row: "2 3\n" gives "printed 4 bytes", the
    // line end included. The killed case also prints "2" where none belongs, yet its message names
    // the signal, so the ending is judged before the output.
    bool expect_output;
    std::string failure;  // empty: the row stays verified
    std::vector<std::string> warnings;
  };
  const std::string at = "gen: stepgen_omp (4 threads) disagrees with ";
  const std::vector<Case> cases = {
      {"silent and clean", ended(0, 0, "", ""), false, "", {}},
      {"output expected", ended(0, 0, "2 3 5\n", ""), true, "", {}},
      {"output where none belongs",
       ended(0, 0, "2 3\n", ""),
       false,
       at + "a silent run at bound 50: printed 4 bytes",
       {}},
      {"exit status with its first message",
       ended(3, 0, "", "\n  \n  bad bound\nmore\n"),
       true,
       at + "a clean run at bound 50: exit status 3:   bad bound",
       {}},
      {"exit status, nothing said",
       ended(1, 0, "", ""),
       false,
       at + "a clean run at bound 50: exit status 1",
       {}},
      {"killed",
       ended(-1, 11, "2", ""),
       false,
       at + "a clean run at bound 50: killed by signal 11",
       {}},
      {"a warning on a clean run",
       ended(0, 0, "2\n", "OMP: Warning\n"),
       true,
       "",
       {"standard error: OMP: Warning"}},
      {"blank standard error",
       ended(0, 0, "", " \n\n"),
       false,
       "",
       {"standard error: blank lines"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairResult pair;
    pair.name = "gen";
    Row row = new_row("stepgen_serial", "stepgen_omp", 4, false);
    RowChecker checker{pair, row, 50};
    checker.check_run(c.run, c.expect_output);
    checker.check_run(c.run, c.expect_output);  // a second run adds no second message
    EXPECT_EQ(row.verified, c.failure.empty());
    EXPECT_EQ(pair.failures,
              c.failure.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.failure});
    // After two identical runs this exact comparison also requires that a repeated warning is kept
    // once.
    EXPECT_EQ(row.warnings, c.warnings);
  }
}

TEST(SpeedupReportRowCheck, ComparesACountWithPiWhenKnown) {
  PairResult pair;
  pair.name = "counting";
  Row row = new_row("countPrimeSerial", "countPrimeSerial", 1, true);
  RowChecker checker{pair, row, 100};
  // Without a known value there is nothing to compare with, so even 7, wrong for bound 100, leaves
  // the row verified. The passing checks come first because a failed row would hide their result.
  checker.check_count(std::nullopt, 7);
  checker.check_count(OracleCount{25, "known value"}, 25);
  EXPECT_TRUE(row.verified);
  checker.check_count(OracleCount{25, "known value"}, 24);
  EXPECT_FALSE(row.verified);
  EXPECT_EQ(pair.failures,
            std::vector<std::string>{"counting: countPrimeSerial (1 thread) disagrees with pi(x) "
                                     "(known value) at bound 100: expected the count 25, got 24"});
}

TEST(SpeedupReportRowCheck, FirstNonemptyLine) {
  EXPECT_EQ(first_nonempty_line(""), "");
  EXPECT_EQ(first_nonempty_line(" \n\t\r\n"), "");
  // Only the line end, "\r" included, is cut off; the leading blank stays. This is why the "bad
  // bound" message above has three blanks after its colon.
  EXPECT_EQ(first_nonempty_line("\n error\r\nnext"), " error");
  // A long line is cut to its first 200 characters before the dots are added, so the result has
  // 203.
  EXPECT_EQ(first_nonempty_line(std::string(250, 'x')), std::string(200, 'x') + "...");
}

}  // namespace
