// segsieve as a user runs it: exact standard output and exit status for counts, sums and
// printed primes (against primesieve), the usage errors as one table, write errors, a closed
// pipe, and a runtime that grants one thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle.h"
#include "process.h"

using parprimes::run_process;

namespace {

const std::string kProgram = SEGSIEVE_PROGRAM;

std::string lines(const std::vector<uint64_t>& primes) {
  std::string text;
  for (const uint64_t p : primes) text += std::to_string(p) + '\n';
  return text;
}

}  // namespace

TEST(SegsieveCli, PrintsTheCountAloneAndZeroForAnEmptyInterval) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"100"}, "25\n"},
      {{"0"}, "0\n"},
      {{"1e9", "-t", "3"}, "50847534\n"},
      {{"10^6", "2.5e6"}, std::to_string(183072 - 78498) + "\n"},
      {{"30", "10"}, "0\n"},
      {{"1e12", "1000000001000", "-t1"}, "37\n"},
  };
  for (const auto& [args, out] : cases) {
    const auto r = run_process(kProgram, args);
    EXPECT_TRUE(r.exited_with(0)) << args[0];
    EXPECT_EQ(r.out, out) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
}

TEST(SegsieveCli, PrintAndSumMatchPrimesieve) {
  SKIP_WITHOUT_ORACLE();
  const std::vector<uint64_t> primes = parprimes::testing::oracle_primes(999000000, 1010000000);
  for (const char* threads : {"1", "2", "3"}) {
    const auto printed = run_process(kProgram, {"999e6", "1010000000", "-p", "-t", threads});
    EXPECT_TRUE(printed.exited_with(0));
    EXPECT_TRUE(printed.out == lines(primes)) << "-p -t " << threads;
    const auto summed = run_process(kProgram, {"999e6", "1010000000", "--sum", "-t", threads});
    const auto cs = parprimes::testing::count_sum_of(primes);
    EXPECT_EQ(summed.out, std::to_string(cs.count) + " " + std::to_string(cs.sum) + "\n");
  }
}

TEST(SegsieveCli, RejectsBadCommandLinesWithStatus2AndAHint) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "segsieve: STOP is missing"},
      {{"-5"}, "segsieve: "},
      {{"1.5"}, "segsieve: STOP must be a whole number"},
      {{"18446744073709551616"}, "segsieve: STOP must be a whole number"},
      {{"10x"}, "segsieve: STOP must be a whole number"},
      {{"abc", "10"}, "segsieve: START must be a whole number"},
      {{"1", "2", "3"}, "segsieve: "},
      {{"10", "--frobnicate"}, "segsieve: "},
      {{"10", "-t", "0"}, "segsieve: --threads must be"},
      {{"10", "-t", "1025"}, "segsieve: --threads must be"},
      {{"10", "-t"}, "segsieve: "},
      {{"10", "-p", "--sum"}, "segsieve: --print and --sum cannot be combined"},
  };
  for (const auto& [args, prefix] : cases) {
    const auto r = run_process(kProgram, args);
    const std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_TRUE(r.exited_with(2)) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << shown << ": " << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << shown;
  }
}

TEST(SegsieveCli, HelpVersionAndTimeLeaveTheResultAlone) {
  const auto help = run_process(kProgram, {"--help"});
  EXPECT_TRUE(help.exited_with(0));
  for (const char* option : {"--print", "--sum", "--threads", "--time", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const auto version = run_process(kProgram, {"--version"});
  EXPECT_TRUE(version.exited_with(0));
  EXPECT_EQ(version.out.rfind("segsieve ", 0), 0u);
  const auto timed = run_process(kProgram, {"1e6", "--time"});
  EXPECT_EQ(timed.out, "78498\n");
  // One line: seconds with a fraction, " s".
  const size_t dot = timed.err.find('.');
  EXPECT_TRUE(dot != std::string::npos && dot > 0 && timed.err.ends_with(" s\n") &&
              timed.err.find_first_not_of("0123456789.") == timed.err.size() - 3)
      << timed.err;
}

TEST(SegsieveCli, ReportsAWriteErrorWithStatus1) {
  for (const char* mode : {"", "-p"}) {
    const auto r = run_process("/bin/sh", {"-c", "exec \"$0\" 1e6 $1 > /dev/full", kProgram, mode});
    EXPECT_TRUE(r.exited_with(1)) << mode;
    EXPECT_EQ(r.err.rfind("segsieve: cannot write", 0), 0u) << r.err;
  }
}

TEST(SegsieveCli, EndsWhenThePipeCloses) {
  // 10^15 would print for hours; a closed pipe must end it at once.
  const auto r = run_process("/bin/sh", {"-c", "\"$0\" 1e15 -p | head -n 3", kProgram});
  EXPECT_TRUE(r.exited_with(0));
  EXPECT_EQ(r.out, "2\n3\n5\n");
}

TEST(SegsieveCli, CountsTheSameWhenTheRuntimeGrantsOneThread) {
  const auto r = run_process(kProgram, {"1e8", "-t", "4"}, {"OMP_THREAD_LIMIT=1"});
  EXPECT_TRUE(r.exited_with(0));
  EXPECT_EQ(r.out, "5761455\n");
}
