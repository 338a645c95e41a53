// segsieve as a user runs it: exact standard output and exit status for counts, sums,
// printed primes and k-tuplets (against primesieve), the usage errors as one table, control
// characters in echoed arguments, write errors, a closed pipe, a runtime that grants one thread,
// and threads or memory that cannot be had under an address-space cap; the --status line on a
// terminal (a pty) and never through a pipe unless asked for; sparse tuplets printed as they are
// found, SIGINT and SIGTERM leaving whole lines, and the status line cleared before lines
// written to its terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "sanitized.h"
#include <parprimes/process.h>

using parprimes::run_process;

namespace {

const std::string kProgram = SEGSIEVE_PROGRAM;

using parprimes::testing::kSanitized;

std::string lines(const std::vector<uint64_t>& primes) {
  std::string text;
  for (const uint64_t p : primes) text += std::to_string(p) + '\n';
  return text;
}

// Standard error without the note that more threads than the logical cores were asked for
// (a run with -t 3 on a 2-core machine gives one), which is its first line when there.
std::string without_threads_note(const std::string& err) {
  if (!err.starts_with("segsieve: note: ")) return err;
  const size_t end = err.find('\n');
  return end == std::string::npos ? "" : err.substr(end + 1);
}

}  // namespace

TEST(SegsieveCli, PrintsTheCountAloneAndZeroForAnEmptyInterval) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"100"}, "25\n"},
      {{"0"}, "0\n"},
      {{"1e9", "-t", "3"}, "50847534\n"},
      {{"10^6", "2.5e6"}, std::to_string(183072 - 78498) + "\n"},
      {{"2^10", "(2^10) * 2"}, std::to_string(309 - 172) + "\n"},
      {{"30", "10"}, "0\n"},
      {{"1e12", "1000000001000", "-t1"}, "37\n"},
  };
  for (const auto& [args, out] : cases) {
    const auto r = run_process(kProgram, args);
    EXPECT_TRUE(r.exited_with(0)) << args[0];
    EXPECT_EQ(r.out, out) << args[0];
    EXPECT_EQ(without_threads_note(r.err), "") << args[0];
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

// -c N and -p N as primesieve users write them. The printed tuplets are checked against a
// search of the oracle's primes for each pattern (every member prime), not a walk's runs.
TEST(SegsieveCli, CountsAndPrintsTupletsLikePrimesieve) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"30", "-p2"}, "(3, 5)\n(5, 7)\n(11, 13)\n(17, 19)\n"},
      {{"5", "23", "--print=3", "-p1"},
       "5\n(5, 7, 11)\n7\n(7, 11, 13)\n11\n(11, 13, 17)\n13\n(13, 17, 19)\n17\n(17, 19, 23)\n"
       "19\n23\n"},
      {{"100", "-c2"}, "8\n"},
      {{"-c", "100"}, "25\n"},
      {{"100", "-c6", "--count=1", "-c2"}, "Primes: 25\nTwin primes: 8\nPrime sextuplets: 1\n"},
      {{"1e9", "-c2", "-c3", "-c4", "-c5", "-t3"},
       "Twin primes: 3424506\nPrime triplets: 759256\nPrime quadruplets: 28388\n"
       "Prime quintuplets: 7221\n"},
  };
  for (const auto& [args, out] : cases) {
    const auto r = run_process(kProgram, args);
    EXPECT_TRUE(r.exited_with(0)) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_EQ(r.out, out) << args[0] << " " << args[1];
  }

  SKIP_WITHOUT_ORACLE();
  const uint64_t from = 999000000, to = 1010000000;
  const std::vector<uint64_t> primes = parprimes::testing::oracle_primes(from, to + 16);
  const std::set<uint64_t> is_prime(primes.begin(), primes.end());
  const std::vector<std::vector<uint64_t>> patterns = {{0, 2},
                                                       {0, 2, 6},
                                                       {0, 4, 6},
                                                       {0, 2, 6, 8},
                                                       {0, 2, 6, 8, 12},
                                                       {0, 4, 6, 10, 12},
                                                       {0, 4, 6, 10, 12, 16}};
  std::map<size_t, std::string> expected;  // by k
  for (const uint64_t p : primes) {
    for (const std::vector<uint64_t>& pattern : patterns) {
      if (p + pattern.back() > to) continue;
      if (!std::all_of(pattern.begin(), pattern.end(),
                       [&](uint64_t d) { return is_prime.count(p + d) > 0; }))
        continue;
      std::string line = "(";
      for (const uint64_t d : pattern) line += (d > 0 ? ", " : "") + std::to_string(p + d);
      expected[pattern.size()] += line + ")\n";
    }
  }
  const parprimes::segsieve::TupletCounts counts = parprimes::testing::oracle_tuplets(from, to);
  for (const char* threads : {"1", "2", "3"}) {
    for (size_t k = 2; k <= 6; ++k) {
      const std::string n = std::to_string(k);
      const auto printed = run_process(kProgram, {"999e6", "1010e6", "-p" + n, "-t", threads});
      EXPECT_TRUE(printed.exited_with(0));
      EXPECT_TRUE(printed.out == expected[k]) << "-p" << n << " -t " << threads;
      const auto counted = run_process(kProgram, {"999e6", "1010e6", "-c" + n, "-t", threads});
      EXPECT_EQ(counted.out, std::to_string(counts[k - 1]) + "\n")
          << "-c" << n << " -t " << threads;
    }
  }
}

namespace {

// The primesieve program on PATH (Debian's), "" when there is none.
std::string primesieve_program() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (size_t from = 0; from <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = dirs.substr(from, end - from) + "/primesieve";
    if (end > from && access(candidate.c_str(), X_OK) == 0) return candidate;
    from = end + 1;
  }
  return "";
}

// The first number of a line "p" or "(p, ...)".
uint64_t first_number(const std::string& line) {
  return std::stoull(line.substr(line[0] == '(' ? 1 : 0));
}

}  // namespace

