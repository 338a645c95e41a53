// The two generator programs as a user runs them: exact output bytes, silent standard error,
// exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reference_primes.h"
#include <parprimes/process.h>

namespace {

using parprimes::run_process;
using parprimes::testing::blank_separated;
using parprimes::testing::reference_primes;

// One command line and the result both programs must give for it.
struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // exact standard output
};

// Expected text for bounds whose primes are too many to spell out. It comes from the reference
// list and not from a run of either program, so a mistake the two programs share still shows.
std::string primesUpTo(uint64_t bound) { return blank_separated(reference_primes(bound)); }

// The bound is read as a leading number: blanks or a plus sign before it and letters after it are
// accepted, so "12abc" gives the primes up to 12. Text with no number exits with 2, but an empty
// or all-blank argument succeeds and prints nothing. Only an exact --no-print as the second
// argument silences the output. The bounds 80 to 82 and 6560 to 6563 sit around 3^4 and 3^8, where
// a superstep ends.
std::vector<CliCase> cliCases() {
  return {
      {{}, 1, ""},
      {{"abc"}, 2, ""},
      {{"x5"}, 2, ""},
      {{"--no-print"}, 2, ""},
      {{"+"}, 2, ""},
      {{"-"}, 2, ""},
      {{"- 5"}, 2, ""},
      {{""}, 0, ""},
      {{"   "}, 0, ""},
      {{"0"}, 0, ""},
      {{"1"}, 0, ""},
      {{"2"}, 0, "2"},
      {{"3"}, 0, "2 3"},
      {{"4"}, 0, "2 3"},
      {{"5"}, 0, "2 3 5"},
      {{"8"}, 0, "2 3 5 7"},
      {{"9"}, 0, "2 3 5 7"},
      {{"10"}, 0, "2 3 5 7"},
      {{"25"}, 0, "2 3 5 7 11 13 17 19 23"},
      {{"80"}, 0, primesUpTo(80)},
      {{"81"}, 0, primesUpTo(81)},
      {{"82"}, 0, primesUpTo(82)},
      {{"100"}, 0, primesUpTo(100)},
      {{"6560"}, 0, primesUpTo(6560)},
      {{"6561"}, 0, primesUpTo(6561)},
      {{"6563"}, 0, primesUpTo(6563)},
      {{"12abc"}, 0, "2 3 5 7 11"},
      {{"  12"}, 0, "2 3 5 7 11"},
      {{"\t\n12"}, 0, "2 3 5 7 11"},
      {{"+12"}, 0, "2 3 5 7 11"},
      {{"-0"}, 0, ""},
      {{"30", "--no-print"}, 0, ""},
      {{"30", "--no-print", "extra"}, 0, ""},
      {{"30", "--NO-PRINT"}, 0, primesUpTo(30)},
      {{"30", "--no-print "}, 0, primesUpTo(30)},
      {{"30", "--no-prin"}, 0, primesUpTo(30)},
      {{"30", "-no-print"}, 0, primesUpTo(30)},
      {{"30", "x", "--no-print"}, 0, primesUpTo(30)},
      {{"abc", "--no-print"}, 2, ""},
      // Bounds this program refuses: the superstep base's square would overflow from 3^32 on.
      {{"-5"}, 2, ""},
      {{"1853020188851841"}, 2, ""},
      {{"9223372036854775807"}, 2, ""},
      {{"99999999999999999999"}, 2, ""},
      {{"-99999999999999999999"}, 2, ""},
  };
}

class StepgenCli : public ::testing::TestWithParam<const char*> {};

