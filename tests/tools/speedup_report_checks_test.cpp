// speedup_report's checks: where a deliberately different result first differs and how the
// message names it, the readers of the spawned programs' output, the pi(x) oracle, and the
// timing summary that decides the warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare.h"
#include "oracle.h"
#include "programs.h"
#include "reference_primes.h"
#include "stats.h"

#if PARPRIMES_HAVE_PRIMESIEVE
#include <primesieve.h>
#endif

namespace {

using namespace parprimes::report;
using parprimes::testing::reference_primes;

// Checks the report's helpers on small inputs altered by hand, and compares whole messages, so a
// change of wording fails here too. The lists come from reference_primes, and each test spoils its
// own copy in a known place. An empty optional has two meanings: from the difference functions it
// says that the results agree, from the parsers and the table of known counts that there is no
// answer. The tests share no state and can run in any order.
TEST(SpeedupReportChecks, FirstDifferenceNamesIndexAndBothValues) {
  const std::vector<uint64_t> expected = reference_primes(10000);  // 1229 primes
  ASSERT_EQ(expected.size(), 1229u);
  EXPECT_EQ(first_difference(expected, expected), std::nullopt);

  std::vector<uint64_t> changed = expected;
  changed[100] += 1;  // 547 -> 548
  changed[500] += 2;  // a later difference is not the first
  EXPECT_EQ(first_difference(expected, changed),
            "first difference at index 100: expected 547, got 548");

  // Drops the last prime, 9973, so index 1228 exists in one list only. The lists agree up to
  // there, and the message adds both lengths.
  const std::vector<uint64_t> shorter(expected.begin(), expected.end() - 1);
  EXPECT_EQ(first_difference(expected, shorter),
            "first difference at index 1228: expected 9973, got nothing (expected 1229 values, "
            "got 1228)");
  // One value too many shows at index 1229, one past the last expected prime.
  std::vector<uint64_t> longer = expected;
  longer.push_back(10001);
  EXPECT_EQ(first_difference(expected, longer),
            "first difference at index 1229: expected nothing, got 10001 (expected 1229 values, "
            "got 1230)");
  EXPECT_EQ(first_difference({}, {}), std::nullopt);
}

TEST(SpeedupReportChecks, DisagreementNamesPairFormBoundAndDifference) {
  const std::vector<uint64_t> expected = reference_primes(10000);
  std::vector<uint64_t> changed = expected;
  changed[1] = 4;
  const auto difference = first_difference(expected, changed);
  // The optional is dereferenced below, so an empty one has to end the test here.
  ASSERT_TRUE(difference);
  EXPECT_EQ(disagreement("trial", "find_primes_multi_naive", 2, "find_primes_single_naive", 10000,
                         *difference),
            "trial: find_primes_multi_naive (2 threads) disagrees with find_primes_single_naive "
            "at bound 10000: first difference at index 1: expected 3, got 4");
  // A single thread is written "1 thread", without the plural s. There are 25 primes up to 100, so
  // 24 stands for a count that missed one.
  EXPECT_EQ(disagreement("counting", "countPrimeParallelOpenMP", 1, "countPrimeSerial", 100,
                         *count_difference(25, 24)),
            "counting: countPrimeParallelOpenMP (1 thread) disagrees with countPrimeSerial at "
            "bound 100: expected the count 25, got 24");
  EXPECT_EQ(count_difference(25, 25), std::nullopt);
}

TEST(SpeedupReportChecks, SetDifferenceIgnoresOrderButNotGapsOrRepeats) {
  const std::vector<uint64_t> serial = reference_primes(100);
  // Descending order: compared by position, the lists would already differ at index 0, 2 against
  // 97.
  std::vector<uint64_t> shuffled(serial.rbegin(), serial.rend());
  EXPECT_EQ(first_set_difference(serial, shuffled), std::nullopt);

  // Two values are gone but one is named, the smaller. In this descending list 89 stood before 53,
  // so the choice goes by value, not by position.
  std::vector<uint64_t> missing = shuffled;
  std::erase(missing, 53);
  std::erase(missing, 89);
  EXPECT_EQ(first_set_difference(serial, missing), "53 is missing (expected 25 values, got 23)");

  std::vector<uint64_t> extra = shuffled;
  // 91 is 7 times 13, so it is nowhere in the expected list and counts as extra.
  extra.push_back(91);
  EXPECT_EQ(first_set_difference(serial, extra), "91 is extra (expected 25 values, got 26)");

  std::vector<uint64_t> repeated = shuffled;
  // 7 is an expected value, so its second copy is reported as a repeat, not as extra.
  repeated.push_back(7);
  EXPECT_EQ(first_set_difference(serial, repeated),
            "7 appears more than once (expected 25 values, got 26)");

  std::vector<uint64_t> swapped = shuffled;  // same size: one value replaced by another
  // Both lists hold 25 values, so comparing the sizes alone would miss this.
  std::replace(swapped.begin(), swapped.end(), uint64_t{97}, uint64_t{95});
  EXPECT_EQ(first_set_difference(serial, swapped),
            "97 is missing and 95 is extra (expected 25 values, got 25)");

  std::vector<uint64_t> both = shuffled;  // the first extra comes before the first missing
  std::erase(both, 89);
  // 4 is added twice yet named as extra: not being expected outranks being repeated. 25 values
  // less one plus two give the 26.
  both.push_back(4);
  both.push_back(4);
  EXPECT_EQ(first_set_difference(serial, both),
            "89 is missing and 4 is extra (expected 25 values, got 26)");
  std::vector<uint64_t> doubled = missing;
  // The list had 23 values and now has 24. The missing value is named first although 2 is smaller
  // than 53.
  doubled.push_back(2);
  EXPECT_EQ(first_set_difference(serial, doubled),
            "53 is missing and 2 appears more than once (expected 25 values, got 24)");
}

TEST(SpeedupReportChecks, GeneratorOutputMustBePrimesSeparatedBySingleBlanks) {
  EXPECT_EQ(parse_generator_output("2 3 5 7"), (std::vector<uint64_t>{2, 3, 5, 7}));
  EXPECT_EQ(parse_generator_output("2"), (std::vector<uint64_t>{2}));
  // No output is a valid empty list, unlike the malformed texts below, which give no list at all.
  EXPECT_EQ(parse_generator_output(""), (std::vector<uint64_t>{}));
  // The last text is all digits but exceeds the largest uint64_t, 18446744073709551615, so it must
  // be refused, not wrapped or clamped.
  for (const char* bad : {"2 3 5\n", "2  3", " 2", "2 3 ", "2 x", "2,3", "99999999999999999999"})
    EXPECT_EQ(parse_generator_output(bad), std::nullopt) << "'" << bad << "'";
}

TEST(SpeedupReportChecks, ScanSecondsAreReadBetweenTheFixedBytes) {
  const std::string s_prefix(kStaticScanPrefix);
  const std::string d_prefix(kDynamicScanPrefix);
  const std::string suffix(kScanSuffix);
  EXPECT_EQ(parse_scan_seconds(s_prefix + "1.2345" + suffix, kStaticScanPrefix), 1.2345);
  EXPECT_EQ(parse_scan_seconds(d_prefix + "0.0000" + suffix, kDynamicScanPrefix), 0.0);
  EXPECT_EQ(parse_scan_seconds(d_prefix + "12.5000" + suffix, kDynamicScanPrefix), 12.5);
  // Each text breaks the format in one way, since the whole message must match: prefix, digits, a
  // point, four decimals, suffix, and nothing after it.
  const std::vector<std::string> bad = {
      s_prefix + "1.2345",                  // no suffix
      s_prefix + "1.234" + suffix,          // three decimals
      s_prefix + "1.2345" + suffix + "\n",  // a line end after it
      s_prefix + ".2345" + suffix,
      s_prefix + "-1.2345" + suffix,
      d_prefix + "1.2345" + suffix,  // the other program's message
      "",
  };
  for (const std::string& text : bad)
    EXPECT_EQ(parse_scan_seconds(text, kStaticScanPrefix), std::nullopt) << text;
}

TEST(SpeedupReportChecks, KnownCountsAndArraySizesHoldUp) {
  EXPECT_EQ(known_prime_count(10), 4u);
  EXPECT_EQ(known_prime_count(1'000'000), 78'498u);
  // A bound that is not in the table gives no count, not an estimate.
  EXPECT_EQ(known_prime_count(123), std::nullopt);
  // The sizing bound holds over every small bound and the known counts.
  const std::vector<uint64_t> primes = reference_primes(100'000);
  // k carries over from one x to the next and only grows, so one pass over the primes gives the
  // exact count at every x. At x = 10 it has passed 2, 3, 5 and 7 and is 4.
  for (uint64_t x = 0, k = 0; x <= 100'000; ++x) {
    while (k < primes.size() && primes[k] <= x) ++k;
    // The bound may be too high but never too low. ASSERT stops at the first x that fails instead
    // of printing up to 100,001 failures.
    ASSERT_GE(prime_count_upper_bound(x), k) << x;
  }
  // These bounds, all but the first two beyond the list above, must be in the table, because its
  // answer is dereferenced unchecked.
  for (const uint64_t x :
       {uint64_t{10}, uint64_t{1'000'000}, uint64_t{2'000'000'000}, uint64_t{10'000'000'000}})
    EXPECT_GE(prime_count_upper_bound(x), *known_prime_count(x)) << x;
}

#if PARPRIMES_HAVE_PRIMESIEVE
TEST(SpeedupReportChecks, KnownCountsAgreeWithPrimesieve) {
  for (uint64_t power = 10; power <= 1'000'000'000; power *= 10) {
    // Gives 10, 20, 50, 100 and so on up to 5,000,000,000, which needs more than 32 bits.
    for (const uint64_t m : {uint64_t{1}, uint64_t{2}, uint64_t{5}}) {
      const uint64_t x = m * power;
      ASSERT_TRUE(known_prime_count(x)) << x;
      EXPECT_EQ(*known_prime_count(x), primesieve_count_primes(0, x)) << x;
    }
  }
}
#endif

TEST(SpeedupReportStats, MedianSpreadAndWarnings) {
  const Timing odd = summarize({0.3, 0.1, 0.2});
  EXPECT_EQ(odd.median, 0.2);
  EXPECT_EQ(odd.min, 0.1);
  EXPECT_EQ(odd.max, 0.3);
  EXPECT_EQ(odd.seconds, (std::vector<double>{0.3, 0.1, 0.2}));  // run order kept
  // With an even number of runs the median is the mean of the middle two, here 0.2 and 0.3.
  EXPECT_EQ(summarize({0.4, 0.1, 0.2, 0.3}).median, 0.25);
  // Equal times: their mean is that time, though the rounded quotient is a hair above it.
  const Timing equal = summarize({0.025, 0.025, 0.025});
  EXPECT_LE(equal.mean, equal.max);
  EXPECT_GE(equal.mean, equal.min);

  // The spread is the range over the median: 0.2 / 1.1 is about 18% and raises no warning, while
  // 0.5 / 1.2 below is about 42% and does.
  EXPECT_TRUE(timing_warnings(summarize({1.0, 1.1, 1.2}), 0.05).empty());
  EXPECT_EQ(timing_warnings(summarize({1.0, 1.5, 1.2}), 0.05),
            (std::vector<std::string>{"noisy: spread 42%"}));
  // The second argument is the shortest acceptable time in seconds, so 0.05 appears as 50.0 ms. A
  // single run has no spread to warn about.
  EXPECT_EQ(timing_warnings(summarize({0.010}), 0.05),
            (std::vector<std::string>{"short: under 50.0 ms"}));
}

}  // namespace
