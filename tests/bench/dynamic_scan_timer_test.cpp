// The primality test of dynamic_scan_timer. The program is one unit with its own main;
// compiled here without its entry point, its functions are called directly.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#define PARPRIMES_OMIT_MAIN
#include "dynamic_scan_timer/main.cpp"

#include "reference_primes.h"

namespace {

struct PrimalityCase {
  int n;
  int answer;
};

// The test tries every divisor up to the truncated root, the root of a perfect square
// included; it answers 1 for every n the scan can pass that has no such divisor.
TEST(DynamicScanTimerIsPrime, AnswersTheTableOfKnownNumbers) {
  const std::vector<PrimalityCase> cases = {
      {3, 1},  {5, 1},  {7, 1},  {11, 1}, {999983, 1}, {INT_MAX, 1},    {4, 0},          {9, 0},
      {12, 0}, {15, 0}, {25, 0}, {49, 0}, {994009, 0}, {2147395600, 0}, {2147483646, 0},
  };
  for (const PrimalityCase& c : cases) EXPECT_EQ(isPrime(c.n), c.answer) << c.n;
}

TEST(DynamicScanTimerIsPrime, AgreesWithASieveFrom3To100000) {
  std::vector<int> expected(100001, 0);
  for (const uint64_t p : parprimes::testing::reference_primes(100000)) expected[p] = 1;
  for (int n = 3; n <= 100000; ++n) ASSERT_EQ(isPrime(n), expected[static_cast<size_t>(n)]) << n;
}

}  // namespace
