// segsieve_mpi across hosts: jobs run by scripts/cluster-in-a-box on three "nodes" of this
// machine (network namespaces with their own addresses and host names, TCP only between the
// ranks), one rank each. Counts and sums against the engine's, tuplet counts, the ranks' host
// names and addresses, a usage error, a node killed in mid-run, and the box gone after every
// run, interrupted or not (its namespaces, temporary files and processes).
// Skipped where the box cannot be made (the script exits 77: not root, no iproute2) or
// segsieve_mpi is not built. Every job runs under coreutils' timeout and the script's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "temp_folder.h"
#include <parprimes/process.h>
#include <parprimes/segsieve.h>

namespace {

using parprimes::ProcessResult;
using parprimes::run_process;

constexpr uint64_t kMax = UINT64_MAX;
constexpr int kBoxExitCannot = 77;
constexpr int kJobSeconds = 120;  // the script's --timeout; the outer timeout adds a margin
const std::string kScript = CLUSTER_IN_A_BOX;
const std::string kProgram = SEGSIEVE_MPI;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The namespaces that `ip netns add` left named in /run/netns whose names begin with `tag`.
std::vector<std::string> namespaces_named(const std::string& tag) {
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/run/netns", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(tag + "-", 0) == 0) found.push_back(name);
  }
  return found;
}

