// The trial-division finders and their range worker, called directly.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "finder_run.h"
#include "reference_primes.h"
#include <parprimes/trial_finders.h>

namespace {

using parprimes::testing::BoundCase;
using parprimes::testing::reference_primes;
using parprimes::testing::trial_finders;

TEST(TrialFinders, KnownBoundsGiveTheirPrimesAndNothingMore) {
  const std::vector<BoundCase> cases = {
      {0, 0, 0},        {1, 0, 0},        {2, 1, 2},        {3, 2, 3},
      {4, 2, 3},        {25, 9, 23},      {100, 25, 97},    {5000, 669, 4999},
      {5003, 670, 5003}, {10000, 1229, 9973}, {10001, 1229, 9973}, {10007, 1230, 10007},
      {25000, 2762, 24989},
  };
  parprimes::testing::expect_known_bounds(trial_finders(), cases);
}

// The parallel finders cut the candidates into batches of 10000 and ranges of 5000; bounds
// on and around those edges catch a range that is skipped, repeated or cut off wrongly.
TEST(TrialFinders, AllFormsAgreeAcrossRangeAndBatchEdges) {
  std::vector<uint64_t> bounds;
  for (uint64_t b = 0; b <= 40; ++b) bounds.push_back(b);
  for (const uint64_t edge : {4999u, 5000u, 10000u, 15000u, 20000u, 30000u, 35000u})
    for (uint64_t b = edge - 2; b <= edge + 2; ++b) bounds.push_back(b);
  parprimes::testing::expect_all_forms_agree(trial_finders(), find_primes_single_naive, bounds);
}

TEST(TrialFinders, ConstantsAreTwoRangesOfFiveThousand) {
  EXPECT_EQ(NUM_THREADS, 2u);
  EXPECT_EQ(BATCH_SIZE, 10000u);
}

struct RangeCase {
  uint64_t begin, end;
  std::vector<uint64_t> expected;  // empty: worked out from the reference
};

// Each case runs on a record whose count and values hold garbage beforehand: the worker
// must set the count, write only the range's primes from index 0, and return rst_ptr.
TEST(TrialFinders, CalculatePartRecordsExactlyThePrimesOfItsRange) {
  const auto primes_in = [](uint64_t begin, uint64_t end) {
    std::vector<uint64_t> in;
    for (const uint64_t p : reference_primes(end))
      if (p >= begin && p < end) in.push_back(p);
    return in;
  };
  const std::vector<RangeCase> cases = {
      {2, 5001, primes_in(2, 5001)},
      {5001, 10001, primes_in(5001, 10001)},
      {0, 12, {2, 3, 5, 7, 11}},  // 0 and 1 are never recorded
      {1, 2, {}},
      {4, 5, {}},
      {7, 7, {}},
      {10, 3, {}},
      {24, 30, {29}},
      {25, 26, {}},  // a prime's square
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.begin << ", " << c.end << ")");
    constexpr uint64_t kSentinel = 0xDEADBEEFull;
    std::vector<uint64_t> values(700, kSentinel);
    PRIME_RST rst{12345, values.data()};
    THREAD_PARAM param{c.begin, c.end, &rst};
    EXPECT_EQ(calculate_part(&param), &rst);
    ASSERT_EQ(rst.count, c.expected.size());
    EXPECT_EQ(std::vector<uint64_t>(values.begin(), values.begin() + static_cast<long>(rst.count)),
              c.expected);
    for (uint64_t i = rst.count; i < values.size(); ++i) ASSERT_EQ(values[i], kSentinel) << i;
  }
  // The two ranges of the first batch, as known values.
  std::vector<uint64_t> values(700);
  PRIME_RST rst{0, values.data()};
  THREAD_PARAM first{2, 5001, &rst};
  calculate_part(&first);
  EXPECT_EQ(rst.count, 669u);
  EXPECT_EQ(values[668], 4999u);
  THREAD_PARAM second{5001, 10001, &rst};
  calculate_part(&second);
  EXPECT_EQ(rst.count, 560u);
  EXPECT_EQ(values[0], 5003u);
  EXPECT_EQ(values[559], 9973u);
}

// Called from inside an active parallel region with nesting off, the finder's own region
// gets a team of one; the finder must still give every prime.
TEST(TrialFinders, OpenMpFinderStillCoversEveryRangeInATeamOfOne) {
  parprimes::testing::expect_every_prime_in_a_team_of_one(find_primes_open_mp_naive, 25003);
}

}  // namespace
