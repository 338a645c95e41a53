/// @file  reference_primes.h
/// @brief A plain sieve of Eratosthenes, independent of every finder under test, for the
///        expected primes of small and medium bounds in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace parprimes::testing {

/// Every prime from 2 to `bound` inclusive, ascending.
inline std::vector<uint64_t> reference_primes(uint64_t bound) {
  std::vector<uint64_t> primes;
  if (bound < 2) return primes;
  std::vector<bool> composite(bound + 1, false);
  for (uint64_t n = 2; n <= bound; ++n) {
    if (composite[n]) continue;
    primes.push_back(n);
    for (uint64_t m = n * n; m <= bound; m += n) composite[m] = true;
  }
  return primes;
}

/// The primes joined by single blanks, the way the generator prints them.
inline std::string blank_separated(const std::vector<uint64_t>& values) {
  std::string text;
  for (const uint64_t v : values) {
    if (!text.empty()) text += ' ';
    text += std::to_string(v);
  }
  return text;
}

}  // namespace parprimes::testing
