// segsieve_mpi as a user runs it: under mpirun with 1, 2, 3 and 5 ranks (oversubscribed on
// a small machine), over shared memory and over TCP, its count and sum against the engine's
// own on one thread, its -c tuplet counts against segsieve's (and Debian's primesieve's) with
// chunk edges that cut tuplets, and its usage errors reported once by one rank with every
// rank ending;
// the --output file (written whole or not at all, links followed, failures reported), a
// standard output that fails, a slow rank that takes fewer chunks, and the --journal (a job
// cut short and resumed, of a count and of tuplets, a journal of another job or damaged
// refused, saying which job it is for, a torn line dropped,
// the --output file named as the journal, a job of too many chunks for a journal).
// Every job runs under coreutils' timeout, so a hung rank fails the test instead of the run.
// SEGSIEVE_MPI is "" when Open MPI was not found: then every test here reports itself skipped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "sanitized.h"
#include "temp_folder.h"
#include <parprimes/process.h>
#include <parprimes/segsieve.h>

namespace {

using parprimes::ProcessResult;
using parprimes::run_process;

constexpr uint64_t kMax = UINT64_MAX;
constexpr int kJobSeconds = 120;  // any one job; a usage error must end far sooner

using parprimes::testing::kSanitized;
using parprimes::testing::kThreadSanitized;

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

// Without --sum the ranks take the engine's count alone (no walk over the primes to sum
// them), which must give the same count as with --sum. The hand-out is the same as with
// --sum, which the test above covers at every rank count; under a sanitizer, where each job
// takes many times longer, two ranks stand for the rest.
TEST_P(SegsieveMpiRanks, CountAloneMatchesTheEngine) {
  SKIP_WITHOUT_MPI();
  const int ranks = GetParam();
  if (kSanitized && ranks != 2)
    GTEST_SKIP() << "under a sanitizer the count alone is checked with two ranks";
  for (const Interval& interval : intervals()) {
    SCOPED_TRACE(describe(interval, ranks));
    std::vector<std::string> args = interval_args(interval);
    std::erase(args, "--sum");
    const ProcessResult run = mpirun(ranks, args);
    EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
    const std::string expected = expected_count_sum(interval);
    EXPECT_EQ(run.out, expected.substr(0, expected.find(' ')) + "\n");
  }
}

// -c: the same lines, byte for byte, as segsieve prints for the same interval and kinds (a
// bare count for one kind, a labelled line per kind for several), with chunk edges that cut
// twins to sextuplets: chunks shorter than a tuplet over the small ones (5, 7, 11, 13, ...),
// the sextuplet 16057 .. 16073 in chunks of 5, chunks ending inside wheel bytes, around 2^32.
// segsieve (one process, one engine call) is the reference.
std::vector<std::vector<std::string>> tuplet_jobs() {
  return {
      {"0", "1000", "-c2", "-c3", "-c4", "-c5", "-c6", "--chunk", "7"},
      {"16000", "16100", "-c6", "--chunk", "5"},
      {"0", "2000000", "-c1", "-c2", "-c3", "--chunk", "30011"},
      {"1000000000", "1002000000", "-c2", "-c4", "-c6", "--chunk", "99991"},
      {"4294467296", "4295467296", "-c2", "-c5", "--chunk", "100003"},
      {"10000000", "-c", "2"},  // the default chunk length; primesieve's "-c 2"
  };
}

// The job's arguments without --chunk and its length: the same command for segsieve.
std::vector<std::string> without_chunk(std::vector<std::string> args) {
  const auto at = std::find(args.begin(), args.end(), "--chunk");
  if (at != args.end()) args.erase(at, at + 2);
  return args;
}

ProcessResult segsieve(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"--kill-after=5", std::to_string(kJobSeconds), SEGSIEVE_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(TIMEOUT_PROGRAM, argv);
}

TEST_P(SegsieveMpiRanks, TupletCountsMatchSegsieve) {
  SKIP_WITHOUT_MPI();
  const int ranks = GetParam();
  if (kSanitized && ranks != 2)
    GTEST_SKIP() << "under a sanitizer the tuplet counts are checked with two ranks";
  for (const auto& job : tuplet_jobs()) {
    SCOPED_TRACE(testing::PrintToString(job) + " -np " + std::to_string(ranks));
    const ProcessResult expected = segsieve(without_chunk(job));
    ASSERT_TRUE(expected.exited_with(0)) << expected.err;
    std::vector<std::string> args = job;
    args.insert(args.end(), {"-t", "1"});
    const ProcessResult run = mpirun(ranks, args);
    EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Ranks, SegsieveMpiRanks, ::testing::Values(1, 2, 3, 5),
                         [](const auto& param) { return "np" + std::to_string(param.param); });

// Debian's primesieve, run as a black box, counts the same tuplets with the same labels
// (-q leaves out everything but the counts); two ranks.
TEST(SegsieveMpi, TupletCountsMatchPrimesieve) {
  SKIP_WITHOUT_MPI();
  if (std::string(PRIMESIEVE_PROGRAM).empty())
    GTEST_SKIP() << "primesieve is not installed (Debian's primesieve package)";
  for (const auto& job : tuplet_jobs()) {
    SCOPED_TRACE(testing::PrintToString(job));
    std::vector<std::string> argv = {"--kill-after=5", std::to_string(kJobSeconds),
                                     PRIMESIEVE_PROGRAM};
    const std::vector<std::string> plain = without_chunk(job);
    argv.insert(argv.end(), plain.begin(), plain.end());
    argv.insert(argv.end(), {"-q", "-t", "1"});
    const ProcessResult oracle = run_process(TIMEOUT_PROGRAM, argv);
    ASSERT_TRUE(oracle.exited_with(0)) << oracle.err;
    std::vector<std::string> args = job;
    args.insert(args.end(), {"-t", "1"});
    const ProcessResult run = mpirun(2, args);
    EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, oracle.out);
  }
}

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
      {"1e8", "-c", "2", "--sum"},  // tuplets have no sum
      {"1e8", "-c7"},
      {"1e8", "-p2"},  // no printing here
      {"100", "-t", "0"},
      {"100", "--bogus"},
      {"100", "--chunk", "0"},
      {"100", "--output", ""},
      {"100", "-t", ""},
      {"100", "--chunk", " "},
      {"100", "--stats=0"},
      {"--version", "5"},
      // 2^64 chunks: a count that does not fit in 64 bits.
      {"0", "18446744073709551615", "--chunk", "1", "--sum"},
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

// The whole 64-bit range in chunks of one number is 2^64 chunks: refused as a usage error at
// any rank count, never counted as an empty plan ("0 0" with status 0).
TEST(SegsieveMpi, AChunkCountBeyond64BitsIsAUsageError) {
  SKIP_WITHOUT_MPI();
  for (const int ranks : {1, 2}) {
    SCOPED_TRACE(ranks);
    const ProcessResult run = mpirun(ranks, {"0", "18446744073709551615", "--chunk", "1", "--sum"});
    EXPECT_TRUE(run.exited_with(2)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(occurrences(run.err,
                          "segsieve_mpi: --chunk 1 cuts [0, 18446744073709551615] into "
                          "more than 18446744073709551615 chunks"),
              1u)
        << run.err;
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

// --help and --version with standard output failing: status 1 and the reason. Run without
// mpirun (a singleton rank), since under mpirun standard output is a pipe to the launcher.
TEST(SegsieveMpi, HelpAndVersionReportAFailedWrite) {
  SKIP_WITHOUT_MPI();
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const ProcessResult run =
        run_process(TIMEOUT_PROGRAM,
                    {"--kill-after=5", std::to_string(kJobSeconds), "/bin/sh", "-c",
                     "exec \"$0\" \"$1\" > /dev/full", SEGSIEVE_MPI, option},
                    {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                     "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_TRUE(run.exited_with(1)) << run.exit_status << " " << run.err;
    EXPECT_NE(
        run.err.find("segsieve_mpi: cannot write to standard output: No space left on device"),
        std::string::npos)
        << run.err;
  }
}

// Every line of the help fits 80 columns (the option parser writes a description on one
// line; the help wraps it). A singleton rank, as above.
TEST(SegsieveMpi, HelpLinesFitEightyColumns) {
  SKIP_WITHOUT_MPI();
  const ProcessResult help = run_process(
      TIMEOUT_PROGRAM, {"--kill-after=5", std::to_string(kJobSeconds), SEGSIEVE_MPI, "--help"},
      {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
       "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_TRUE(help.exited_with(0)) << help.exit_status << " " << help.err;
  std::istringstream lines(help.out);
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_GT(count, 20u) << help.out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// --output: the line goes to the file and nothing to standard output, over a file that was
// there or none; a symbolic link is followed (the target replaced, the link kept).
TEST(SegsieveMpi, OutputWritesExactlyTheLineAndFollowsALink) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  write_file(folder / "old", "stale content, longer than the line\n");
  write_file(folder / "target", "stale\n");
  std::filesystem::create_symlink("target", folder / "link");
  struct Case {
    std::string name;     // given to --output
    std::string written;  // where the line must be
  };
  for (const Case& c : {Case{"new", "new"}, Case{"old", "old"}, Case{"link", "target"}}) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = mpirun(2, {"1e6", "--sum", "-t", "1", "--output", folder / c.name});
    EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(folder / c.written), "78498 37550402023\n");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"link", "new", "old", "target"}));
}

// A file that cannot be written: refused before any sieving when that can be known (a folder
// as FILE, directly or through a link; a missing folder), else at the end (the file size
// limit, with SIGXFSZ ignored, on rank 0). Status 1, the reason on standard error, no result
// anywhere, no temporary file left, a file that was there untouched.
TEST(SegsieveMpi, AnOutputThatCannotBeWrittenFailsWithTheReason) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  std::filesystem::create_directory(folder / "folder");
  std::filesystem::create_symlink("folder", folder / "link_to_folder");
  write_file(folder / "kept", "kept\n");
  const std::vector<std::string> long_run = {"1e13", "-t", "1"};  // hours, if it began
  struct Case {
    std::string what;
    std::vector<std::string> wrapper;  // runs rank 0
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder", {}, long_run, "it is a directory"},
      {"a link to a folder", {}, long_run, "it links to a directory"},
      {"missing/result",
       {},
       long_run,
       "no file can be made in " + folder / "missing" + " (No such file or directory)"},
      {"kept",
       {PRLIMIT_PROGRAM, "--fsize=4", "env", "--ignore-signal=XFSZ"},
       {"1e6", "-t", "1"},
       "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (kThreadSanitized && !c.wrapper.empty()) continue;  // its runtime faults under the limit
    const std::string name = c.what == "a folder"             ? "folder"
                             : c.what == "a link to a folder" ? "link_to_folder"
                                                              : c.what;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", folder / name});
    std::vector<std::string> job = {"-np", "1"};
    job.insert(job.end(), c.wrapper.begin(), c.wrapper.end());
    job.push_back(SEGSIEVE_MPI);
    job.insert(job.end(), args.begin(), args.end());
    job.insert(job.end(), {":", "-np", "1", SEGSIEVE_MPI});
    job.insert(job.end(), args.begin(), args.end());
    const ProcessResult run = mpirun_job(job);
    EXPECT_TRUE(run.exited_with(1)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(occurrences(run.err, "segsieve_mpi: cannot write the result to '" + folder / name +
                                       "': " + c.reason),
              1u)
        << run.err;
    EXPECT_LT(run.seconds, 60.0);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"folder", "kept", "link_to_folder"}));
    EXPECT_EQ(read_file(folder / "kept"), "kept\n");
  }
}

// A slow rank (test-only PARPRIMES_TEST_SLOW_RANK: that rank sleeps after each chunk) takes
// fewer chunks than each of the others, and the count stays right: the hand-out follows the
// ranks' speed, whether the slow one is a requester or rank 0, the dealer itself. Each chunk
// takes milliseconds, so the job outlasts a rank's wait for a core (3 ranks on 2 cores, other
// tests beside): with chunks of a tenth of a millisecond, one rank once took 97 of 101 before
// the other two were scheduled.
TEST(SegsieveMpi, ASlowRankTakesFewerChunks) {
  SKIP_WITHOUT_MPI();
  for (const int slow : {2, 0}) {
    SCOPED_TRACE("slow rank " + std::to_string(slow));
    const ProcessResult run =
        mpirun_job({"-x", "PARPRIMES_TEST_SLOW_RANK=" + std::to_string(slow), "-np", "3",
                    SEGSIEVE_MPI, "3e9", "-t", "1", "--chunk", "3e7", "--stats"});
    ASSERT_TRUE(run.exited_with(0)) << run.err;
    EXPECT_EQ(run.out, "144449537\n");
    std::vector<unsigned long long> chunks(3, 0);
    std::istringstream lines(run.err);
    std::string line;
    while (std::getline(lines, line)) {
      int r = -1;
      unsigned long long c = 0;
      if (std::sscanf(line.c_str(), "rank %d: %llu chunks", &r, &c) == 2 && r >= 0 && r < 3)
        chunks[static_cast<size_t>(r)] = c;
    }
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], 101u) << run.err;
    for (int other = 0; other < 3; ++other) {
      if (other != slow) {
        EXPECT_LT(chunks[static_cast<size_t>(slow)], chunks[static_cast<size_t>(other)]) << run.err;
      }
    }
  }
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
    double done = 0;
    if (std::sscanf(line.c_str(), "rank %d: %llu chunks, %llu primes, %lf s busy, done at %lf s",
                    &r, &c, &p, &busy, &done) == 5) {
      EXPECT_LE(busy, done + 0.001) << line;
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

// --stats with -c: each rank's line gives its chunks' counts per kind, in lower case, and they
// add up to the job's lines.
TEST(SegsieveMpi, StatsWithTupletsGiveEachRanksCountsPerKind) {
  SKIP_WITHOUT_MPI();
  const ProcessResult run =
      mpirun(3, {"1e8", "-c2", "-c3", "-t", "1", "--chunk", "1e6", "--stats"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.out, "Twin primes: 440312\nPrime triplets: 111156\n");
  std::istringstream lines(run.err);
  std::string line;
  int ranks = 0;
  uint64_t chunks = 0;
  uint64_t twins = 0;
  uint64_t triplets = 0;
  while (std::getline(lines, line)) {
    int r = -1;
    unsigned long long c = 0;
    unsigned long long t2 = 0;
    unsigned long long t3 = 0;
    double busy = 0;
    if (std::sscanf(line.c_str(),
                    "rank %d: %llu chunks, %llu twin primes, %llu prime triplets, %lf s busy", &r,
                    &c, &t2, &t3, &busy) == 5) {
      EXPECT_EQ(r, ranks++);
      chunks += c;
      twins += t2;
      triplets += t3;
    } else {
      EXPECT_EQ(line.rfind("imbalance: ", 0), 0u) << line;
    }
  }
  EXPECT_EQ(ranks, 3) << run.err;
  EXPECT_EQ(chunks, 101u);
  EXPECT_EQ(twins, 440312u);
  EXPECT_EQ(triplets, 111156u);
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

// ---- --journal ------------------------------------------------------------------------------
// [0, 10^7] in 101 chunks of 10^5 numbers: quick, and enough chunks to cut a job short.
const std::vector<std::string> kJournalJob = {"0", "1e7", "--sum", "-t", "1", "--chunk", "1e5"};
constexpr uint64_t kJournalChunks = 101;

std::string journal_expected() {
  return expected_count_sum({0, 10'000'000, "", ""});
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

size_t lines_of(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A journal line with a right check (FNV-1a 32 of the text before it), as the program writes.
std::string journal_line(const std::string& body) {
  uint32_t hash = 2166136261u;
  for (const char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
  return body + " " + hex + "\n";
}

// The journal of the whole job, from a run that finished.
std::string finished_journal(const TempFolder& folder) {
  const std::string path = folder / "whole";
  const ProcessResult run = mpirun(2, with(kJournalJob, {"--journal", path}));
  EXPECT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.out, journal_expected());
  return read_file(path);
}

// A job cut short (test-only PARPRIMES_TEST_EXIT_AFTER: rank 0 ends at once after 30 journal
// lines) and started again, on other ranks and without --chunk (the journal's is taken),
// prints the uninterrupted job's line, counting only the chunks the journal lacks; started
// once more with the finished journal it counts none and leaves the journal as it was.
TEST(SegsieveMpi, JournalResumesAJobCutShortWithTheSameResult) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  const std::string journal = folder / "journal";
  const ProcessResult cut =
      mpirun_job(with({"-x", "PARPRIMES_TEST_EXIT_AFTER=30", "-np", "2", SEGSIEVE_MPI},
                      with(kJournalJob, {"--journal", journal})));
  EXPECT_FALSE(cut.exited_with(0)) << cut.err;
  EXPECT_EQ(cut.out, "");
  const std::string after_cut = read_file(journal);
  ASSERT_EQ(lines_of(after_cut), 31u) << after_cut;  // the header and 30 chunks
  struct stat info {};
  ASSERT_EQ(stat(journal.c_str(), &info), 0);
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);

  const std::vector<std::string> resume = {"0", "1e7",       "--sum", "-t",
                                           "1", "--journal", journal, "--stats"};
  const ProcessResult resumed = mpirun(3, resume);
  ASSERT_TRUE(resumed.exited_with(0)) << resumed.err;
  EXPECT_EQ(resumed.out, journal_expected());
  EXPECT_NE(resumed.err.find("journal: 30 chunks from the journal, 71 counted"), std::string::npos)
      << resumed.err;
  const std::string whole = read_file(journal);
  EXPECT_EQ(lines_of(whole), 1 + kJournalChunks);
  EXPECT_EQ(whole.substr(0, after_cut.size()), after_cut);  // appended, never rewritten

  const ProcessResult again = mpirun(2, resume);
  ASSERT_TRUE(again.exited_with(0)) << again.err;
  EXPECT_EQ(again.out, journal_expected());
  EXPECT_NE(again.err.find("journal: 101 chunks from the journal, 0 counted"), std::string::npos)
      << again.err;
  EXPECT_EQ(read_file(journal), whole);
}

// A job of tuplets cut short (after 40 of its 143 chunks of 7 numbers, whose edges cut the
// small tuplets) and resumed on other ranks prints segsieve's lines; its journal names the
// kinds, and a job of other kinds, or a plain count, is refused with the journal as it was.
TEST(SegsieveMpi, JournalResumesATupletJobAndRefusesOtherKinds) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  const std::string journal = folder / "journal";
  const std::vector<std::string> job = {"0",  "1000", "-c2",       "-c3",  "-c6",
                                        "-t", "1",    "--journal", journal};
  const ProcessResult expected = segsieve({"0", "1000", "-c2", "-c3", "-c6"});
  ASSERT_TRUE(expected.exited_with(0)) << expected.err;
  const ProcessResult cut =
      mpirun_job(with({"-x", "PARPRIMES_TEST_EXIT_AFTER=40", "-np", "2", SEGSIEVE_MPI},
                      with(job, {"--chunk", "7"})));
  EXPECT_FALSE(cut.exited_with(0)) << cut.err;
  EXPECT_EQ(cut.out, "");
  const std::string after_cut = read_file(journal);
  ASSERT_EQ(lines_of(after_cut), 41u) << after_cut;
  EXPECT_EQ(after_cut.substr(0, after_cut.find('\n') + 1), "segsieve_mpi-journal 2 0 1000 7 236\n");

  const ProcessResult resumed = mpirun(3, with(job, {"--stats"}));
  ASSERT_TRUE(resumed.exited_with(0)) << resumed.err;
  EXPECT_EQ(resumed.out, expected.out);
  EXPECT_NE(resumed.err.find("journal: 40 chunks from the journal, 103 counted"), std::string::npos)
      << resumed.err;
  const std::string whole = read_file(journal);
  EXPECT_EQ(lines_of(whole), 1u + 143u);

  struct Case {
    std::vector<std::string> kinds;
    std::string shown;
  };
  for (const Case& c : {Case{{"-c2", "-c3"}, "-c2 -c3"}, Case{{}, ""}, Case{{"-c1"}, ""},
                        Case{{"-c2", "-c3", "-c4", "-c6"}, "-c2 -c3 -c4 -c6"}}) {
    SCOPED_TRACE(c.shown);
    const ProcessResult other =
        mpirun(2, with(with({"0", "1000"}, c.kinds), {"-t", "1", "--journal", journal}));
    EXPECT_TRUE(other.exited_with(2)) << other.exit_status << " " << other.err;
    EXPECT_EQ(other.out, "");
    // mpirun adds notes of its own after a non-zero exit.
    EXPECT_EQ(occurrences(other.err, "segsieve_mpi: the journal '" + journal +
                                         "' is for another job: [0, 1000] -c2 -c3 -c6 in chunks "
                                         "of 7, not [0, 1000]" +
                                         (c.shown.empty() ? "" : " " + c.shown) + "\n"),
              1u)
        << other.err;
    EXPECT_EQ(read_file(journal), whole);
  }
}

// A journal's path is shown with its control characters escaped, so that its message stays
// one line: the journal named "a<newline>b", another job's.
TEST(SegsieveMpi, JournalMessagesEscapeControlCharacters) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  const std::string journal = folder / "a\nb";
  write_file(journal, "segsieve_mpi-journal 1 0 1000000 100000 1\n");
  const ProcessResult run = mpirun(2, {"1e7", "-t", "1", "--journal", journal});
  EXPECT_TRUE(run.exited_with(2)) << run.exit_status << " " << run.err;
  EXPECT_EQ(occurrences(run.err, "segsieve_mpi: the journal '" + folder / "a\\nb" +
                                     "' is for another job: [0, 1000000] --sum in chunks of "
                                     "100000, not [0, 10000000]\n"),
            1u)
      << run.err;
}

// A journal that the program refuses ends every rank with its status, the message once and
// no count, the file as it was: another job's (status 2), a damaged line (status 1, its line
// number), a file that is not a journal (status 1). The cases of each are in journal_test.
TEST(SegsieveMpi, JournalRefusedEndsTheJobAndLeavesTheFile) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  const std::string whole = finished_journal(folder);
  const std::string journal = folder / "journal";
  struct Case {
    std::vector<std::string> job;
    std::string text;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"0", "2e7", "--sum", "-t", "1"},
       whole,
       2,
       "' is for another job: [0, 10000000] --sum in chunks of 100000, not [0, 20000000] --sum"},
      {kJournalJob, whole + journal_line("101 0 0"), 1,
       "' is damaged at line " + std::to_string(kJournalChunks + 2) + ": chunk 101 is past"},
      // Not a journal at all, not even a torn header: the user's file is never replaced.
      {kJournalJob, "my notes", 1, "' is damaged at line 1: not a segsieve_mpi journal header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_file(journal, c.text);
    const ProcessResult run = mpirun(2, with(c.job, {"--journal", journal}));
    EXPECT_TRUE(run.exited_with(c.status)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(occurrences(run.err, "segsieve_mpi: the journal '" + journal + c.message), 1u)
        << run.err;
    EXPECT_EQ(read_file(journal), c.text);
  }
}

