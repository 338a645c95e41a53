// The pi(x) oracle (oracle.h): its known values, checked against primesieve where it is
// built in, and the array size that must hold every prime up to a bound.
#include <gtest/gtest.h>

#include <vector>

#include "check/oracle.h"
#include "reference_primes.h"

#if PARPRIMES_HAVE_PRIMESIEVE
#include <primesieve.h>
#endif

namespace {

using namespace parprimes::report;
using parprimes::testing::reference_primes;

TEST(SpeedupReportChecks, KnownCountsAndArraySizesHoldUp) {
  EXPECT_EQ(known_prime_count(10), 4u);
  EXPECT_EQ(known_prime_count(1'000'000), 78'498u);
  EXPECT_EQ(known_prime_count(123), std::nullopt);
  // The sizing bound holds over every small bound and the known counts.
  const std::vector<uint64_t> primes = reference_primes(100'000);
  for (uint64_t x = 0, k = 0; x <= 100'000; ++x) {
    while (k < primes.size() && primes[k] <= x) ++k;
    ASSERT_GE(prime_count_upper_bound(x), k) << x;
  }
  for (const uint64_t x :
       {uint64_t{10}, uint64_t{1'000'000}, uint64_t{2'000'000'000}, uint64_t{10'000'000'000}})
    EXPECT_GE(prime_count_upper_bound(x), *known_prime_count(x)) << x;
}

#if PARPRIMES_HAVE_PRIMESIEVE
TEST(SpeedupReportChecks, KnownCountsAgreeWithPrimesieve) {
  for (uint64_t power = 10; power <= 1'000'000'000; power *= 10) {
    for (const uint64_t m : {uint64_t{1}, uint64_t{2}, uint64_t{5}}) {
      const uint64_t x = m * power;
      ASSERT_TRUE(known_prime_count(x)) << x;
      EXPECT_EQ(*known_prime_count(x), primesieve_count_primes(0, x)) << x;
    }
  }
}
#endif

}  // namespace