// -pN printed word by word against primesieve's own -pN, byte for byte: each kind alone, and
// several at once against primesieve's kinds merged (by first member, then N, a prime's own
// line first). The intervals cut tuplets with members below 7, and a twin (29, 31) across the
// engine's segments and the team's chunks: for every segment length the engine may take
// (32 KiB to 1 MiB, a power of 2), a segment and a first chunk end just before its 31. Primes
// on both sides of 10^10 and 10^19 check the digits' count at its steps.
TEST(SegsieveCli, PrintsPrimesAndTupletsAsPrimesieveDoesAcrossEdges) {
  const std::string primesieve = primesieve_program();
  if (primesieve.empty()) GTEST_SKIP() << "primesieve not found: no program to compare with";
  struct Case {
    uint64_t start, stop;
    std::vector<int> kinds;
  };
  std::vector<Case> cases = {
      {0, 1000, {2}},
      {0, 1000, {3}},
      {0, 1000, {4}},
      {0, 1000, {5}},
      {0, 1000, {6}},
      {0, 1000, {1, 2, 3, 4, 5, 6}},
      {3, 5, {1, 2}},
      {4, 100, {2, 3, 4, 5}},
      {5, 16, {2, 3, 4, 5}},
      {5, 17, {3, 5}},
      {6, 23, {3, 5, 6}},
      {29, 31, {2}},
      {30, 100, {1, 2}},
      {9999999000, 10000001000, {1}},
      {9999999999999999000u, 10000000000000001000u, {1, 2}},
      {4294967000, 4294968000, {1, 2, 3}},
      {(uint64_t{1} << 32) - 100000, (uint64_t{1} << 32) + 100000, {2, 4, 6}},
      {18446744073709550000u, 18446744073709551615u, {1, 2}},
  };
  const uint64_t twin = 10000003019;  // 29 modulo 30: (twin, twin + 2) is a twin
  for (uint64_t segment = 32 * 1024; segment <= 1024 * 1024; segment *= 2) {
    const uint64_t start = (twin / 30 + 1 - segment) * 30;
    cases.push_back({start, twin + 2 + 60 * segment, {2}});
    cases.push_back({start + 7, twin + 2, {1, 2, 5}});
  }
  for (const Case& c : cases) {
    const std::vector<std::string> interval = {std::to_string(c.start), std::to_string(c.stop)};
    // Each kind's lines from primesieve, keyed (first number, N) to merge them.
    std::vector<std::pair<std::pair<uint64_t, int>, std::string>> lines;
    std::vector<std::string> args = interval;
    for (const int k : c.kinds) {
      const std::string flag = "-p" + std::to_string(k);
      args.push_back(flag);
      auto expected = interval;
      expected.push_back(flag);
      const auto r = run_process(primesieve, expected);
      ASSERT_TRUE(r.exited_with(0)) << r.err;
      size_t from = 0;
      for (size_t end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = r.out.substr(from, end + 1 - from);
        lines.push_back({{first_number(line), k}, line});
      }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string expected;
    for (const auto& line : lines) expected += line.second;
    for (const char* threads : {"1", "2"}) {
      auto with_threads = args;
      with_threads.insert(with_threads.end(), {"-t", threads});
      const auto r = run_process(kProgram, with_threads);
      EXPECT_TRUE(r.exited_with(0)) << r.err;
      EXPECT_TRUE(r.out == expected)
          << c.start << " " << c.stop << " -t " << threads << " (kinds " << c.kinds.size()
          << ", first " << c.kinds[0] << "): " << r.out.size() << " bytes, " << expected.size()
          << " expected";
    }
  }
}

// primesieve reads a lone digit after a bare -c, -p, --count or --print as its N: "-c 2 1e8"
// and "1e8 -c 2" count twins. So does segsieve, never the interval's START or STOP there
// (which gave a wrong count with status 0); 0 and 7 to 9 are refused like -c7, and a longer
// number is still the interval's.
TEST(SegsieveCli, TakesALoneDigitAfterCountOrPrintAsItsN) {
#ifdef PARPRIMES_HAVE_PRIMESIEVE
  const parprimes::segsieve::TupletCounts counts = parprimes::testing::oracle_tuplets(0, 100000000);
  const std::string twins = std::to_string(counts[1]) + "\n";
  const std::string primes = std::to_string(counts[0]) + "\n";
  const std::vector<uint64_t> below_100 = parprimes::testing::oracle_primes(0, 100);
  const std::set<uint64_t> is_prime(below_100.begin(), below_100.end());
  std::string printed;
  for (const uint64_t p : below_100)
    if (is_prime.count(p + 2) > 0)
      printed += '(' + std::to_string(p) + ", " + std::to_string(p + 2) + ")\n";
#else
  const std::string twins = "440312\n";
  const std::string primes = "5761455\n";
  const std::string printed =
      "(3, 5)\n(5, 7)\n(11, 13)\n(17, 19)\n(29, 31)\n(41, 43)\n(59, 61)\n(71, 73)\n";
#endif
  const std::string refused =
      "takes N from 1 to 6 (1 primes, 2 twins, 3 triplets, 4 quadruplets, 5 quintuplets, "
      "6 sextuplets), or several such digits, each once, not ";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-c2", "1e8"}, 0, twins, ""},
      {{"-c", "2", "1e8"}, 0, twins, ""},
      {{"--count=2", "1e8"}, 0, twins, ""},
      {{"--count", "2", "1e8"}, 0, twins, ""},
      {{"1e8", "-c", "2"}, 0, twins, ""},
      {{"1e8", "--count", "2"}, 0, twins, ""},
      {{"-p", "2", "100"}, 0, printed, ""},
      {{"100", "-p", "2"}, 0, printed, ""},
      {{"-c", "7", "1e8"}, 2, "", "segsieve: -c " + refused + "'7'\nTry 'segsieve --help'.\n"},
      {{"-c", "0", "1e8"}, 2, "", "segsieve: -c " + refused + "'0'\nTry 'segsieve --help'.\n"},
      {{"-c", "1e8"}, 0, primes, ""},
      {{"-c", "12"}, 0, "5\n", ""},
      // Two digits apart from -c are a number, never kinds: STOP 23.
      {{"-c", "23"}, 0, "9\n", ""},
      {{"--count", "23"}, 0, "9\n", ""},
      {{"-c", "22"}, 0, "8\n", ""},
  };
  for (const Case& c : cases) {
    const auto r = run_process(kProgram, c.args);
    const std::string shown = testing::PrintToString(c.args);
    EXPECT_TRUE(r.exited_with(c.status)) << shown << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
}

// Several kinds joined to -c, --count, -p or --print (-c23, as primesieve users write it) are
// the same run as the options given one by one: the same bytes, whatever the digits' order.
TEST(SegsieveCli, JoinedDigitsCountOrPrintSeveralKindsAsRepeatedOptionsDo) {
  struct Case {
    std::vector<std::string> joined;
    std::vector<std::string> apart;
  };
  const std::vector<Case> cases = {
      {{"100", "-c23"}, {"100", "-c2", "-c3"}},
      {{"100", "-c32"}, {"100", "-c2", "-c3"}},
      {{"--count=23", "100"}, {"100", "-c2", "-c3"}},
      {{"1e9", "-c123456", "-t", "2"},
       {"1e9", "-c1", "-c2", "-c3", "-c4", "-c5", "-c6", "-t", "2"}},
      {{"1e6", "-c16"}, {"1e6", "-c1", "-c6"}},
      {{"1000", "-p23"}, {"1000", "-p2", "-p3"}},
      {{"1000", "--print=46"}, {"1000", "-p4", "-p6"}},
      {{"1e6", "2e6", "-p12"}, {"1e6", "2e6", "-p1", "-p2"}},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.joined);
    const auto joined = run_process(kProgram, c.joined);
    const auto apart = run_process(kProgram, c.apart);
    EXPECT_TRUE(joined.exited_with(0)) << shown << ": " << joined.err;
    EXPECT_TRUE(apart.exited_with(0)) << shown << ": " << apart.err;
    EXPECT_FALSE(joined.out.empty()) << shown;
    EXPECT_TRUE(joined.out == apart.out) << shown << ":\n" << joined.out << "\n" << apart.out;
  }
  // The labelled lines of two kinds.
  EXPECT_EQ(run_process(kProgram, {"100", "-c23"}).out, "Twin primes: 8\nPrime triplets: 8\n");
}

