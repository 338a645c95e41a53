/// @file  oracle.h
/// @brief Independent prime counts pi(x) for the checks: a table of known values, and Debian's
///        primesieve library where it was found at build time. Also a safe size for arrays
///        that must hold every prime up to a bound. A count that is no known value can take a
///        minute, so the report makes it in a child process of its own (pairs/child_runs.h:
///        reference_prime_count), which runs this program's reference-count mode.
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

/// pi(x) from the table, else from primesieve when built with it (in this process, as long
/// as it takes), else nothing.
std::optional<OracleCount> oracle_prime_count(uint64_t x);

/// Whether this build counts with primesieve beyond the known values.
bool primesieve_built_in();

/// The first argument of `speedup_report --reference-prime-count X`, the child that counts
/// pi(X) for the report. Not an option users give (--help does not show it).
inline constexpr const char* kReferenceCountMode = "--reference-prime-count";

/// That child's work: prints pi(X) and a line end on standard output and returns 0; on a
/// text that is no bound, without primesieve, or when the count cannot be written, prints
/// "speedup_report: why" on standard error and returns 2 or 3.
int print_reference_count(const char* text);

/// What the checks compare counts with, for the report's header.
std::string oracle_description();

/// An upper bound on pi(x): 1.25506 x / ln x (Rosser and Schoenfeld, for x > 1), with a
/// margin for rounding. Sizes the result arrays of the finders.
uint64_t prime_count_upper_bound(uint64_t x);

}  // namespace parprimes::report