// A last line without its newline (the writer died in it) is dropped with a warning naming
// it; the job counts that chunk again, prints the right line and leaves only whole lines.
TEST(SegsieveMpi, JournalTornLastLineIsDroppedWithAWarning) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  const std::string whole = finished_journal(folder);
  const std::string journal = folder / "journal";
  // The journal cut in the middle of its last line.
  const std::string torn = whole.substr(0, whole.size() - 5);
  write_file(journal, torn);
  const ProcessResult run = mpirun(2, with(kJournalJob, {"--journal", journal, "--stats"}));
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.out, journal_expected());
  EXPECT_NE(run.err.find("segsieve_mpi: warning: the journal '" + journal + "': line " +
                         std::to_string(kJournalChunks + 1) + " is cut short"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("journal: 100 chunks from the journal, 1 counted"), std::string::npos)
      << run.err;
  const std::string after = read_file(journal);
  EXPECT_EQ(lines_of(after), 1 + kJournalChunks);
  EXPECT_EQ(after.back(), '\n');
  EXPECT_EQ(after.substr(0, torn.rfind('\n') + 1), torn.substr(0, torn.rfind('\n') + 1));
}

// --output and --journal naming one file (the result would replace the journal), however
// spelt: bad usage, reported once before any work, the file as it was (or still missing).
// Two different files are accepted.
TEST(SegsieveMpi, OutputAndJournalNamingOneFileIsAUsageError) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  std::filesystem::create_directory(folder / "sub");
  const std::string journal_text = "segsieve_mpi-journal 1 0 1000000 100000 0\n";
  write_file(folder / "journal", journal_text);
  std::filesystem::create_hard_link(folder / "journal", folder / "hard");
  std::filesystem::create_symlink("journal", folder / "link");
  std::filesystem::create_symlink("new", folder / "dangling");
  struct Case {
    std::string output;
    std::string journal;
  };
  const std::vector<Case> cases = {
      {"journal", "journal"},  {"./journal", "journal"}, {"sub/../journal", "journal"},
      {"hard", "journal"},     {"link", "journal"},      {"new", "new"},
      {"sub/../new", "./new"}, {"dangling", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + c.journal);
    const ProcessResult run = mpirun(2, {"1e6", "-t", "1", "--chunk", "1e5", "--output",
                                         folder / c.output, "--journal", folder / c.journal});
    EXPECT_TRUE(run.exited_with(2)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(occurrences(run.err, "segsieve_mpi: --output and --journal name the same file '" +
                                       folder / c.journal + "'"),
              1u)
        << run.err;
    EXPECT_EQ(occurrences(run.err, "--help"), 1u) << run.err;
    EXPECT_EQ(read_file(folder / "journal"), journal_text);
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"dangling", "hard", "journal", "link", "sub"}));
  }
  const ProcessResult apart = mpirun(2, {"1e6", "-t", "1", "--chunk", "1e5", "--output",
                                         folder / "result", "--journal", folder / "new"});
  EXPECT_TRUE(apart.exited_with(0)) << apart.exit_status << " " << apart.err;
  EXPECT_EQ(read_file(folder / "result"), "78498\n");
  EXPECT_EQ(lines_of(read_file(folder / "new")), 1u + 11u);
}

