// The sieve finders, called directly.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "finder_run.h"
#include "reference_primes.h"
#include <parprimes/sieve_finders.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PARPRIMES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PARPRIMES_SANITIZED 1
#endif
#endif

namespace {

using parprimes::testing::BoundCase;
using parprimes::testing::Finder;
using parprimes::testing::reference_primes;
using parprimes::testing::run_finder;
using parprimes::testing::sieve_finders;

// 20000/20001: the first bound where the run of 2 is split. 31104 = 2^7 x 3^5 and 32768 =
// 2^15 lie in the remainder past the full-length blocks of the split runs, so only the last
// block crosses them out. 97 is a prime bound (included), 100 a composite one.
TEST(SieveFinders, KnownBoundsGiveTheirPrimesAndNothingMore) {
  const std::vector<BoundCase> cases = {
      {1, 0, 0},          {2, 1, 2},          {3, 2, 3},           {4, 2, 3},
      {8, 4, 7},          {9, 4, 7},          {10, 4, 7},          {97, 25, 97},
      {100, 25, 97},      {20000, 2262, 19997}, {20001, 2262, 19997}, {31104, 3350, 31091},
      {32768, 3512, 32749}, {1000000, 78498, 999983},
  };
  parprimes::testing::expect_known_bounds(sieve_finders(), cases);
}

TEST(SieveFinders, BoundZeroGivesNoPrimeAndWritesNothing) {
  for (const Finder& finder : sieve_finders()) {
    const auto run = run_finder(finder.fn, 0, 0);
    EXPECT_TRUE(run.primes.empty()) << finder.name;
    EXPECT_FALSE(run.wrote_past_last) << finder.name;
  }
}

// A prime p is split from upper_bound + 1 = 10001 x p on: bounds on both sides of that
// edge for 2, 3, 5 and 7 catch a block boundary that leaves a multiple standing.
TEST(SieveFinders, AllFormsAgreeAroundTheSplitThresholds) {
  std::vector<uint64_t> bounds;
  for (uint64_t b = 1; b <= 40; ++b) bounds.push_back(b);
  for (const uint64_t p : {2u, 3u, 5u, 7u, 11u})
    for (uint64_t b = 10001 * p - 3; b <= 10001 * p + 1; ++b) bounds.push_back(b);
  for (const uint64_t b : {65536u, 99999u, 100000u, 131072u, 196608u, 200003u})
    bounds.push_back(b);
  parprimes::testing::expect_all_forms_agree(sieve_finders(), find_primes_single_filter, bounds);
}

// Called from inside an active parallel region with nesting off, every split gets a team
// of one; the finder must still give every prime. 200003 splits the primes 2 to 19.
TEST(SieveFinders, OpenMpFinderStillCrossesOutEveryBlockInATeamOfOne) {
  parprimes::testing::expect_every_prime_in_a_team_of_one(find_primes_open_mp_filter, 200003);
}

// Bins that cannot be had must not end in a count that looks valid: the process stops
// with a line naming the module and the finder.
TEST(SieveFindersDeathTest, BinsThatCannotBeAllocatedAbortWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  uint64_t size = 0;
  uint64_t result[1] = {0};
  // More bins than an address can count: refused before asking the allocator.
  const uint64_t beyond_size_t = SIZE_MAX / sizeof(int32_t) + 1;
  for (const Finder& finder : sieve_finders()) {
    EXPECT_DEATH(finder.fn(beyond_size_t, &size, result),
                 std::string("sieve_finders: ") + finder.name + ": cannot allocate the bins\n")
        << finder.name;
  }
#ifndef PARPRIMES_SANITIZED
  // 4 PiB of bins: more than the address space, so the allocator returns null. (The
  // sanitizers' allocators report such a request themselves, so this part runs unsanitized.)
  const uint64_t beyond_address_space = uint64_t{1} << 50;
  for (const Finder& finder : sieve_finders()) {
    EXPECT_DEATH(finder.fn(beyond_address_space, &size, result),
                 std::string("sieve_finders: ") + finder.name + ": cannot allocate the bins\n")
        << finder.name;
  }
#endif
}

}  // namespace