// -d DIST is [START, START + DIST]: the same bytes as START STOP for every operation, up to
// START + DIST = 2^64 - 1 exactly (one past is refused: see the table of usage errors).
TEST(SegsieveCli, DistSievesFromStartOverDistNumbers) {
  struct Case {
    std::vector<std::string> with_dist;
    std::vector<std::string> with_stop;
  };
  const std::string top = "18446744073709551615";
  const std::vector<Case> cases = {
      {{"-d", "100"}, {"0", "100"}},
      {{"97", "-d", "0"}, {"97", "97"}},
      {{"100", "-d", "0"}, {"100", "100"}},
      {{"1e9", "--dist", "1e7", "-t", "2"}, {"1e9", "1e9+1e7", "-t", "2"}},
      {{"1e12", "--dist=1e6", "--sum"}, {"1e12", "1e12+1e6", "--sum"}},
      {{"1e9", "-d", "1e5", "-p"}, {"1e9", "1e9+1e5", "-p"}},
      {{"1e9", "-d", "1e6", "-c2"}, {"1e9", "1e9+1e6", "-c2"}},
      {{"2^64-1001", "-d", "1000"}, {"2^64-1001", top}},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.with_dist);
    const auto dist = run_process(kProgram, c.with_dist);
    const auto stop = run_process(kProgram, c.with_stop);
    EXPECT_TRUE(dist.exited_with(0)) << shown << ": " << dist.err;
    EXPECT_FALSE(dist.out.empty()) << shown;
    EXPECT_TRUE(dist.out == stop.out) << shown << ":\n" << dist.out << "\n" << stop.out;
  }
  // Up to 2^64 - 1 exactly: the last prime below 2^64 is in, not lost to a wrap.
  const auto last = run_process(kProgram, {"2^64-60", "-d", "59", "-p"});
  EXPECT_EQ(last.out, "18446744073709551557\n");
}

// -q is taken for primesieve's users and changes nothing: the output is already the result.
TEST(SegsieveCli, QuietChangesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"1e6"}, {"1e6", "--sum"}, {"100", "-c23"}, {"100", "-p2"}, {"100", "-n"}};
  for (const auto& args : cases) {
    for (const char* quiet : {"-q", "--quiet"}) {
      auto with = args;
      with.push_back(quiet);
      const auto plain = run_process(kProgram, args);
      const auto quietly = run_process(kProgram, with);
      EXPECT_TRUE(quietly.exited_with(0)) << quietly.err;
      EXPECT_EQ(quietly.out, plain.out) << testing::PrintToString(with);
      EXPECT_EQ(quietly.err, "") << testing::PrintToString(with);
    }
  }
}

// -s KiB: any segment length gives the default's results, where the edges of segments and of
// chunks fall elsewhere: 16 KiB (491520 numbers a segment: thousands of segments, many
// chunks a thread, up to 10^9), a length rounded down (100 to 64), and the longest.
TEST(SegsieveCli, SizeChangesTheSegmentButNotTheResult) {
  const std::vector<std::vector<std::string>> runs = {
      {"1e9", "-t", "3"},
      {"1e12", "1e12+1e8", "-t", "2", "--sum"},
      {"2^64-1e7", "2^64-1"},
      {"1e9", "1e9+3e6", "-c2", "-c6", "-t", "2"},
      {"1e9", "1e9+2e6", "-p", "-t", "2"},
      {"1e9", "1e9+2e6", "-p2", "-t", "2"},
      {"1e7", "-n", "-t", "2"},
  };
  for (const auto& args : runs) {
    const auto plain = run_process(kProgram, args);
    ASSERT_TRUE(plain.exited_with(0)) << plain.err;
    for (const char* kib : {"16", "100", "1024", "8192"}) {
      auto sized = args;
      sized.insert(sized.end(), {"-s", kib});
      const std::string shown = testing::PrintToString(sized);
      const auto r = run_process(kProgram, sized);
      EXPECT_TRUE(r.exited_with(0)) << shown << ": " << r.err;
      EXPECT_TRUE(r.out == plain.out)
          << shown << ": " << r.out.size() << " bytes, " << plain.out.size() << " without -s";
    }
  }
  // --cpu-info says the segment is -s's, and how it was rounded.
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"64", "\nSegment: 64 KiB (set by -s 64, for every STOP)\n"},
      {"100",
       "\nSegment: 64 KiB (set by -s 100, rounded down to a power of two, for every "
       "STOP)\n"},
      {"8192", "\nSegment: 8192 KiB (set by -s 8192, for every STOP)\n"},
  };
  for (const auto& [kib, line] : shown) {
    const auto info = run_process(kProgram, {"--cpu-info", "-s", kib});
    EXPECT_TRUE(info.exited_with(0)) << info.err;
    EXPECT_TRUE(info.out.ends_with(line)) << info.out;
  }
}

