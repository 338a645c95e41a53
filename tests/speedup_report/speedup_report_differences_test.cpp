// speedup_report's comparisons of results (compare.h): where a deliberately different result
// first differs, as a list or a set, and how the message names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/differences.h"
#include "reference_primes.h"

namespace {

using namespace parprimes::report;
using parprimes::testing::reference_primes;

// Compares a reference prime list with copies that are each damaged in one known way and expects
// either std::nullopt or the exact message, so a change of wording fails here too. The reference
// is the first argument; swapping the two would swap "expected" and "got". The list form goes by
// position, the set form only by which values occur and how often. The text from first_difference
// or count_difference is what disagreement appends after the pair, form, thread count and bound.
TEST(SpeedupReportChecks, FirstDifferenceNamesIndexAndBothValues) {
  const std::vector<uint64_t> expected = reference_primes(10000);  // 1229 primes
  ASSERT_EQ(expected.size(), 1229u);
  EXPECT_EQ(first_difference(expected, expected), std::nullopt);

  std::vector<uint64_t> changed = expected;
  changed[100] += 1;  // 547 -> 548
  changed[500] += 2;  // a later difference is not the first
  EXPECT_EQ(first_difference(expected, changed),
            "first difference at index 100: expected 547, got 548");

  // Indices 0 to 1227 still agree, so the difference falls on 1228, where only the reference has a
  // value. The sizes are added because they differ; the equal-sized case above has none.
  const std::vector<uint64_t> shorter(expected.begin(), expected.end() - 1);
  EXPECT_EQ(first_difference(expected, shorter),
            "first difference at index 1228: expected 9973, got nothing (expected 1229 values, "
            "got 1228)");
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
  // The optional is dereferenced below, so an empty one has to stop the test here.
  ASSERT_TRUE(difference);
  EXPECT_EQ(disagreement("trial", "find_primes_multi_naive", 2, "find_primes_single_naive", 10000,
                         *difference),
            "trial: find_primes_multi_naive (2 threads) disagrees with find_primes_single_naive "
            "at bound 10000: first difference at index 1: expected 3, got 4");
  // A count of one reads "1 thread", without the plural s.
  EXPECT_EQ(disagreement("counting", "countPrimeParallelOpenMP", 1, "countPrimeSerial", 100,
                         *count_difference(25, 24)),
            "counting: countPrimeParallelOpenMP (1 thread) disagrees with countPrimeSerial at "
            "bound 100: expected the count 25, got 24");
  EXPECT_EQ(count_difference(25, 25), std::nullopt);
}

TEST(SpeedupReportChecks, SetDifferenceIgnoresOrderButNotGapsOrRepeats) {
  const std::vector<uint64_t> serial = reference_primes(100);
  // In reverse order a list comparison would already fail at index 0, with 97 against 2.
  std::vector<uint64_t> shuffled(serial.rbegin(), serial.rend());
  EXPECT_EQ(first_set_difference(serial, shuffled), std::nullopt);

  std::vector<uint64_t> missing = shuffled;
  // Two values go, but the message names only the smaller; the other shows in the count, 25 - 2 =
  // 23.
  std::erase(missing, 53);
  std::erase(missing, 89);
  EXPECT_EQ(first_set_difference(serial, missing), "53 is missing (expected 25 values, got 23)");

  std::vector<uint64_t> extra = shuffled;
  extra.push_back(91);
  EXPECT_EQ(first_set_difference(serial, extra), "91 is extra (expected 25 values, got 26)");

  std::vector<uint64_t> repeated = shuffled;
  repeated.push_back(7);
  EXPECT_EQ(first_set_difference(serial, repeated),
            "7 appears more than once (expected 25 values, got 26)");

  std::vector<uint64_t> swapped = shuffled;  // same size: one value replaced by another
  // The size stays 25, so comparing counts alone would miss this.
  std::replace(swapped.begin(), swapped.end(), uint64_t{97}, uint64_t{95});
  EXPECT_EQ(first_set_difference(serial, swapped),
            "97 is missing and 95 is extra (expected 25 values, got 25)");

  std::vector<uint64_t> both = shuffled;  // the first extra comes before the first missing
  std::erase(both, 89);
  both.push_back(4);
  // 4 is not in the reference, so even twice it is reported as extra, not as a repeat. The count
  // is 25 - 1 + 2 = 26.
  both.push_back(4);
  EXPECT_EQ(first_set_difference(serial, both),
            "89 is missing and 4 is extra (expected 25 values, got 26)");
  // Starts from the list without 53 and 89, so 23 + 1 = 24 values. 2 belongs to the reference,
  // which makes its second copy a repeat.
  std::vector<uint64_t> doubled = missing;
  doubled.push_back(2);
  EXPECT_EQ(first_set_difference(serial, doubled),
            "53 is missing and 2 appears more than once (expected 25 values, got 24)");
}

}  // namespace