TEST_P(StepgenCli, PrintsExactBytesAndExitStatusForEveryCommandLine) {
  for (const CliCase& c : cliCases()) {
    // A team of one thread makes the OpenMP program's output deterministic.
    const auto r = run_process(GetParam(), c.args, {"OMP_NUM_THREADS=1"});
    std::string shown;
    // Brackets keep empty and blank arguments visible in a failure message.
    for (const auto& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE("arguments:" + shown);
    EXPECT_TRUE(r.exited_with(c.status)) << "status " << r.exit_status << " signal "
                                         << r.term_signal;
    EXPECT_EQ(r.out, c.out);
    // Holds for the refused command lines too: the exit status is their only sign.
    EXPECT_EQ(r.err, "");
  }
}

// Splits the printed primes, which must be separated by single blanks with no line end.
std::vector<uint64_t> parseOutput(const std::string& out) {
  std::vector<uint64_t> values;
  EXPECT_EQ(out.find("  "), std::string::npos);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  std::istringstream in(out);
  // Reading stops at the first token that is not a number, so stray text shows up as missing
  // primes in the caller's comparison.
  for (uint64_t v; in >> v;) values.push_back(v);
  return values;
}

// The superstep a prime belongs to: 0 for 2 and 3 (printed by the driver), then 1 for
// 5..9, 2 for 11..81, 3 for 83..6561, 4 for 6563..43046721, 5 beyond.
int superstepOf(uint64_t prime) {
  int step = 0;
  // The limit runs through 3, 9, 81, 6561 by squaring. For 83 it passes 3, 9 and 81 and stops at
  // 6561, which gives 3. Primes up to 3^32 keep the limit within 64 bits.
  for (uint64_t limit = 3; prime > limit; limit *= limit) ++step;
  return step;
}

TEST(StepgenOmp, PrintsTheSerialPrimesOnceEachInSuperstepOrderForEveryTeamSize) {
  for (const uint64_t bound : {9u, 10u, 81u, 100u, 6561u, 20000u, 200000u}) {
    const auto serial = run_process(STEPGEN_SERIAL, {std::to_string(bound)});
    const std::vector<uint64_t> expected = parseOutput(serial.out);
    // The serial output is the yardstick for each team size below, so it has to be right first.
    ASSERT_EQ(expected, reference_primes(bound));
    // Superstep 5..9 has at most five numbers to share, so a team of 64 also covers threads left
    // without work.
    for (const char* threads : {"1", "2", "3", "64"}) {
      SCOPED_TRACE("bound " + std::to_string(bound) + ", OMP_NUM_THREADS=" + threads);
      const auto r = run_process(STEPGEN_OMP, {std::to_string(bound)},
                                 {std::string("OMP_NUM_THREADS=") + threads});
      ASSERT_TRUE(r.exited_with(0));
      EXPECT_EQ(r.err, "");
      if (std::string(threads) == "1") {
        EXPECT_EQ(r.out, serial.out);
      }
      std::vector<uint64_t> printed = parseOutput(r.out);
      // Equal supersteps pass because threads may finish in any order within one; only a step back
      // to an earlier superstep fails.
      for (size_t i = 1; i < printed.size(); ++i)
        ASSERT_LE(superstepOf(printed[i - 1]), superstepOf(printed[i]))
            << printed[i - 1] << " printed before " << printed[i];
      std::sort(printed.begin(), printed.end());
      EXPECT_EQ(printed, expected);  // same set, and no prime twice
    }
  }
}

TEST_P(StepgenCli, LargeBoundMatchesTheKnownPrimeCount) {
  const auto r = run_process(GetParam(), {"10000000"});
  ASSERT_TRUE(r.exited_with(0));
  // Blanks stand between primes, so 664579 primes leave 664578 blanks.
  const size_t count = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), ' ')) + 1;
  EXPECT_EQ(count, 664579u);
  std::vector<uint64_t> printed = parseOutput(r.out);
  // The largest value is searched for, not taken from the end, since a team may print the last
  // superstep out of order.
  EXPECT_EQ(*std::max_element(printed.begin(), printed.end()), 9999991u);
  EXPECT_EQ(std::set<uint64_t>(printed.begin(), printed.end()).size(), 664579u);

  const auto quiet = run_process(GetParam(), {"10000000", "--no-print"});
  EXPECT_TRUE(quiet.exited_with(0));
  EXPECT_EQ(quiet.out, "");
}

// The index follows the order of the Values list below; swapping the programs there would swap
// their test names.
std::string programName(const ::testing::TestParamInfo<const char*>& param) {
  return param.index == 0 ? "Serial" : "OpenMp";
}

INSTANTIATE_TEST_SUITE_P(Programs, StepgenCli, ::testing::Values(STEPGEN_SERIAL, STEPGEN_OMP),
                         programName);

}  // namespace
