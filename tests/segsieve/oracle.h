/// @file  oracle.h
/// @brief Debian's primesieve library as the oracle for the segsieve tests: the primes of an
///        interval, their count and their sum modulo 2^64, and the counts of its k-tuplets. Tests
///        call SKIP_WITHOUT_ORACLE() first, so that they report SKIPPED where the library is not
///        installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#ifdef PARPRIMES_HAVE_PRIMESIEVE
#include <primesieve.hpp>
#define SKIP_WITHOUT_ORACLE() (void)0
#else
#define SKIP_WITHOUT_ORACLE() \
  GTEST_SKIP() << "primesieve not found (install libprimesieve-dev): no oracle to compare with"
#endif

#include <parprimes/segsieve.h>

namespace parprimes::testing {

inline std::vector<uint64_t> oracle_primes([[maybe_unused]] uint64_t start,
                                           [[maybe_unused]] uint64_t stop) {
  std::vector<uint64_t> primes;
#ifdef PARPRIMES_HAVE_PRIMESIEVE
  if (start <= stop) primesieve::generate_primes(start, stop, &primes);
#endif
  return primes;
}

/// The oracle's count of the primes of [start, stop].
inline uint64_t oracle_count([[maybe_unused]] uint64_t start, [[maybe_unused]] uint64_t stop) {
#ifdef PARPRIMES_HAVE_PRIMESIEVE
  if (start <= stop) return primesieve::count_primes(start, stop);
#endif
  return 0;
}

/// The oracle's counts of the prime k-tuplets of [start, stop], k = 1 to 6 (counts[k - 1]).
inline segsieve::TupletCounts oracle_tuplets([[maybe_unused]] uint64_t start,
                                             [[maybe_unused]] uint64_t stop) {
  segsieve::TupletCounts counts{};
#ifdef PARPRIMES_HAVE_PRIMESIEVE
  if (start <= stop) {
    counts = {
        primesieve::count_primes(start, stop),      primesieve::count_twins(start, stop),
        primesieve::count_triplets(start, stop),    primesieve::count_quadruplets(start, stop),
        primesieve::count_quintuplets(start, stop), primesieve::count_sextuplets(start, stop)};
  }
#endif
  return counts;
}

inline segsieve::CountSum count_sum_of(const std::vector<uint64_t>& primes) {
  segsieve::CountSum cs;
  cs.count = primes.size();
  for (const uint64_t p : primes) cs.sum += p;
  return cs;
}

}  // namespace parprimes::testing
