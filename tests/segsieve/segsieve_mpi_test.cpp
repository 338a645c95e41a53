// segsieve_mpi as a user runs it: under mpirun with 1, 2, 3 and 5 ranks (oversubscribed on
// a small machine), over shared memory and over TCP, its count and sum against the engine's
// own on one thread, and its usage errors reported once by one rank with every rank ending.
// Every job runs under coreutils' timeout, so a hung rank fails the test instead of the run.
// SEGSIEVE_MPI is "" when Open MPI was not found: then every test here reports itself skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// Whether this build (and so segsieve_mpi) runs under AddressSanitizer or ThreadSanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

bool have_mpi() {
  return std::string(SEGSIEVE_MPI).empty() == false;
}

#define SKIP_WITHOUT_MPI()                                                      \
  if (!have_mpi())                                                              \
  GTEST_SKIP() << "segsieve_mpi is not built: Open MPI was not found (install " \
                  "libopenmpi-dev openmpi-bin)"

// `mpirun JOB...` bounded by `timeout`, JOB being e.g. "-np 2 segsieve_mpi 100". Open MPI
// runs as root only when told so. LeakSanitizer is off in the processes that mpirun starts
// (asan build): Open MPI keeps allocations to the end on purpose, inside components that it
// unloads at MPI_Finalize, so no suppression can name them; the engine and the chunk plan
// are leak-checked by their in-process tests.
ProcessResult mpirun_job(const std::vector<std::string>& job, std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {"--kill-after=5", std::to_string(kJobSeconds),
                                   MPIEXEC,          "--oversubscribe",
                                   "--bind-to",      "none"};
  argv.insert(argv.end(), job.begin(), job.end());
  env.insert(env.end(), {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                         "ASAN_OPTIONS=detect_leaks=0"});
  return run_process(TIMEOUT_PROGRAM, argv, env);
}

// `mpirun -np ranks segsieve_mpi args...`
ProcessResult mpirun(int ranks, const std::vector<std::string>& args,
                     std::vector<std::string> env = {}) {
  std::vector<std::string> job = {"-np", std::to_string(ranks), SEGSIEVE_MPI};
  job.insert(job.end(), args.begin(), args.end());
  return mpirun_job(job, std::move(env));
}

struct Interval {
  uint64_t start;
  uint64_t stop;
  std::string chunk;     // --chunk, or "" for the default
  std::string expected;  // "COUNT SUM\n", or "" for the engine's on one thread
};

std::string expected_count_sum(const Interval& interval) {
  if (!interval.expected.empty()) return interval.expected;
  const auto found = parprimes::segsieve::count_sum(interval.start, interval.stop, 1);
  return std::to_string(found.count) + " " + std::to_string(found.sum) + "\n";
}

// Small intervals, chunks whose edges fall anywhere in the wheel's blocks of 30 (below and
// far above 2^32), more ranks than chunks (one chunk by default), the top of the 64-bit range.
// There each chunk places 2^32 / ln 2^32 sieving primes, seconds of work: one chunk, and the
// count and sum from primesieve's primes (Debian's primesieve 11) rather than from a second
// run of the engine.
const std::vector<Interval>& intervals() {
  static const std::vector<Interval> table = {
      {0, 0, "", ""},
      {0, 2, "", ""},
      {0, 100, "", ""},
      {5, 4, "", ""},
      {kMax, kMax, "", ""},
      {0, 10'000'000, "", ""},
      {0, 1'000'000, "29999", ""},
      {1'000'000'000, 1'002'000'000, "99991", ""},
      {(uint64_t{1} << 32) - 500'000, (uint64_t{1} << 32) + 500'000, "100003", ""},
      {(uint64_t{1} << 48) - 1'000'000, (uint64_t{1} << 48) + 1'000'000, "199999", ""},
      {kMax - 100'000, kMax, "", "2139 18446744073604445069\n"},
  };
  return table;
}

std::vector<std::string> interval_args(const Interval& interval) {
  std::vector<std::string> args = {std::to_string(interval.start), std::to_string(interval.stop),
                                   "--sum", "-t", "1"};
  if (!interval.chunk.empty()) args.insert(args.end(), {"--chunk", interval.chunk});
  return args;
}

std::string describe(const Interval& interval, int ranks) {
  std::ostringstream text;  // not operator+: GCC 12 warns (-Wrestrict) on "[" + std::string
  text << "[" << interval.start << ", " << interval.stop << "] --chunk "
       << (interval.chunk.empty() ? "default" : interval.chunk) << " -np " << ranks;
  return text.str();
}

// One test per rank count, so that each stays well inside its time limit under sanitizers.
class SegsieveMpiRanks : public ::testing::TestWithParam<int> {};

TEST_P(SegsieveMpiRanks, CountAndSumMatchTheEngine) {
  SKIP_WITHOUT_MPI();
  const int ranks = GetParam();
  for (const Interval& interval : intervals()) {
    SCOPED_TRACE(describe(interval, ranks));
    const ProcessResult run = mpirun(ranks, interval_args(interval));
    EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, expected_count_sum(interval));
  }
}

INSTANTIATE_TEST_SUITE_P(Ranks, SegsieveMpiRanks, ::testing::Values(1, 2, 3, 5),
                         [](const auto& param) { return "np" + std::to_string(param.param); });

