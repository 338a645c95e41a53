// segsieve_mpi as a user runs it: under mpirun with 1, 2, 3 and 5 ranks (oversubscribed on
// a small machine), over shared memory and over TCP, its count and sum against the engine's
// own on one thread, and its usage errors reported once by one rank with every rank ending.
// Every job runs under coreutils' timeout, so a hung rank fails the test instead of the run.
// SEGSIEVE_MPI is "" when Open MPI was not found: then every test here reports itself skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "segsieve.h"

namespace {

using parprimes::ProcessResult;
using parprimes::run_process;

constexpr uint64_t kMax = UINT64_MAX;
constexpr int kJobSeconds = 120;  // any one job; a usage error must end far sooner

bool have_mpi() { return std::string(SEGSIEVE_MPI).empty() == false; }

#define SKIP_WITHOUT_MPI()                                                           \
  if (!have_mpi())                                                                   \
  GTEST_SKIP() << "segsieve_mpi is not built: Open MPI was not found (install "      \
                  "libopenmpi-dev openmpi-bin)"

// `mpirun -np ranks segsieve_mpi args...` bounded by `timeout`. Open MPI runs as root only
// when told so; its own allocations that it never frees are kept out of LeakSanitizer's
// report (a no-op in builds without it) by a suppressions file that names its libraries.
ProcessResult mpirun(int ranks, const std::vector<std::string>& args,
                     std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {"--kill-after=5",  std::to_string(kJobSeconds),
                                   MPIEXEC,           "--oversubscribe",
                                   "--bind-to",       "none",
                                   "-np",             std::to_string(ranks),
                                   SEGSIEVE_MPI};
  argv.insert(argv.end(), args.begin(), args.end());
  env.insert(env.end(), {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                         "LSAN_OPTIONS=suppressions=" OPENMPI_LSAN_SUPPRESSIONS});
  return run_process(TIMEOUT_PROGRAM, argv, env);
}

std::string expected_count_sum(uint64_t start, uint64_t stop) {
  const auto found = parprimes::segsieve::count_sum(start, stop, 1);
  return std::to_string(found.count) + " " + std::to_string(found.sum) + "\n";
}

struct Interval {
  uint64_t start;
  uint64_t stop;
  std::string chunk;  // --chunk, or "" for the default
};

// Small intervals, chunks whose edges fall anywhere in the wheel's blocks of 30 (below and
// far above 2^32), more ranks than chunks (one chunk by default), the top of the 64-bit range.
const std::vector<Interval>& intervals() {
  static const std::vector<Interval> table = {
      {0, 0, ""},
      {0, 2, ""},
      {0, 100, ""},
      {5, 4, ""},
      {kMax, kMax, ""},
      {0, 10'000'000, ""},
      {0, 1'000'000, "29999"},
      {1'000'000'000, 1'002'000'000, "99991"},
      {(uint64_t{1} << 32) - 500'000, (uint64_t{1} << 32) + 500'000, "100003"},
      {(uint64_t{1} << 48) - 1'000'000, (uint64_t{1} << 48) + 1'000'000, "199999"},
      // One chunk: each chunk up here places 2^32 / ln 2^32 sieving primes, seconds of work.
      {kMax - 100'000, kMax, ""},
  };
  return table;
}

std::vector<std::string> interval_args(const Interval& interval) {
  std::vector<std::string> args = {std::to_string(interval.start),
                                   std::to_string(interval.stop), "--sum", "-t", "1"};
  if (!interval.chunk.empty()) args.insert(args.end(), {"--chunk", interval.chunk});
  return args;
}

std::string describe(const Interval& interval, int ranks) {
  std::ostringstream text;  // not operator+: GCC 12 warns (-Wrestrict) on "[" + std::string
  text << "[" << interval.start << ", " << interval.stop << "] --chunk "
       << (interval.chunk.empty() ? "default" : interval.chunk) << " -np " << ranks;
  return text.str();
}

TEST(SegsieveMpi, CountAndSumMatchTheEngineAtEveryRankCount) {
  SKIP_WITHOUT_MPI();
  for (const Interval& interval : intervals()) {
    const std::string expected = expected_count_sum(interval.start, interval.stop);
    for (const int ranks : {1, 2, 3, 5}) {
      SCOPED_TRACE(describe(interval, ranks));
      const ProcessResult run = mpirun(ranks, interval_args(interval));
      EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
      EXPECT_EQ(run.out, expected);
    }
  }
}

// Between machines the ranks talk over TCP: the same job with shared memory switched off.
TEST(SegsieveMpi, CountAndSumMatchTheEngineOverTcp) {
  SKIP_WITHOUT_MPI();
  const Interval interval = {1'000'000'000, 1'010'000'000, "333331"};
  const ProcessResult run = mpirun(3, interval_args(interval), {"OMPI_MCA_btl=self,tcp"});
  EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
  EXPECT_EQ(run.out, expected_count_sum(interval.start, interval.stop));
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// Whatever mpirun adds on its own, the program's message appears once, nothing reaches
// standard output, every rank ends with 2 and the job ends within seconds.
TEST(SegsieveMpi, UsageErrorIsReportedOnceAndEndsEveryRank) {
  SKIP_WITHOUT_MPI();
  const std::vector<std::vector<std::string>> command_lines = {
      {},  {"1e10x"}, {"-5"}, {"18446744073709551616"}, {"1", "2", "3"},
      {"--print", "100"}, {"100", "-t", "0"}, {"100", "--bogus"}, {"100", "--chunk", "0"},
  };
  for (const auto& args : command_lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult run = mpirun(3, args);
    EXPECT_TRUE(run.exited_with(2)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(occurrences(run.err, "segsieve_mpi: "), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "--help"), 1u) << run.err;
    EXPECT_LT(run.seconds, 30.0);
  }
}

// --help and --version: printed once, by rank 0, whatever the rank count.
TEST(SegsieveMpi, HelpAndVersionArePrintedOnce) {
  SKIP_WITHOUT_MPI();
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const ProcessResult one = mpirun(1, {option});
    const ProcessResult three = mpirun(3, {option});
    EXPECT_TRUE(one.exited_with(0));
    EXPECT_TRUE(three.exited_with(0));
    EXPECT_NE(one.out, "");
    EXPECT_EQ(three.out, one.out);
  }
}

}  // namespace
