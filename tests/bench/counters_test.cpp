// The counting classes of speedup_counter (OpenMPCounter) and parallel_tally (PrimeCaculate).
// Both are linked into this one program, so the static OpenMPCounter::isPrime and the free
// isPrime of PrimeCaculate must not clash.
#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <string>
#include <vector>

#include "OpenMPCounter.h"
#include "PrimeCaculate.h"
#include "reference_primes.h"

namespace {

using parprimes::testing::reference_primes;

struct PrimalityCase {
  int n;
  bool prime;
};

// Both tests try the square root itself, so squares of primes are where an off-by-one in
// the root shows; 46340 is the largest root of a 32-bit number.
TEST(OpenMPCounterIsPrime, AnswersTheTableOfKnownNumbers) {
  const std::vector<PrimalityCase> cases = {
      {INT_MIN, false},    {-5, false},         {0, false},   {1, false},      {4, false},
      {9, false},          {25, false},         {961, false}, {994009, false}, {1000000, false},
      {2147395600, false}, {2147483646, false}, {2, true},    {3, true},       {5, true},
      {999983, true},      {INT_MAX, true},
  };
  for (const PrimalityCase& c : cases) EXPECT_EQ(OpenMPCounter::isPrime(c.n), c.prime) << c.n;
}

TEST(PrimeCaculateIsPrime, AnswersTheTableOfKnownNumbers) {
  const std::vector<PrimalityCase> cases = {
      {INT_MIN, false}, {-1, false}, {0, false},   {1, false},      {4, false},
      {9, false},       {49, false}, {961, false}, {994009, false}, {2147395600, false},
      {2, true},        {3, true},   {5, true},    {9999991, true}, {INT_MAX, true},
  };
  for (const PrimalityCase& c : cases) EXPECT_EQ(isPrime(c.n), c.prime) << c.n;
}

TEST(CounterPrimalityTests, AgreeWithASieveUpTo100000) {
  std::vector<bool> prime(100001, false);
  for (const uint64_t p : reference_primes(100000)) prime[p] = true;
  for (int n = 0; n <= 100000; ++n) {
    ASSERT_EQ(OpenMPCounter::isPrime(n), prime[static_cast<size_t>(n)]) << n;
    ASSERT_EQ(isPrime(n), prime[static_cast<size_t>(n)]) << n;
  }
}

struct CountCase {
  int bound;
  int primes;
};

const std::vector<CountCase>& countCases() {
  static const std::vector<CountCase> cases = {
      {INT_MIN, 0}, {-5, 0},   {0, 0},      {1, 0},       {2, 1},           {3, 2},
      {10, 4},      {100, 25}, {1000, 168}, {7919, 1000}, {1000000, 78498},
  };
  return cases;
}

// A team of 64 threads is larger than most bounds here, one of 1000 larger than 10: their
// last threads get empty blocks and must add 0.
const std::vector<int> kTeamSizes = {1, 2, 3, 8, 64};

TEST(OpenMPCounter, EveryFormCountsTheKnownPrimesForEveryTeamSize) {
  for (const CountCase& c : countCases()) {
    SCOPED_TRACE("bound " + std::to_string(c.bound));
    EXPECT_EQ(OpenMPCounter::countPrimeSerial(c.bound), c.primes);
    for (const int threads : kTeamSizes)
      EXPECT_EQ(OpenMPCounter::countPrimeParallelOpenMP(c.bound, threads), c.primes)
          << threads << " threads";
  }
  EXPECT_EQ(OpenMPCounter::countPrimeParallelOpenMP(10, 1000), 4);
}

TEST(OpenMPCounter, ParallelCountSetsTheThreadCountOnlyWhenItCounts) {
  omp_set_num_threads(3);
  for (const int bound : {1, 0, -7, INT_MIN}) {
    EXPECT_EQ(OpenMPCounter::countPrimeParallelOpenMP(bound, 4), 0);
    EXPECT_EQ(omp_get_max_threads(), 3) << "bound " << bound;
  }
  EXPECT_EQ(OpenMPCounter::countPrimeParallelOpenMP(2, 4), 1);
  EXPECT_EQ(omp_get_max_threads(), 4);
  EXPECT_EQ(OpenMPCounter::countPrimeParallelOpenMP(100, 5), 25);
  EXPECT_EQ(omp_get_max_threads(), 5);
}

// The team of caculate_prime_parallel is always 8, so every bound below 8 leaves threads with
// empty blocks.
TEST(PrimeCaculate, BothFormsCountTheKnownPrimes) {
  const PrimeCaculate counter;
  for (const CountCase& c : countCases()) {
    SCOPED_TRACE("bound " + std::to_string(c.bound));
    EXPECT_EQ(counter.caculate_prime_serial(c.bound), c.primes);
    EXPECT_EQ(counter.caculate_prime_parallel(c.bound), c.primes);
  }
  for (int bound = 0; bound <= 8; ++bound)
    EXPECT_EQ(counter.caculate_prime_parallel(bound), counter.caculate_prime_serial(bound))
        << "bound " << bound;
}

TEST(PrimeCaculate, ParallelCountAsksForEightThreadsWhateverItsArgument) {
  const PrimeCaculate counter;
  for (const int bound : {0, 1, 3, 100}) {
    omp_set_num_threads(3);
    counter.caculate_prime_parallel(bound);
    EXPECT_EQ(omp_get_max_threads(), 8) << "bound " << bound;
  }
}

TEST(Counters, LargeBoundCountsTheKnownPrimesInEveryForm) {
  const int bound = 10000000;
  const int primes = 664579;
  const PrimeCaculate counter;
  EXPECT_EQ(counter.caculate_prime_serial(bound), primes);
  EXPECT_EQ(counter.caculate_prime_parallel(bound), primes);
  EXPECT_EQ(OpenMPCounter::countPrimeSerial(bound), primes);
  EXPECT_EQ(OpenMPCounter::countPrimeParallelOpenMP(bound, 8), primes);
}

}  // namespace
