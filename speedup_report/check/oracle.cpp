/*
 * Supplies reference values of pi(x), taking the built-in table first and primesieve second when
 * it is compiled in. The macro PARPRIMES_HAVE_PRIMESIEVE decides the second source, and without it
 * a bound outside the table yields an empty optional. The reference-count mode parses its text,
 * asks the same lookup and reports through its return value. The upper bound is separate: it is
 * computed by formula and consults neither source.
 */
#include "check/oracle.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <parprimes/numbers.h>
#include <parprimes/text.h>

#if PARPRIMES_HAVE_PRIMESIEVE
#include <primesieve.h>
#endif

namespace parprimes::report {

using text::escape_controls;

namespace {

#if PARPRIMES_HAVE_PRIMESIEVE
constexpr bool kWithPrimesieve = true;
#else
constexpr bool kWithPrimesieve = false;
#endif

// Pairs of x and pi(x). The lookup is a linear search for an exact match, so order does not matter
// and 30, for example, finds nothing.
constexpr std::pair<uint64_t, uint64_t> kKnown[] = {
    {10, 4},
    {20, 8},
    {50, 15},
    {100, 25},
    {200, 46},
    {500, 95},
    {1'000, 168},
    {2'000, 303},
    {5'000, 669},
    {10'000, 1'229},
    {20'000, 2'262},
    {50'000, 5'133},
    {100'000, 9'592},
    {200'000, 17'984},
    {500'000, 41'538},
    {1'000'000, 78'498},
    {2'000'000, 148'933},
    {5'000'000, 348'513},
    {10'000'000, 664'579},
    {20'000'000, 1'270'607},
    {50'000'000, 3'001'134},
    {100'000'000, 5'761'455},
    {200'000'000, 11'078'937},
    {500'000'000, 26'355'867},
    {1'000'000'000, 50'847'534},
    {2'000'000'000, 98'222'287},
    {5'000'000'000, 234'954'223},
    {10'000'000'000, 455'052'511},
};

}  // namespace

std::optional<uint64_t> known_prime_count(uint64_t x) {
  for (const auto& [bound, count] : kKnown)
    if (bound == x) return count;
  return std::nullopt;
}

std::optional<OracleCount> oracle_prime_count(uint64_t x) {
  // A table hit returns before primesieve is called, so an entry here takes precedence over a
  // computed count.
  if (const auto known = known_prime_count(x)) return OracleCount{*known, "known value"};
#if PARPRIMES_HAVE_PRIMESIEVE
  return OracleCount{primesieve_count_primes(0, x), "primesieve"};
#else
  return std::nullopt;
#endif
}

bool primesieve_built_in() {
  return kWithPrimesieve;
}

int print_reference_count(const char* text) {
  const auto x = parse_count(text);
  if (!x) {
    std::fprintf(stderr, "speedup_report: %s expects a bound, not '%s'\n", kReferenceCountMode,
                 escape_controls(text).c_str());
    return 2;
  }
  const auto count = oracle_prime_count(*x);
  if (!count) {
    std::fprintf(stderr, "speedup_report: no pi(%s) without primesieve\n", text);
    return 3;
  }
  // Cleared so that a nonzero errno after the flush comes from the output calls. The flush forces
  // buffered text out before success is returned; otherwise a full disk could go unnoticed until
  // exit.
  errno = 0;
  std::printf("%llu\n", static_cast<unsigned long long>(count->count));
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "speedup_report: cannot write standard output: %s\n",
               errno != 0 ? std::strerror(errno) : "the write failed");
  return 3;
}

std::string oracle_description() {
#if PARPRIMES_HAVE_PRIMESIEVE
  return std::string("known values of pi(x) and primesieve ") + primesieve_version();
#else
  return "known values of pi(x) only (built without primesieve: other bounds are not checked "
         "against pi(x))";
#endif
}

uint64_t prime_count_upper_bound(uint64_t x) {
  // Small x is answered apart because ln 0 and ln 1 would make the quotient meaningless. For x =
  // 100 the formula gives 27 after truncation, plus 16 is 43, above pi(100) = 25.
  if (x < 17) return 7;  // pi(16) = 6
  const double xd = static_cast<double>(x);
  return static_cast<uint64_t>(1.25506 * xd / std::log(xd)) + 16;
}

}  // namespace parprimes::report
