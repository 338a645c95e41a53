// windows_check: checks of the Windows build that need a program of their own (there is no
// GoogleTest for Windows here). Run under Wine by the Windows test set.
//
//   windows_check finders
//       Runs the six finders over a table of bounds and compares each result with an
//       independent sieve and with the bound's known prime count and last prime.
//   windows_check generator BOUND COUNT LAST [--any-order]  < OUTPUT
//       Reads what stepgen_serial or stepgen_omp printed for BOUND and compares it with the
//       sieve's primes: byte for byte, or, with --any-order (stepgen_omp), superstep by
//       superstep in any order within one superstep.
//
// Each failed check prints one line; the last line is "N passed, N failed". Exit status 0
// when nothing failed, 1 otherwise, 2 on a bad command line.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference_primes.h"
#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

namespace {

using parprimes::testing::blank_separated;
using parprimes::testing::reference_primes;

struct Tally {
  int passed = 0;
  int failed = 0;

  void check(bool ok, const std::string& what) {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAILED: %s\n", what.c_str());
    }
  }

  int finish() const {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
  }
};

std::string u64(uint64_t value) {
  return std::to_string(value);
}

// A bound with its known prime count and last prime (0 when there is none).
struct KnownBound {
  uint64_t bound;
  uint64_t count;
  uint64_t last;
  bool trial;  // also run the trial-division finders (the sieve ones always run)
};

// The bounds cross the finders' internal edges: the trial finders' ranges of 5000 and
// batches of 10000, the sieve's first split run (from 20001) and its uneven last block
// (32768).
const KnownBound kBounds[] = {
    {0, 0, 0, true},
    {1, 0, 0, true},
    {2, 1, 2, true},
    {3, 2, 3, true},
    {10, 4, 7, true},
    {100, 25, 97, true},
    {5000, 669, 4999, true},
    {5003, 670, 5003, true},
    {10000, 1229, 9973, true},
    {10001, 1229, 9973, true},
    {10007, 1230, 10007, true},
    {20000, 2262, 19997, true},
    {20001, 2262, 19997, true},
    {25000, 2762, 24989, true},
    {32768, 3512, 32749, true},
    {100000, 9592, 99991, true},
    {1000000, 78498, 999983, true},
    {10000000, 664579, 9999991, false},
};

using Finder = void (*)(uint64_t, uint64_t*, uint64_t*);

struct NamedFinder {
  const char* name;
  Finder finder;
  bool trial;
};

const NamedFinder kFinders[] = {
    {"find_primes_single_naive", find_primes_single_naive, true},
    {"find_primes_multi_naive", find_primes_multi_naive, true},
    {"find_primes_open_mp_naive", find_primes_open_mp_naive, true},
    {"find_primes_single_filter", find_primes_single_filter, false},
    {"find_primes_multi_filter", find_primes_multi_filter, false},
    {"find_primes_open_mp_filter", find_primes_open_mp_filter, false},
};

int checkFinders() {
  constexpr uint64_t kGuard = 8;
  constexpr uint64_t kUntouched = 0xDEADBEEFDEADBEEFULL;
  Tally tally;
  for (const KnownBound& known : kBounds) {
    const std::vector<uint64_t> expected = reference_primes(known.bound);
    tally.check(expected.size() == known.count &&
                    (expected.empty() ? known.last == 0 : expected.back() == known.last),
                "reference sieve up to " + u64(known.bound) + " gives the known primes");
    for (const NamedFinder& named : kFinders) {
      if (named.trial && !known.trial) continue;
      std::vector<uint64_t> result(known.count + kGuard, kUntouched);
      uint64_t size = 12345;  // whatever the caller left there
      named.finder(known.bound, &size, result.data());
      const std::string what = std::string(named.name) + "(" + u64(known.bound) + ")";
      tally.check(size == known.count,
                  what + " counts " + u64(size) + " primes, expected " + u64(known.count));
      if (size != known.count) continue;
      tally.check(std::equal(expected.begin(), expected.end(), result.begin()),
                  what + " gives the reference primes");
      tally.check(std::all_of(result.begin() + static_cast<std::ptrdiff_t>(known.count),
                              result.end(), [](uint64_t v) { return v == kUntouched; }),
                  what + " writes nothing past the last prime");
    }
  }
  return tally.finish();
}

// Where a printed prime comes in the output: 0 and 1 for the driver's own 2 and 3, then 2
// to 6 for the supersteps whose candidates end at 9, 81, 6561, 43046721 and the bound.
int superstep(uint64_t prime) {
  const uint64_t kEnds[] = {2, 3, 9, 81, 6561, 43046721};
  int step = 0;
  for (const uint64_t end : kEnds) {
    if (prime <= end) return step;
    ++step;
  }
  return step;
}

// Splits "2 3 5 ..." into its numbers; false when the text is not in that form (a number,
// then a blank and a number each time, digits only, nothing before or after: no line end).
bool parseOutput(const std::string& text, std::vector<uint64_t>* values) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (pos > 0) {
      if (text[pos] != ' ') return false;
      ++pos;
    }
    const size_t start = pos;
    uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || pos - start > 19) return false;
    values->push_back(value);
  }
  return true;
}

int checkGenerator(uint64_t bound, uint64_t count, uint64_t last, bool anyOrder) {
  // Binary mode: a carriage return or line feed in the output must be seen, not translated.
  _setmode(_fileno(stdin), _O_BINARY);
  std::string text;
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);

  Tally tally;
  const std::vector<uint64_t> expected = reference_primes(bound);
  const std::string where = "output for bound " + u64(bound);
  tally.check(expected.size() == count && (expected.empty() ? last == 0 : expected.back() == last),
              "reference sieve up to " + u64(bound) + " gives the known primes");

  std::vector<uint64_t> printed;
  const bool wellFormed = parseOutput(text, &printed);
  tally.check(wellFormed, where + " is numbers separated by single blanks, with no line end");
  if (!anyOrder) {
    tally.check(text == blank_separated(expected), where + " equals the reference primes");
  } else if (wellFormed) {
    tally.check(std::is_sorted(printed.begin(), printed.end(),
                               [](uint64_t a, uint64_t b) { return superstep(a) < superstep(b); }),
                where + " comes superstep by superstep");
    std::vector<uint64_t> sorted = printed;
    std::sort(sorted.begin(), sorted.end());
    tally.check(sorted == expected, where + " holds the reference primes, each once");
  }
  tally.check(printed.size() == count,
              where + " holds " + u64(printed.size()) + " primes, expected " + u64(count));
  return tally.finish();
}

bool readU64(const char* text, uint64_t* value) {
  char* end = nullptr;
  *value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

int usage() {
  std::fputs(
      "usage: windows_check finders\n"
      "       windows_check generator BOUND COUNT LAST [--any-order] < OUTPUT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "finders") == 0) return checkFinders();
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "generator") == 0) {
    uint64_t bound = 0;
    uint64_t count = 0;
    uint64_t last = 0;
    if (!readU64(argv[2], &bound) || !readU64(argv[3], &count) || !readU64(argv[4], &last))
      return usage();
    if (argc == 6 && std::strcmp(argv[5], "--any-order") != 0) return usage();
    return checkGenerator(bound, count, last, argc == 6);
  }
  return usage();
}