// With --journal a job of more than a journal's 10^6 chunks is bad usage, refused before any
// work or any file (--chunk 1 over [0, 10^9] once wrote 22 GB), naming its chunk count and
// the shortest --chunk that fits; a job of exactly 10^6 chunks is taken (cut short after its
// first journal line, test-only PARPRIMES_TEST_EXIT_AFTER, rather than run through).
TEST(SegsieveMpi, JournalOfTooManyChunksIsRefusedBeforeAnyWork) {
  SKIP_WITHOUT_MPI();
  const TempFolder folder("segsieve_mpi");
  const std::string journal = folder / "journal";
  const ProcessResult refused = mpirun(2, {"0", "1e9", "--chunk", "1", "--journal", journal});
  EXPECT_TRUE(refused.exited_with(2)) << refused.exit_status << " " << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(occurrences(refused.err,
                        "segsieve_mpi: --chunk 1 cuts [0, 1000000000] into 1000000001 chunks, more "
                        "than --journal takes (1000000); give --chunk 1001 or more"),
            1u)
      << refused.err;
  EXPECT_LT(refused.seconds, 30.0);
  EXPECT_TRUE(folder.empty());

  const ProcessResult taken =
      mpirun_job({"-x", "PARPRIMES_TEST_EXIT_AFTER=1", "-np", "2", SEGSIEVE_MPI, "0", "999999",
                  "-t", "1", "--chunk", "1", "--journal", journal});
  EXPECT_EQ(taken.out, "");
  const std::string text = read_file(journal);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "segsieve_mpi-journal 1 0 999999 1 0\n");
  EXPECT_EQ(lines_of(text), 2u) << text;
}