// More threads than the logical cores run as asked, with a note that says so on standard
// error, and count the same; the note names the cores the help gives as the default.
TEST(SegsieveCli, MoreThreadsThanCoresRunWithANote) {
  const auto help = run_process(kProgram, {"--help"});
  const std::string marker = "(default: ";
  const size_t at = help.out.find(marker, help.out.find("-t,--threads"));
  ASSERT_NE(at, std::string::npos) << help.out;
  const std::string cores =
      help.out.substr(at + marker.size(), help.out.find(',', at) - at - marker.size());
  const auto many = run_process(kProgram, {"1e7", "-t", "1024"});
  EXPECT_TRUE(many.exited_with(0)) << many.err;
  EXPECT_EQ(many.out, "664579\n");
  if (cores != "1024") {
    EXPECT_EQ(many.err, "segsieve: note: 1024 threads on " + cores +
                            " logical cores share them, which is slower than -t " + cores + "\n");
  }
  const auto one_past = run_process(kProgram, {"1e7", "-t", std::to_string(std::stoi(cores) + 1)});
  EXPECT_EQ(one_past.out, "664579\n");
  EXPECT_TRUE(one_past.err.starts_with("segsieve: note: ")) << one_past.err;
  const auto as_many = run_process(kProgram, {"1e7", "-t", cores});
  EXPECT_EQ(as_many.out, "664579\n");
  EXPECT_EQ(as_many.err, "");
}

TEST(SegsieveCli, RejectsBadCommandLinesWithStatus2AndAHint) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "segsieve: STOP is missing"},
      {{"-5"}, "segsieve: "},
      {{"1.5"}, "segsieve: STOP must be a whole number"},
      {{"18446744073709551616"}, "segsieve: STOP must be a whole number"},
      {{"10x"}, "segsieve: STOP must be a whole number"},
      // The reason for a refused expression follows the text.
      {{"2^64"},
       "segsieve: STOP must be a whole number from 0 to 18446744073709551615, not "
       "'2^64' (past 2^64 - 1)"},
      {{"1/0", "5"},
       "segsieve: START must be a whole number from 0 to 18446744073709551615, "
       "not '1/0' (division by zero)"},
      {{"abc", "10"}, "segsieve: START must be a whole number"},
      {{"1", "2", "3"}, "segsieve: too many numbers: 3 given, at most two (START and STOP)\n"},
      {{"10", "--frobnicate"}, "segsieve: unknown option '--frobnicate'\n"},
      {{"10", "-t", "0"}, "segsieve: --threads must be"},
      {{"10", "-t", "1025"}, "segsieve: --threads must be"},
      {{"10", "-t"}, "segsieve: --threads needs a value\n"},
      {{"10", "-t", "1", "-t"}, "segsieve: --threads needs a value\n"},
      {{"10", "-p", "--sum"}, "segsieve: --print and --sum cannot be combined"},
      {{"10", "--status", "--no-status"}, "segsieve: --status and --no-status cannot be combined"},
      {{"10", "--status=1"}, "segsieve: --status takes no value"},
      // An empty or blank value is refused, never taken for the default.
      {{"100", "-t", ""}, "segsieve: --threads must be a whole number from 1 to 1024, not an "},
      {{"100", "--threads", " "}, "segsieve: --threads must be a whole number from 1 to 1024, "},
      {{""}, "segsieve: STOP must be a whole number"},
      {{"", "10"}, "segsieve: START must be a whole number"},
      // A flag takes no value: "=0" does not turn it off.
      // -c / -p take N from 1 to 6, joined to them.
      {{"100", "--print=0"}, "segsieve: --print takes N from 1 to 6 (1 primes, 2 twins, "},
      {{"100", "-c7"}, "segsieve: -c takes N from 1 to 6"},
      {{"100", "--count="},
       "segsieve: --count takes N from 1 to 6 (1 primes, 2 twins, 3 "
       "triplets, 4 quadruplets, 5 quintuplets, 6 sextuplets), or several such digits, each "
       "once, not an empty value\n"},
      // Several kinds joined: each digit 1 to 6, once.
      {{"100", "-c22"}, "segsieve: -c takes N from 1 to 6 (1 primes, "},
      {{"100", "-c232"}, "segsieve: -c takes N from 1 to 6"},
      {{"100", "-c20"}, "segsieve: -c takes N from 1 to 6"},
      {{"100", "-c27"}, "segsieve: -c takes N from 1 to 6"},
      {{"100", "-c2x"}, "segsieve: -c takes N from 1 to 6"},
      {{"100", "--count=33"}, "segsieve: --count takes N from 1 to 6"},
      {{"100", "-p11"}, "segsieve: -p takes N from 1 to 6"},
      {{"100", "--print=239"}, "segsieve: --print takes N from 1 to 6"},
      {{"100", "-c23", "-p2"}, "segsieve: --print and --count cannot be combined"},
      // -d DIST: [START, START + DIST], never a wrap past 2^64 - 1, never with STOP or -n.
      {{"1", "100", "-d", "10"},
       "segsieve: --dist and STOP cannot be combined: -d DIST sieves [START, START + DIST]\n"},
      {{"18446744073709551615", "-d", "1"},
       "segsieve: START + DIST is past 2^64 - 1: 18446744073709551615 + 1\n"},
      {{"2^64-100", "--dist=100"},
       "segsieve: START + DIST is past 2^64 - 1: 18446744073709551516 + 100\n"},
      {{"1e19", "-d", "1e19"}, "segsieve: START + DIST is past 2^64 - 1: "},
      {{"-d", "2^64"},
       "segsieve: DIST must be a whole number from 0 to 18446744073709551615, "
       "not '2^64' (past 2^64 - 1)\n"},
      {{"5", "-d"}, "segsieve: --dist needs a value\n"},
      {{"5", "-d", ""}, "segsieve: DIST must be a whole number"},
      {{"-n", "5", "-d", "3"}, "segsieve: -n and --dist cannot be combined\n"},
      // -s KiB: 16 to 8192.
      {{"100", "-s", "15"},
       "segsieve: --size must be a whole number of KiB from 16 to 8192, not '15'\n"},
      {{"100", "--size=8193"}, "segsieve: --size must be a whole number of KiB from 16 to 8192"},
      {{"100", "-s", "0"}, "segsieve: --size must be a whole number of KiB from 16 to 8192"},
      {{"100", "-s", "2^64"},
       "segsieve: --size must be a whole number of KiB from 16 to 8192, not '2^64' (past 2^64 - "
       "1)\n"},
      {{"100", "-s", ""},
       "segsieve: --size must be a whole number of KiB from 16 to 8192, not "
       "an empty value\n"},
      {{"100", "-s"}, "segsieve: --size needs a value\n"},
      {{"--cpu-info", "-s", "8193"}, "segsieve: --size must be a whole number"},
      {{"--cpu-info", "-s", "64", "100"}, "segsieve: --cpu-info must be the only argument"},
      {{"--cpu-info", "-t", "2"}, "segsieve: --cpu-info must be the only argument"},
      {{"100", "-q=1"}, "segsieve: -q takes no value"},
      {{"100", "--quiet=no"}, "segsieve: --quiet takes no value"},
      {{"100", "-c2", "--sum"}, "segsieve: --count and --sum cannot be combined"},
      {{"100", "-p2", "-c2"}, "segsieve: --print and --count cannot be combined"},
      {{"100", "-n", "-c"}, "segsieve: -n and --count cannot be combined"},
      {{"100", "--sum=0"}, "segsieve: --sum takes no value"},
      {{"100", "--time=no"}, "segsieve: --time takes no value"},
      {{"100", "--sum="}, "segsieve: --sum takes no value"},
      {{"--version=0", "100"}, "segsieve: --version takes no value"},
      {{"100", "-p=1"}, "segsieve: -p takes no value"},
      // --help and --version are given alone.
      {{"--version", "5"}, "segsieve: --version must be the only argument"},
      {{"5", "--version"}, "segsieve: --version must be the only argument"},
      {{"--help", "--bogus"}, "segsieve: --help must be the only argument"},
      {{"10", "-h"}, "segsieve: --help must be the only argument"},
      {{"-ph"}, "segsieve: --help must be the only argument"},
      {{"-v", "5"}, "segsieve: --version must be the only argument"},
  };
  for (const auto& [args, prefix] : cases) {
    const auto r = run_process(kProgram, args);
    std::string shown = "(none)";
    for (size_t i = 0; i < args.size(); ++i) shown = (i == 0 ? "'" : shown + " '") + args[i] + "'";
    EXPECT_TRUE(r.exited_with(2)) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << shown << ": " << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << shown;
  }
}

