// All six finders against an independent oracle, Debian's primesieve library, at bounds
// too large for the tests' own reference sieve to be worth trusting alone. Without the
// library every test here reports itself skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "finder_run.h"

#ifdef PARPRIMES_HAVE_PRIMESIEVE
#include <primesieve.hpp>
#endif

namespace {

using parprimes::testing::Finder;
using parprimes::testing::run_finder;

void expect_finders_match_oracle(const std::vector<Finder>& finders, uint64_t bound) {
#ifdef PARPRIMES_HAVE_PRIMESIEVE
  std::vector<uint64_t> oracle;
  primesieve::generate_primes(bound, &oracle);
  for (const Finder& finder : finders) {
    SCOPED_TRACE(testing::Message() << finder.name << " bound " << bound);
    const auto run = run_finder(finder.fn, bound, oracle.size());
    EXPECT_FALSE(run.wrote_past_last);
    EXPECT_EQ(run.primes.size(), oracle.size());
    EXPECT_TRUE(run.primes == oracle) << "the primes differ from primesieve's";
  }
#else
  (void)finders;
  (void)bound;
  GTEST_SKIP() << "primesieve not found (install libprimesieve-dev): no oracle to compare with";
#endif
}

TEST(FindersOracle, TrialFindersMatchPrimesieveAtOneMillion) {
  expect_finders_match_oracle(parprimes::testing::trial_finders(), 1000000);
}

TEST(FindersOracle, SieveFindersMatchPrimesieveAtOneMillion) {
  expect_finders_match_oracle(parprimes::testing::sieve_finders(), 1000000);
}

TEST(FindersOracle, TrialFindersMatchPrimesieveAtTenMillionLarge) {
  expect_finders_match_oracle(parprimes::testing::trial_finders(), 10000000);
}

TEST(FindersOracle, SieveFindersMatchPrimesieveAtOneHundredMillionLarge) {
  expect_finders_match_oracle(parprimes::testing::sieve_finders(), 100000000);
}

}  // namespace
