/// @file  oracle.h
/// @brief Independent prime counts pi(x) for the checks: a table of known values, and Debian's
///        primesieve library where it was found at build time. Also a safe size for arrays
///        that must hold every prime up to a bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parprimes::report {

/// pi(x) for x = 1, 2 or 5 times a power of ten from 10 to 5e9, and 1e10.
std::optional<uint64_t> known_prime_count(uint64_t x);

struct OracleCount {
  uint64_t count;
  const char* source;  ///< "known value" or "primesieve"
};

/// pi(x) from the table, else from primesieve when built with it, else nothing.
std::optional<OracleCount> oracle_prime_count(uint64_t x);

/// What the checks compare counts with, for the report's header.
std::string oracle_description();

/// An upper bound on pi(x): 1.25506 x / ln x (Rosser and Schoenfeld, for x > 1), with a
/// margin for rounding. Sizes the result arrays of the finders.
uint64_t prime_count_upper_bound(uint64_t x);

}  // namespace parprimes::report