// -n as primesieve users write it: N, or N and START, a negative N counting back from START.
TEST(SegsieveCli, NthPrimeAfterOrBeforeAStart) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> found = {
      {{"100", "-n"}, "541\n"},
      {{"2", "100", "--nth-prime"}, "103\n"},
      {{"-n", "-3", "100"}, "83\n"},
      {{"-n", "--", "-3", "1e2"}, "83\n"},
      {{"-n", "--", "5-8", "1e2"}, "83\n"},
      {{"0", "101", "-n", "-t", "3"}, "101\n"},
  };
  for (const auto& [args, out] : found) {
    const auto r = run_process(kProgram, args);
    EXPECT_TRUE(r.exited_with(0)) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, out) << args[0];
  }
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"1", "18446744073709551557", "-n"},
       "the prime asked for is past 2^64 - 1 (the last prime below it is "
       "18446744073709551557)\n"},
      {{"1", "18446744073709551615", "-n"},
       "the prime asked for is past 2^64 - 1 (the last prime below it is "
       "18446744073709551557)\n"},
      {{"-n", "-1", "2"}, "the prime asked for is below 2, the first prime\n"},
      {{"-n", "--", "-2", "3"}, "the prime asked for is below 2, the first prime\n"},
      {{"-n"}, "N is missing\nTry 'segsieve --help'.\n"},
      {{"5", "-n", "--sum"}, "-n and --sum cannot be combined\nTry 'segsieve --help'.\n"},
      {{"9223372036854775808", "-n"},
       "N must be a whole number from -9223372036854775808 to 9223372036854775807, not "
       "'9223372036854775808' (past 2^63 - 1)\nTry 'segsieve --help'.\n"},
  };
  for (const auto& [args, err] : refused) {
    const auto r = run_process(kProgram, args);
    EXPECT_TRUE(r.exited_with(2)) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "segsieve: " + err);
  }
}

// An N with no prime, far past the primes left after START (2^64 - 1 holds fewer than
// 4.26e17 primes) or before it, is refused at once: it would count towards 2^64 for years.
// Each run is killed at a deadline, so that a search that starts fails the test.
TEST(SegsieveCli, NthPrimeWithNoAnswerIsRefusedAtOnce) {
  const std::string past =
      "segsieve: the prime asked for is past 2^64 - 1 (the last prime below it is "
      "18446744073709551557)\n";
  const std::string below = "segsieve: the prime asked for is below 2, the first prime\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-n", "2^63-1"}, past},
      {{"-n", "4.26e17"}, past},
      {{"-n", "--", "-1e18", "2^64-1"}, below},
  };
  parprimes::Supervision deadline;
  deadline.timeout_seconds = 30;
  for (const auto& [args, err] : cases) {
    const auto r = parprimes::run_supervised(kProgram, args, deadline);
    const std::string shown = testing::PrintToString(args);
    EXPECT_FALSE(r.timed_out) << shown;
    EXPECT_TRUE(r.exited_with(2)) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, err) << shown;
  }
}

TEST(SegsieveCli, HelpVersionAndTimeLeaveTheResultAlone) {
  const auto help = run_process(kProgram, {"--help"});
  EXPECT_TRUE(help.exited_with(0));
  for (const char* option : {"--print", "--sum", "--threads", "--time", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_NE(help.out.find("--help and --version are given\nalone"), std::string::npos);
  EXPECT_EQ(run_process(kProgram, {"-h"}).out, help.out);
  // The usage line first, in our words, none of the option parser's own; the examples last.
  EXPECT_TRUE(help.out.starts_with("Usage: segsieve [OPTIONS] [START] STOP\nCounts the primes"))
      << help.out;
  EXPECT_NE(help.out.find("\n\nExamples:\n  segsieve 1e10 "), std::string::npos) << help.out;
  EXPECT_TRUE(
      help.out.ends_with("  segsieve 1e10 -s 256 --time  count with 256 KiB segments and "
                         "time it\n"))
      << help.out;
  EXPECT_EQ(help.out.find("(1x)"), std::string::npos) << help.out;
  const auto version = run_process(kProgram, {"--version"});
  EXPECT_TRUE(version.exited_with(0));
  EXPECT_EQ(version.out.rfind("segsieve ", 0), 0u);
  EXPECT_EQ(run_process(kProgram, {"-v"}).out, version.out);
  // A repeated option takes its last value (a count with 0 threads would be refused).
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"1e6", "-t", "0", "-t", "2"}, {"-t", "2", "--threads=1", "1e6"}}) {
    const auto r = run_process(kProgram, args);
    EXPECT_TRUE(r.exited_with(0)) << r.err;
    EXPECT_EQ(r.out, "78498\n");
  }
  const auto timed = run_process(kProgram, {"1e6", "--time"});
  EXPECT_EQ(timed.out, "78498\n");
  // One line: seconds with a fraction, " s".
  const size_t dot = timed.err.find('.');
  EXPECT_TRUE(dot != std::string::npos && dot > 0 && timed.err.ends_with(" s\n") &&
              timed.err.find_first_not_of("0123456789.") == timed.err.size() - 3)
      << timed.err;
}

