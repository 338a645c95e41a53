// The segmented finders with the known-bounds table and guard slots the other finders use,
// against the reference sieve and primesieve, and inside a team of one.
#include <gtest/gtest.h>
#include <omp.h>

#include "finder_run.h"
#include "oracle.h"
#include <parprimes/segmented_finders.h>

using parprimes::testing::BoundCase;
using parprimes::testing::Finder;
using parprimes::testing::run_finder;

namespace {

const std::vector<Finder>& segmented_finders() {
  static const std::vector<Finder> finders = {
      {"find_primes_single_segmented", find_primes_single_segmented},
      {"find_primes_open_mp_segmented", find_primes_open_mp_segmented},
  };
  return finders;
}

// Runs check() with the OpenMP default team set to 1, 2 and 3 threads in turn (the OpenMP
// form fills result from every thread of its team; each team size cuts the chunks apart
// differently).
template <class Check>
void at_teams(Check&& check) {
  const int saved = omp_get_max_threads();
  for (const int team : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "default team " << team);
    omp_set_num_threads(team);
    check();
  }
  omp_set_num_threads(saved);
}

}  // namespace

TEST(SegmentedFinders, GiveTheKnownPrimesAndWriteNothingPastThem) {
  const std::vector<BoundCase> cases = {
      {0, 0, 0},
      {1, 0, 0},
      {2, 1, 2},
      {3, 2, 3},
      {30, 10, 29},
      {89, 24, 89},
      {90, 24, 89},
      {100, 25, 97},
      {7919, 1000, 7919},
      {100000, 9592, 99991},
      {1000000, 78498, 999983},
      {7864321, 531252, 7864301},
      {31457281, 1942384, 31457269}};  // two segments and more: chunks
  at_teams([&] { parprimes::testing::expect_known_bounds(segmented_finders(), cases); });
}

TEST(SegmentedFinders, AgreeWithPrimesieveAcrossChunks) {
  SKIP_WITHOUT_ORACLE();
  for (const uint64_t bound : {31457281ull, 100000000ull}) {
    const std::vector<uint64_t> expected = parprimes::testing::oracle_primes(0, bound);
    at_teams([&] {
      for (const Finder& f : segmented_finders()) {
        const auto run = run_finder(f.fn, bound, expected.size());
        EXPECT_FALSE(run.wrote_past_last) << f.name;
        EXPECT_TRUE(run.primes == expected) << f.name << " bound " << bound;
      }
    });
  }
}

TEST(SegmentedFinders, OpenMpFormStillFindsEveryPrimeInATeamOfOne) {
  parprimes::testing::expect_every_prime_in_a_team_of_one(find_primes_open_mp_segmented, 3000000);
}