// Between machines the ranks talk over TCP: the same job with shared memory switched off.
TEST(SegsieveMpi, CountAndSumMatchTheEngineOverTcp) {
  SKIP_WITHOUT_MPI();
  const Interval interval = {1'000'000'000, 1'010'000'000, "333331", ""};
  const ProcessResult run = mpirun(3, interval_args(interval), {"OMPI_MCA_btl=self,tcp"});
  EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
  EXPECT_EQ(run.out, expected_count_sum(interval));
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Whatever mpirun adds on its own, the program's message appears once, nothing reaches
// standard output, every rank ends with 2 and the job ends within seconds.
TEST(SegsieveMpi, UsageErrorIsReportedOnceAndEndsEveryRank) {
  SKIP_WITHOUT_MPI();
  const std::vector<std::vector<std::string>> command_lines = {
      {},
      {"1e10x"},
      {"-5"},
      {"18446744073709551616"},
      {"1", "2", "3"},
      {"--print", "100"},
      {"100", "-t", "0"},
      {"100", "--bogus"},
      {"100", "--chunk", "0"},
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

// --help and --version: printed once, by rank 0, whatever the rank count (the help names the
// rank's default thread count, which depends on the ranks sharing the machine).
TEST(SegsieveMpi, HelpAndVersionArePrintedOnce) {
  SKIP_WITHOUT_MPI();
  const ProcessResult version = mpirun(3, {"--version"});
  EXPECT_TRUE(version.exited_with(0));
  EXPECT_EQ(version.out.rfind("segsieve_mpi ", 0), 0u) << version.out;
  EXPECT_EQ(occurrences(version.out, "\n"), 1u) << version.out;
  const ProcessResult help = mpirun(3, {"--help"});
  EXPECT_TRUE(help.exited_with(0));
  EXPECT_EQ(occurrences(help.out, "Usage: segsieve_mpi"), 1u) << help.out;
  EXPECT_EQ(occurrences(help.out, "--stats"), 1u) << help.out;
  EXPECT_EQ(occurrences(help.out, "--print"), 0u) << help.out;
}

// --stats: a line per rank, whose chunks and primes add up to the plan and the count.
TEST(SegsieveMpi, StatsAccountForEveryChunkAndPrime) {
  SKIP_WITHOUT_MPI();
  const ProcessResult run = mpirun(3, {"1e8", "-t", "1", "--chunk", "1e6", "--stats"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.out, "5761455\n");
  std::istringstream lines(run.err);
  std::string line;
  int ranks = 0;
  uint64_t chunks = 0;
  uint64_t primes = 0;
  bool imbalance = false;
  while (std::getline(lines, line)) {
    unsigned long long c = 0;
    unsigned long long p = 0;
    int r = -1;
    double busy = 0;
    if (std::sscanf(line.c_str(), "rank %d: %llu chunks, %llu primes, %lf s busy", &r, &c, &p,
                    &busy) == 4) {
      EXPECT_EQ(r, ranks++);
      chunks += c;
      primes += p;
    } else {
      EXPECT_EQ(line.rfind("imbalance: ", 0), 0u) << line;
      imbalance = true;
    }
  }
  EXPECT_EQ(ranks, 3);
  EXPECT_EQ(chunks, 101u);
  EXPECT_EQ(primes, 5761455u);
  EXPECT_TRUE(imbalance);
}

// A rank that fails or is lost ends the whole job promptly, with a non-zero status and no
// count. Out of memory: one rank runs under a data-segment limit (RLIMIT_DATA, which leaves
// out MPI's shared memory and the libraries) too small for the sieving primes up to 2^32
// (143 MB) and ample for MPI (40 MB is enough); lost: one rank is killed.
TEST(SegsieveMpi, AFailingOrLostRankEndsTheJobWithoutACount) {
  SKIP_WITHOUT_MPI();
  const std::vector<std::string> near_top = {
      "18446744073708551615", "18446744073709551615", "-t", "1", "--chunk", "100000"};
  const std::vector<std::string> long_run = {"1e12", "-t", "1"};
  struct Case {
    std::string what;
    std::vector<std::string> wrapper;  // runs the last rank
    std::vector<std::string> args;
    bool sanitizer_safe;  // a data limit defeats the sanitizers' shadow memory
  };
  const std::vector<Case> cases = {
      {"out of memory", {PRLIMIT_PROGRAM, "--data=64000000"}, near_top, false},
      {"killed", {TIMEOUT_PROGRAM, "-s", "KILL", "2"}, long_run, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (kSanitized && !c.sanitizer_safe) continue;
    std::vector<std::string> job = {"-np", "2", SEGSIEVE_MPI};
    job.insert(job.end(), c.args.begin(), c.args.end());
    job.insert(job.end(), {":", "-np", "1"});
    job.insert(job.end(), c.wrapper.begin(), c.wrapper.end());
    job.push_back(SEGSIEVE_MPI);
    job.insert(job.end(), c.args.begin(), c.args.end());
    const ProcessResult run = mpirun_job(job);
    EXPECT_FALSE(run.exited_with(0)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.seconds, 60.0);
    if (c.what == "out of memory") {
      EXPECT_NE(run.err.find("segsieve_mpi: rank 2: out of memory"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