// --stats: the result on standard output as without it; on standard error a line per phase
// whose shares add up to the whole, the thread seconds, and the numbers sieved. The large
// interval has medium primes; with -p the extraction is a phase of its own.
TEST(SegsieveCli, StatsNameEveryPhaseAndLeaveTheResultAlone) {
  const char* const kPhases[] = {"sieving primes", "positioning",           "pre-sieve",
                                 "small primes",   "medium primes",         "large primes",
                                 "waiting",        "counting or extracting"};
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"1e7", "--stats"}, "664579\n"},
      {{"1e12", "1e12+1e7", "--stats", "-t", "2"}, "361726\n"},
      {{"100", "--stats", "-p"}, lines({2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                        43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97})},
  };
  for (const Case& c : cases) {
    const auto r = run_process(kProgram, c.args);
    ASSERT_TRUE(r.exited_with(0)) << r.err;
    EXPECT_EQ(r.out, c.out);
    double shares = 0;
    for (const char* phase : kPhases) {
      const size_t at = r.err.find(std::string("\n") + phase + " ");
      ASSERT_NE(at, std::string::npos) << phase << "\n" << r.err;
      const std::string line = r.err.substr(at + 1, r.err.find('\n', at + 1) - at - 1);
      shares += std::stod(line.substr(line.find_last_of(' ') + 1));
    }
    EXPECT_NEAR(shares, 100.0, 0.5) << r.err;
    EXPECT_NE(r.err.find("\nthread seconds "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nnumbers sieved "), std::string::npos) << r.err;
  }
}

// --cpu-info names the instruction set and why, the processor's features, the caches and
// the segment; PARPRIMES_ISA lowers the set and says so, and a value that names no set is
// warned about once and ignored, the run going on as without it.
TEST(SegsieveCli, CpuInfoNamesTheInstructionSetAndAnUnknownOneIsWarnedAbout) {
  const auto info = run_process(kProgram, {"--cpu-info"});
  EXPECT_TRUE(info.exited_with(0)) << info.err;
  EXPECT_EQ(info.err, "");
  const bool named = info.out.starts_with("Instruction set: portable (") ||
                     info.out.starts_with("Instruction set: avx2 (") ||
                     info.out.starts_with("Instruction set: avx512 (");
  EXPECT_TRUE(named) << info.out;
  for (const char* line :
       {"\nProcessor: AVX2 ", "\nL1 data cache: ", "\nL2 cache: ", "\nSegment: "})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << " in " << info.out;

  const auto lowered = run_process(kProgram, {"--cpu-info"}, {"PARPRIMES_ISA=portable"});
  EXPECT_TRUE(lowered.exited_with(0));
  EXPECT_TRUE(lowered.out.starts_with("Instruction set: portable (")) << lowered.out;
  if (!info.out.starts_with("Instruction set: portable")) {
    EXPECT_NE(lowered.out.find("lowered by PARPRIMES_ISA=portable"), std::string::npos)
        << lowered.out;
  }

  const auto unknown = run_process(kProgram, {"1e6"}, {"PARPRIMES_ISA=sse9"});
  EXPECT_TRUE(unknown.exited_with(0));
  EXPECT_EQ(unknown.out, "78498\n");
  EXPECT_EQ(unknown.err, "segsieve: PARPRIMES_ISA=sse9 is not portable, avx2 or avx512: ignored\n");
  const auto unknown_info = run_process(kProgram, {"--cpu-info"}, {"PARPRIMES_ISA=sse9"});
  EXPECT_EQ(unknown_info.out.substr(unknown_info.out.find('\n')),
            info.out.substr(info.out.find('\n')));

  // Given alone, as --help and --version are.
  const auto mixed = run_process(kProgram, {"--cpu-info", "1e6"});
  EXPECT_TRUE(mixed.exited_with(2));
  EXPECT_NE(mixed.err.find("--cpu-info must be the only argument"), std::string::npos) << mixed.err;
}

// The option parser writes each description on one line; the help wraps them at 80 columns.
TEST(SegsieveCli, HelpLinesFitEightyColumns) {
  const auto help = run_process(kProgram, {"--help"});
  EXPECT_TRUE(help.exited_with(0));
  size_t lines = 0;
  for (size_t at = 0; at < help.out.size(); ++lines) {
    const size_t end = std::min(help.out.find('\n', at), help.out.size());
    EXPECT_LE(end - at, 80u) << help.out.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_GT(lines, 20u) << help.out;
}

TEST(SegsieveCli, ShowsControlCharactersOfEchoedArgumentsEscaped) {
  const std::string number = "a whole number from 0 to 18446744073709551615, not ";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"10\n0"}, "STOP must be " + number + "'10\\n0'"},
      {{"\r\t\a\b\v\f", "1"}, "START must be " + number + "'\\r\\t\\a\\b\\v\\f'"},
      {{"10", "-t", "1\r2"}, "--threads must be a whole number from 1 to 1024, not '1\\r2'"},
      {{"\t\n"}, "STOP must be " + number + "a blank value '\\t\\n'"},
      {{"1\x1b[2J\x7f"}, "STOP must be " + number + "'1\\x1b[2J\\x7f'"},
      // C1 controls as UTF-8 (U+009B), bytes that are not UTF-8 (an overlong '/', a lone
      // continuation, 0xFF); UTF-8 letters stay as they are, and a backslash is doubled, so
      // that a typed "\n" does not read as a line break.
      {{"\302\2335"}, "STOP must be " + number + "'\\u009b5'"},
      {{"\xc0\xaf\x80\xff"}, "STOP must be " + number + "'\\xc0\\xaf\\x80\\xff'"},
      {{"\xc3\xa9\\n\xe2\x82\xac"}, "STOP must be " + number + "'\xc3\xa9\\\\n\xe2\x82\xac'"},
      // CLI11's own messages and the flag-value rule echo arguments too.
      {{"10", "--fro\033b"}, "unknown option '--fro\\x1bb'"},
      {{"10", "--time=\n"}, "--time takes no value, not '--time=\\n'"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = run_process(kProgram, args);
    EXPECT_TRUE(r.exited_with(2)) << message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "segsieve: " + message + "\nTry 'segsieve --help'.\n");
  }
}

