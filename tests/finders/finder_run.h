/// @file  finder_run.h
/// @brief Runs a finder the way a careful host would, and notices what a careless finder
///        does to the host: the count left as it was, values written past the last prime.
#pragma once

#include <cstdint>
#include <vector>

#include "reference_primes.h"
#include "sieve_finders.h"
#include "trial_finders.h"

namespace parprimes::testing {

using FinderFn = void (*)(uint64_t, uint64_t*, uint64_t*);

struct Finder {
  const char* name;
  FinderFn fn;
};

inline const std::vector<Finder>& trial_finders() {
  static const std::vector<Finder> finders = {
      {"find_primes_single_naive", find_primes_single_naive},
      {"find_primes_multi_naive", find_primes_multi_naive},
      {"find_primes_open_mp_naive", find_primes_open_mp_naive},
  };
  return finders;
}

inline const std::vector<Finder>& sieve_finders() {
  static const std::vector<Finder> finders = {
      {"find_primes_single_filter", find_primes_single_filter},
      {"find_primes_multi_filter", find_primes_multi_filter},
      {"find_primes_open_mp_filter", find_primes_open_mp_filter},
  };
  return finders;
}

struct FinderRun {
  std::vector<uint64_t> primes;  // result[0 .. *size)
  bool wrote_past_last = false;  // some element at or after *size was changed
};

/// Calls fn with room for `room` primes plus a guard zone, all filled with a sentinel, and
/// *size set to garbage first. If *size exceeds the room, primes holds the room's values.
inline FinderRun run_finder(FinderFn fn, uint64_t bound, uint64_t room) {
  constexpr uint64_t kSentinel = 0xDEADBEEFDEADBEEFull;
  constexpr uint64_t kGuard = 16;
  std::vector<uint64_t> result(room + kGuard, kSentinel);
  uint64_t size = 0xBADC0FFEEull;
  fn(bound, &size, result.data());
  FinderRun run;
  const uint64_t kept = size < room ? size : room;
  run.primes.assign(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(kept));
  for (uint64_t i = kept; i < result.size(); ++i)
    if (result[i] != kSentinel) run.wrote_past_last = true;
  if (size > room) run.wrote_past_last = true;
  return run;
}

/// Calls fn with exactly the room that the primes up to bound need.
inline FinderRun run_finder(FinderFn fn, uint64_t bound) {
  return run_finder(fn, bound, reference_primes(bound).size());
}

}  // namespace parprimes::testing