// --status: under mpirun rank 0's standard error is a pipe, so the line is off unless asked
// for; asked for, it shows the chunks done on one line and leaves it cleared, and standard
// output is the count as ever.
TEST(SegsieveMpi, StatusOnlyWhenAskedForAndLeftCleared) {
  SKIP_WITHOUT_MPI();
  const std::vector<std::string> job = {"0", "1e10", "-t", "1", "--chunk", "1e8"};
  const ProcessResult plain = mpirun(2, job);
  ASSERT_TRUE(plain.exited_with(0)) << plain.err;
  EXPECT_EQ(plain.out, "455052511\n");
  EXPECT_EQ(plain.err, "");
  const ProcessResult asked = mpirun(2, with(job, {"--status"}));
  ASSERT_TRUE(asked.exited_with(0)) << asked.err;
  EXPECT_EQ(asked.out, plain.out);
  const std::string& err = asked.err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.front(), '\r') << err;
  EXPECT_NE(err.find("segsieve_mpi: "), std::string::npos) << err;
  EXPECT_NE(err.find("% done, "), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  ASSERT_EQ(err.back(), '\r') << err;
  const size_t last = err.find_last_of('\r', err.size() - 2);
  EXPECT_EQ(err.substr(last + 1, err.size() - last - 2).find_first_not_of(' '), std::string::npos)
      << err;
}

}  // namespace
