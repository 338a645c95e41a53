/// @file  finder_run.h
/// @brief Runs a finder the way a careful host would, and notices what a careless finder
///        does to the host: the count left as it was, values written past the last prime.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "reference_primes.h"
#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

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

/// One row of a known-bounds table: the count of primes up to bound and the last of them.
struct BoundCase {
  uint64_t bound;
  uint64_t count;
  uint64_t last;  // 0 when there is no prime
};

/// Every finder gives each bound's known count and last prime, exactly the reference primes,
/// and writes nothing past the last one.
inline void expect_known_bounds(const std::vector<Finder>& finders,
                                const std::vector<BoundCase>& cases) {
  for (const Finder& finder : finders) {
    for (const BoundCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << finder.name << " bound " << c.bound);
      const auto run = run_finder(finder.fn, c.bound);
      EXPECT_FALSE(run.wrote_past_last);
      ASSERT_EQ(run.primes.size(), c.count);
      if (c.count > 0) {
        EXPECT_EQ(run.primes.back(), c.last);
      }
      EXPECT_EQ(run.primes, reference_primes(c.bound));
    }
  }
}

/// At every bound the single-threaded finder gives the reference primes and every finder
/// gives the single-threaded result, writing nothing past it.
inline void expect_all_forms_agree(const std::vector<Finder>& finders, FinderFn single,
                                   const std::vector<uint64_t>& bounds) {
  for (const uint64_t bound : bounds) {
    const auto single_run = run_finder(single, bound);
    EXPECT_EQ(single_run.primes, reference_primes(bound)) << "bound " << bound;
    for (const Finder& finder : finders) {
      const auto run = run_finder(finder.fn, bound);
      EXPECT_EQ(run.primes, single_run.primes) << finder.name << " bound " << bound;
      EXPECT_FALSE(run.wrote_past_last) << finder.name << " bound " << bound;
    }
  }
}

/// Calls fn from inside an active parallel region with nesting off, so that the finder's own
/// regions get a team of one. Both outer members call it at once, each with its own result,
/// and each must still get every prime up to bound.
inline void expect_every_prime_in_a_team_of_one(FinderFn fn, uint64_t bound) {
  const std::vector<uint64_t> expected = reference_primes(bound);
  const int saved_levels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  std::vector<FinderRun> runs(2);
  std::vector<int> inner_team(2, 0);
#pragma omp parallel num_threads(2)
  {
    const int me = omp_get_thread_num();
#pragma omp parallel num_threads(2)
    {
#pragma omp master
      inner_team[static_cast<size_t>(me)] = omp_get_num_threads();
    }
    runs[static_cast<size_t>(me)] = run_finder(fn, bound);
  }
  omp_set_max_active_levels(saved_levels);
  for (size_t me = 0; me < runs.size(); ++me) {
    SCOPED_TRACE(::testing::Message() << "outer member " << me);
    if (inner_team[me] == 0) continue;  // the outer team had fewer members
    EXPECT_EQ(inner_team[me], 1) << "the premise: a nested region gets one thread";
    EXPECT_EQ(runs[me].primes, expected);
    EXPECT_FALSE(runs[me].wrote_past_last);
  }
}

}  // namespace parprimes::testing