TEST(SegsieveCli, ReportsAWriteErrorWithItsReasonAndStatus1) {
  // Standard output is the full device: every write fails with ENOSPC.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1e6", "count"},   {"1e6 --sum", "count"}, {"1e6 -p", "primes"},
      {"--help", "help"}, {"-h", "help"},         {"--version", "version"},
  };
  for (const auto& [args, what] : cases) {
    const auto r = run_process("/bin/sh", {"-c", "exec \"$0\" $1 > /dev/full", kProgram, args});
    EXPECT_TRUE(r.exited_with(1)) << args;
    EXPECT_EQ(r.err, "segsieve: cannot write the " + what + ": " + std::strerror(ENOSPC) + "\n")
        << args;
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

TEST(SegsieveCli, ThreadsOrMemoryMissingUnderACapAreItsOwnErrors) {
  // The OpenMP runtime would end the process itself ("libgomp: Thread creation failed").
  // segsieve tries its threads first, and near 2^64 starts its team before it builds the
  // 143 MB of sieving primes, so that under any cap it either counts or says what it missed.
  // 16 threads' stacks (8 MiB each) are more than the C library keeps for reuse.
  if (kSanitized) GTEST_SKIP() << "an address-space cap defeats the sanitizers' shadow memory";
  const std::string top_start = "18446744073708551615";
  const std::string top_stop = "18446744073709551615";
  // 10^9 long at the top: the large primes' buckets alone pass 300 MB.
  const std::string wide_start = "18446744072709551615";
  struct Case {
    int cap_kib;
    std::vector<std::string> args;
    std::string err_prefix;  // the error it must give; "" where a count may come instead
  };
  const std::vector<Case> cases = {
      {150000, {"1e6", "-t", "1024"}, "segsieve: cannot start 1024 threads: "},
      {150000, {wide_start, top_stop, "-t", "2"}, "segsieve: out of memory\n"},
      {150000, {wide_start, top_stop, "-t", "16", "-p"}, "segsieve: out of memory\n"},
      {175000, {top_start, top_stop, "-t", "16"}, ""},
      {200000, {top_start, top_stop, "-t", "16"}, ""},
      {250000, {top_start, top_stop, "-t", "16"}, ""},
  };
  for (const Case& c : cases) {
    const std::string limits =
        "ulimit -s 8192 && ulimit -v " + std::to_string(c.cap_kib) + " && exec \"$0\" \"$@\"";
    std::vector<std::string> sh = {"-c", limits, kProgram};
    sh.insert(sh.end(), c.args.begin(), c.args.end());
    std::string shown = "ulimit -v " + std::to_string(c.cap_kib) + "; segsieve";
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    const auto r = run_process("/bin/sh", sh);
    if (c.err_prefix.empty() && r.exited_with(0)) {
      EXPECT_EQ(r.out, "22475\n");
      continue;
    }
    EXPECT_TRUE(r.exited_with(1));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_threads_note(r.err).rfind(
                  c.err_prefix.empty() ? "segsieve: out of memory\n" : c.err_prefix, 0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("libgomp"), std::string::npos) << r.err;
  }
}

namespace {

// What a run with standard error on a terminal wrote: standard output (a pipe), the terminal.
struct TerminalRun {
  int status = -1;
  std::string out;
  std::string terminal;
};

// Runs segsieve with standard error on a new pseudo-terminal and standard output on a pipe.
TerminalRun run_on_terminal(const std::vector<std::string>& args) {
  TerminalRun run;
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv = {const_cast<char*>(kProgram.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  // The count is one short line: the pipe holds it while the terminal is read to its end
  // (EIO once the child and its copies of the terminal are gone).
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.terminal.append(buffer, static_cast<size_t>(got));
  }
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.out.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The status line's bytes: "\r" and a line, again and again, then "\r", spaces over the
// last line, "\r": the cursor back at the start of an empty line.
void expect_status_cleared(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '\r') << text;
  EXPECT_NE(text.find("segsieve: "), std::string::npos) << text;
  EXPECT_NE(text.find("% done, "), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  ASSERT_TRUE(text.size() >= 2 && text.back() == '\r') << text;
  const size_t last = text.find_last_of('\r', text.size() - 2);
  ASSERT_NE(last, std::string::npos);
  const std::string blank = text.substr(last + 1, text.size() - last - 2);
  EXPECT_EQ(blank.find_first_not_of(' '), std::string::npos) << text;
  // Played on a terminal line (each "\r" back to its start, each line written over what is
  // there), nothing of any line is left: a line shorter than the one before covers the rest
  // of it with spaces, and the blank covers the last.
  std::string screen;
  for (size_t at = 0; at + 1 < text.size();) {
    const size_t next = text.find('\r', at + 1);
    const std::string line = text.substr(at + 1, next - at - 1);
    if (screen.size() < line.size()) screen.resize(line.size(), ' ');
    screen.replace(0, line.size(), line);
    at = next;
  }
  EXPECT_EQ(screen.find_first_not_of(' '), std::string::npos) << text;
}

}  // namespace

// On a terminal the line is shown by default and left cleared; --no-status turns it off.
// Standard output is the count, as ever. (2e10 on one thread is well over the 250 ms before
// the first update.)
TEST(SegsieveCli, StatusIsShownOnATerminalAndLeftCleared) {
  const std::string count = "882206716\n";
  const TerminalRun shown = run_on_terminal({"2e10", "-t", "1"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, count);
  expect_status_cleared(shown.terminal);
  const TerminalRun quiet = run_on_terminal({"2e10", "-t", "1", "--no-status"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, count);
  EXPECT_EQ(quiet.terminal, "");
}

// Through a pipe nothing is added to either stream, unless --status asks for the line.
TEST(SegsieveCli, StatusThroughAPipeOnlyWhenAskedFor) {
  const auto plain = run_process(kProgram, {"2e10", "-t", "1"});
  EXPECT_TRUE(plain.exited_with(0));
  EXPECT_EQ(plain.out, "882206716\n");
  EXPECT_EQ(plain.err, "");
  const auto asked = run_process(kProgram, {"2e10", "-t", "1", "--status"});
  EXPECT_TRUE(asked.exited_with(0));
  EXPECT_EQ(asked.out, plain.out);
  expect_status_cleared(asked.err);
}

// -n shows the line too while it counts towards its estimate, its percent never going back,
// and standard output is the prime alone. (The 5e8th prime, 11037271757, on one thread takes
// about half as long as the count of 2e10 above.)
TEST(SegsieveCli, StatusShowsTheNthPrimeSearch) {
  const TerminalRun shown = run_on_terminal({"5e8", "-n", "-t", "1"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "11037271757\n");
  expect_status_cleared(shown.terminal);
  double last = 0;
  for (size_t at = shown.terminal.find(": "); at != std::string::npos;
       at = shown.terminal.find(": ", at + 1)) {
    const double percent = std::stod(shown.terminal.substr(at + 2));
    EXPECT_GE(percent, last) << shown.terminal;
    EXPECT_LE(percent, 100) << shown.terminal;
    last = percent;
  }
}

namespace {

// A segsieve started with its standard output (and, on a terminal, standard error too) on one
// descriptor that the test reads as the output comes; killed if still running at the end.
class Watched {
 public:
  // `terminal`: both streams on a new pseudo-terminal; else standard output on a pipe and
  // standard error on /dev/null.
  Watched(const std::vector<std::string>& args, bool terminal) {
    std::vector<char*> argv = {const_cast<char*>(kProgram.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (terminal) {
      pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
      if (pid_ < 0) throw std::runtime_error("forkpty failed");
      if (pid_ == 0) {
        execv(kProgram.c_str(), argv.data());
        _exit(127);
      }
      return;
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      execv(kProgram.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Watched() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  // Reads into text() until `done(text())` or the end of the output or `limit`; whether
  // `done` came true.
  template <class F>
  bool read_until(F&& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(text_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ended_) return false;
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char buffer[65536];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;  // end of the pipe, or EIO once nothing holds the terminal
        continue;
      }
      text_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  // Reads to the end of the output (within `limit`) and waits for the process; its wait
  // status, or -1 when it had to be killed.
  int end_within(std::chrono::milliseconds limit) {
    read_until([](const std::string&) { return false; }, limit);
    if (!ended_) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void signal(int signo) const { kill(pid_, signo); }
  const std::string& text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
  std::string text_;
};

constexpr auto kPatience = std::chrono::seconds(20);

bool has_a_line(const std::string& text) {
  return text.find('\n') != std::string::npos;
}

// Whether `line` is "(p, p + 4, p + 6, p + 10, p + 12, p + 16)".
bool is_sextuplet_line(const std::string& line) {
  if (line.size() < 2 || line.front() != '(' || line.back() != ')') return false;
  std::vector<uint64_t> members;
  size_t at = 1;
  while (at < line.size()) {
    size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == at) return false;
    members.push_back(std::stoull(line.substr(at, end - at)));
    if (line.compare(end, 2, ", ") == 0)
      at = end + 2;
    else if (end + 1 == line.size())
      at = line.size();
    else
      return false;
  }
  const std::vector<uint64_t> offsets = {0, 4, 6, 10, 12, 16};
  if (members.size() != offsets.size()) return false;
  for (size_t m = 0; m < offsets.size(); ++m)
    if (members[m] != members[0] + offsets[m]) return false;
  return true;
}

}  // namespace

// Sparse tuplets leave as they are found, not when a large buffer fills: the first
// sextuplet of [0, 10^15] (7, ...) comes at once, though the whole run takes hours.
TEST(SegsieveCli, PrintsSparseTupletsAsTheyAreFound) {
  for (const char* threads : {"1", "2"}) {
    Watched run({"-p6", "1e15", "-t", threads}, false);
    EXPECT_TRUE(run.read_until(has_a_line, kPatience)) << "-t " << threads;
    EXPECT_EQ(run.text().substr(0, run.text().find('\n') + 1), "(7, 11, 13, 17, 19, 23)\n");
  }
}

// SIGINT or SIGTERM after some output: what was found is written as whole lines, and the
// process ends killed by that signal (a shell's status 128 + signo).
TEST(SegsieveCli, ASignalLeavesWholeLinesAndEndsByIt) {
  struct Case {
    std::vector<std::string> args;
    int signo;
  };
  const std::vector<Case> cases = {
      {{"-p6", "1e15"}, SIGINT},
      {{"-p6", "1e15", "-t1"}, SIGTERM},
      {{"-p", "1e15"}, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + strsignal(c.signo));
    Watched run(c.args, false);
    ASSERT_TRUE(run.read_until(has_a_line, kPatience));
    run.signal(c.signo);
    const int status = run.end_within(kPatience);
    ASSERT_NE(status, -1) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signo) << status;
    const std::string& text = run.text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    size_t lines = 0;
    uint64_t last = 0;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (c.args[0] == "-p6") {
        EXPECT_TRUE(is_sextuplet_line(line)) << "line " << lines << ": " << line;
      } else {
        const bool digits = !line.empty() && line.find_first_not_of("0123456789") == line.npos;
        EXPECT_TRUE(digits && std::stoull(line) > last) << "line " << lines << ": " << line;
        if (digits) last = std::stoull(line);
      }
      ++lines;
      at = end + 1;
    }
  }
}

// With standard output and standard error on one terminal, lines never follow the status
// line's text: it is cleared before each write (and drawn again after), and when SIGINT ends
// the run it is left cleared.
TEST(SegsieveCli, StatusIsClearedBeforeLinesOnTheSameTerminal) {
  Watched run({"--status", "-p2", "1e12", "-t1"}, true);
  // The status line, then lines after it.
  const auto line_after_status = [](const std::string& text) {
    const size_t status = text.find("% done, ");
    return status != std::string::npos && text.find('\n', status) != std::string::npos;
  };
  ASSERT_TRUE(run.read_until(line_after_status, kPatience)) << run.text().substr(0, 2000);
  run.signal(SIGINT);
  const int status = run.end_within(kPatience);
  ASSERT_NE(status, -1) << "still running after the signal";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // Each status text ("segsieve: 1.0% done, 0:12 left" or "... time left unknown") is
  // followed by "\r": a new one, or the blank that clears it; the last by that blank alone.
  const std::string& text = run.text();
  size_t shown = 0;
  size_t last_end = 0;
  for (size_t at = text.find("segsieve: "); at != std::string::npos;
       at = text.find("segsieve: ", at + 1)) {
    const size_t done = text.find("% done, ", at);
    ASSERT_NE(done, std::string::npos) << text.substr(at, 80);
    const size_t unknown = text.find("time left unknown", done);
    const size_t end = unknown == done + 8 ? unknown + 17 : text.find(" left", done) + 5;
    ++shown;
    last_end = end;
    EXPECT_TRUE(end < text.size() && text[end] == '\r')
        << "after the status line: " << text.substr(at, end - at + 40);
  }
  ASSERT_GT(shown, 0u);
  const std::string tail = text.substr(last_end);
  EXPECT_TRUE(tail.size() >= 2 && tail.front() == '\r' && tail.back() == '\r' &&
              tail.find_first_not_of(' ', 1) == tail.size() - 1)
      << "the end: " << tail.substr(0, 200);
}