// The processes whose environment holds `variable` (NAME=VALUE): those of one box, which all
// inherit the TMPDIR given to it.
std::vector<std::string> processes_with(const std::string& variable) {
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');) {
      if (entry == variable) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// The box's tag ("ppbox" and the script's process id), from the line it prints first.
// (Plain string search: GCC 12 warns inside std::regex's compiler at -O2 with the sanitizers.)
std::optional<std::string> tag_of(const std::string& err) {
  const std::string lead = "cluster-in-a-box: box ";
  const size_t at = err.find(lead + "ppbox");
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + lead.size();
  const size_t digits = from + std::string("ppbox").size();
  const size_t end = err.find_first_not_of("0123456789", digits);
  if (end == digits || end == std::string::npos || err.compare(end, 2, ": ") != 0)
    return std::nullopt;
  return err.substr(from, end - from);
}

// The number that follows `lead` in text, if one does.
std::optional<uint64_t> number_after(const std::string& text, const std::string& lead) {
  const size_t at = text.find(lead);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + lead.size();
  const size_t end = text.find_first_not_of("0123456789", from);
  if (end == from) return std::nullopt;
  return std::stoull(text.substr(from, end - from));
}

class SegsieveMpiCluster : public ::testing::Test {
 protected:
  // One probe per run of this program: a box of one node running `true`.
  static void SetUpTestSuite() {
    if (kProgram.empty()) {
      skip_reason_ = new std::string(
          "segsieve_mpi is not built: Open MPI was not found (install libopenmpi-dev "
          "openmpi-bin)");
      return;
    }
    const ProcessResult probe =
        run_process(TIMEOUT_PROGRAM,
                    {"--kill-after=5", "60", kScript, "--nodes", "1", "--", "-np", "1", "true"});
    if (probe.exited_with(kBoxExitCannot)) skip_reason_ = new std::string(probe.err);
  }
  static void TearDownTestSuite() {
    delete skip_reason_;
    skip_reason_ = nullptr;
  }
  void SetUp() override {
    if (skip_reason_ != nullptr) GTEST_SKIP() << *skip_reason_;
  }

  // `cluster-in-a-box [box_options] -- -np 3 job...` (3 nodes, one slot each) under
  // `timeout limit...` (by default a margin past the script's own --timeout), with TMPDIR a
  // fresh folder; then checks that the box is gone: its processes, temporary files and
  // namespaces.
  static ProcessResult in_box(const std::vector<std::string>& box_options,
                              const std::vector<std::string>& job,
                              std::vector<std::string> limit = {}, int nodes = 3) {
    const TempFolder folder("segsieve_mpi_cluster");
    if (limit.empty()) limit = {"--kill-after=5", std::to_string(kJobSeconds + 30)};
    std::vector<std::string> argv = limit;
    argv.insert(argv.end(), {kScript, "--nodes", std::to_string(nodes), "--timeout",
                             std::to_string(kJobSeconds)});
    argv.insert(argv.end(), box_options.begin(), box_options.end());
    argv.insert(argv.end(), {"--", "-np", std::to_string(nodes)});
    argv.insert(argv.end(), job.begin(), job.end());
    // LeakSanitizer off in the ranks (asan build): see segsieve_mpi_test.cpp.
    const ProcessResult run = run_process(
        TIMEOUT_PROGRAM, argv, {"TMPDIR=" + folder.path(), "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(processes_with("TMPDIR=" + folder.path()), std::vector<std::string>{})
        << "processes of the box outlived it";
    const std::optional<std::string> tag = tag_of(run.err);
    EXPECT_TRUE(tag.has_value()) << run.err;
    if (tag) {
      EXPECT_EQ(namespaces_named(*tag), std::vector<std::string>{}) << run.err;
    }
    EXPECT_TRUE(folder.empty()) << "the box left files in " << folder.path();
    return run;
  }

  // `segsieve_mpi args...` on the box's nodes (three unless told).
  static ProcessResult segsieve_mpi(const std::vector<std::string>& args,
                                    const std::vector<std::string>& box_options = {},
                                    int nodes = 3) {
    std::vector<std::string> job = {kProgram};
    job.insert(job.end(), args.begin(), args.end());
    return in_box(box_options, job, {}, nodes);
  }

 private:
  static inline std::string* skip_reason_ = nullptr;
};

struct Interval {
  uint64_t start;
  uint64_t stop;
  std::string chunk;     // --chunk: several chunks per rank, so that rank 0 deals over TCP
  std::string expected;  // "COUNT SUM\n", or "" for the engine's on one thread
};

void PrintTo(const Interval& interval, std::ostream* out) {
  *out << "[" << interval.start << ", " << interval.stop << "] --chunk " << interval.chunk;
}

std::string expected_count_sum(const Interval& interval) {
  if (!interval.expected.empty()) return interval.expected;
  const auto found = parprimes::segsieve::count_sum(interval.start, interval.stop, 1);
  return std::to_string(found.count) + " " + std::to_string(found.sum) + "\n";
}

void expect_count_and_sum(const ProcessResult& run, const Interval& interval) {
  EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
  EXPECT_EQ(run.out, expected_count_sum(interval)) << run.err;
}

std::vector<std::string> interval_args(const Interval& interval) {
  std::vector<std::string> args = {std::to_string(interval.start), std::to_string(interval.stop)};
  args.insert(args.end(), {"--sum", "-t", "1", "--chunk", interval.chunk});
  return args;
}

class SegsieveMpiClusterIntervals : public SegsieveMpiCluster,
                                    public ::testing::WithParamInterface<Interval> {};

// Chunk edges anywhere in the wheel's blocks, below and far above 2^32, and a few chunks per
// rank: each a job of a few seconds.
TEST_P(SegsieveMpiClusterIntervals, CountAndSumMatchTheEngine) {
  const Interval& interval = GetParam();
  expect_count_and_sum(segsieve_mpi(interval_args(interval)), interval);
}

INSTANTIATE_TEST_SUITE_P(Intervals, SegsieveMpiClusterIntervals,
                         ::testing::Values(Interval{0, 100'000'000, "9999991", ""},
                                           Interval{1'000'000'000, 1'010'000'000, "333331", ""},
                                           Interval{(uint64_t{1} << 32) - 500'000,
                                                    (uint64_t{1} << 32) + 500'000, "100003", ""},
                                           Interval{(uint64_t{1} << 48) - 1'000'000,
                                                    (uint64_t{1} << 48) + 1'000'000, "199999", ""}),
                         [](const auto& param) {
                           return "from" + std::to_string(param.param.start);
                         });

// The top of the 64-bit range, one chunk per rank: each rank builds the sieving primes up to
// 2^32 and places them, seconds of work each, and the three share two cores. The count and
// sum are primesieve's (Debian's primesieve 11), as in segsieve_mpi_test.cpp.
TEST_F(SegsieveMpiCluster, CountAndSumMatchAtTheTopOf64BitsLarge) {
  const Interval interval = {kMax - 100'000, kMax, "33334", "2139 18446744073604445069\n"};
  expect_count_and_sum(segsieve_mpi(interval_args(interval)), interval);
}

// -c across hosts: each chunk's counts of twins, triplets and sextuplets travel to rank 0
// over TCP, and the chunks' edges (three ranks, ten chunks) cut tuplets; the lines against
// the engine's counts of the whole interval.
TEST_F(SegsieveMpiCluster, TupletCountsMatchTheEngine) {
  namespace ss = parprimes::segsieve;
  const ss::TupletCounts counts = ss::count_tuplets(
      0, 100'000'000, ss::tuplet_kind(2) | ss::tuplet_kind(3) | ss::tuplet_kind(6), 1);
  const ProcessResult run =
      segsieve_mpi({"1e8", "-c2", "-c3", "-c6", "-t", "1", "--chunk", "9999991"});
  EXPECT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
  EXPECT_EQ(run.out, "Twin primes: " + std::to_string(counts[1]) +
                         "\nPrime triplets: " + std::to_string(counts[2]) +
                         "\nPrime sextuplets: " + std::to_string(counts[5]) + "\n")
      << run.err;
}

// Each rank runs on a node of its own: its own host name and its own address, and no other.
TEST_F(SegsieveMpiCluster, RanksSeeTheirOwnHostNameAndAddress) {
  const ProcessResult run =
      in_box({}, {"sh", "-c",
                  "echo \"$(hostname) $(ip -o -4 addr show | grep -v ' lo ' | "
                  "awk '{print $4}' | tr '\\n' ' ')\""});
  ASSERT_TRUE(run.exited_with(0)) << run.exit_status << " " << run.err;
  std::vector<std::string> lines;
  std::istringstream text(run.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"node1 10.250.0.11/24 ", "node2 10.250.0.12/24 ",
                                             "node3 10.250.0.13/24 "}))
      << run.out;
}

// A usage error across hosts: reported once, every rank ends with 2, no hang.
TEST_F(SegsieveMpiCluster, UsageErrorIsReportedOnceAndEndsEveryRank) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"1e10x"}, std::vector<std::string>{"100", "--bogus"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult run = segsieve_mpi(args);
    EXPECT_TRUE(run.exited_with(2)) << run.exit_status << " " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(occurrences(run.err, "segsieve_mpi: "), 1u) << run.err;
    EXPECT_LT(run.seconds, 30.0);
  }
}

// Every process of one node killed 3 s into a count of hours: the job ends within 30 s more,
// with a non-zero status, no count, and a message naming the node that was lost.
TEST_F(SegsieveMpiCluster, ALostNodeEndsTheJobAndIsNamed) {
  const ProcessResult run =
      segsieve_mpi({"1e12", "-t", "1"}, {"--kill-node", "node2", "--kill-after", "3"});
  EXPECT_FALSE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cluster-in-a-box: node2 (10.250.0.12) was lost"), std::string::npos)
      << run.err;
  EXPECT_LT(run.seconds, 3.0 + 30.0);
}

// A node lost 3 s into a journalled count: the same command run again on the two nodes left
// finishes it with the uninterrupted count, taking the chunks done before the loss from the
// journal (rank 0, on node1, wrote them to a folder every node sees). The count takes a few
// seconds past the loss on a fast machine (a count to 1e11 once ended on three nodes before
// node2 was killed, 2.8 s into it), half a minute on two cores.
TEST_F(SegsieveMpiCluster, AJournalledJobLosingANodeFinishesOnTheNodesLeft) {
  const TempFolder folder("segsieve_mpi_cluster");
  const std::vector<std::string> job = {"2e11", "-t",      "1",         "--chunk",
                                        "2e9",  "--stats", "--journal", folder.path() + "/journal"};
  const ProcessResult lost = segsieve_mpi(job, {"--kill-node", "node2", "--kill-after", "3"});
  ASSERT_FALSE(lost.exited_with(0)) << lost.err;
  EXPECT_EQ(lost.out, "");

  const ProcessResult resumed = segsieve_mpi(job, {}, 2);
  EXPECT_TRUE(resumed.exited_with(0)) << resumed.exit_status << " " << resumed.err;
  EXPECT_EQ(resumed.out, "8007105059\n") << resumed.err;
  const std::optional<uint64_t> from_journal = number_after(resumed.err, "journal: ");
  const std::optional<uint64_t> counted = number_after(resumed.err, " chunks from the journal, ");
  ASSERT_TRUE(from_journal && counted) << resumed.err;
  EXPECT_GT(*from_journal, 0u) << resumed.err;
  // [0, 2e11] in chunks of 2e9 numbers: 101 chunks, the last of one number.
  EXPECT_EQ(*from_journal + *counted, 101u) << resumed.err;
}

// The box stopped from outside 4 s into a count of hours (SIGTERM, as a batch system's time
// limit would) still removes itself; in_box checks that it is gone.
TEST_F(SegsieveMpiCluster, AnInterruptedBoxRemovesItself) {
  const ProcessResult run =
      in_box({}, {kProgram, "1e12", "-t", "1"}, {"--signal=TERM", "--kill-after=20", "4"});
  EXPECT_TRUE(run.exited_with(124)) << run.exit_status << " " << run.err;  // timeout's status
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cluster-in-a-box: terminated; removing the box"), std::string::npos)
      << run.err;
}

}  // namespace
