// The Hodges-Lehmann estimate of a shift and its distribution-free interval, on samples small
// enough to list every difference by hand, and the interval's cut against the published
// critical values of the Mann-Whitney U test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "measure/hodges_lehmann.h"
#include "measure/mann_whitney.h"

namespace {

using namespace parprimes::report;

constexpr double kInf = std::numeric_limits<double>::infinity();

// How many differences the 95% interval leaves out at each end: one more than the largest U
// whose lower tail is at most 2.5%, the two-sided 0.05 critical value in the tables of the
// Mann-Whitney test (none for 3 and 3, or 3 and 4: even U = 0 has a tail above 2.5%).
TEST(SpeedupReportHodgesLehmann, IntervalCutMatchesTheMannWhitneyCriticalValues) {
  struct Case {
    size_t m;
    size_t n;
    size_t cut;
  };
  const std::vector<Case> cases = {
      {3, 3, 0},
      {3, 4, 0},
      {2, 7, 0},  // C(9, 2) = 36 splits: 1/36 is above 2.5%
      {2, 8, 1},
      {3, 5, 1},
      {4, 4, 1},
      {5, 5, 3},
      {6, 6, 6},
      {7, 7, 9},
      {8, 8, 14},
      {10, 10, 24},
      {20, 20, 128},
      {1, 39, 1},  // P(U = 0) = 1/40, exactly the 2.5%
                   // allowed
      {1, 38, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + " and " + std::to_string(c.n));
    EXPECT_EQ(shift_interval_cut(c.m, c.n, 0.95), c.cut);
    EXPECT_EQ(shift_interval_cut(c.n, c.m, 0.95), c.cut);
  }
  // 3 and 3 at 90%: U = 0 has a tail of 1/20, allowed at 5% each side.
  EXPECT_EQ(shift_interval_cut(3, 3, 0.90), 1u);
  // Past the exact limit, the normal approximation: 596 for 40 and 40 (the exact count is 597,
  // so the interval is a difference wider at each end).
  ASSERT_GT(40u + 40u, kMannWhitneyExactLimit);
  EXPECT_EQ(shift_interval_cut(40, 40, 0.95), 596u);
  EXPECT_EQ(shift_interval_cut(0, 5, 0.95), 0u);
}

// Each case's differences after - before listed and ordered by hand; the estimate is their
// median, the interval their cut-th smallest and cut-th largest.
TEST(SpeedupReportHodgesLehmann, EstimateAndIntervalOfHandCountedSamples) {
  struct Case {
    const char* what;
    std::vector<double> before;
    std::vector<double> after;
    double confidence;
    double estimate;
    double low;
    double high;
  };
  const std::vector<Case> cases = {
      // Differences j - i for i, j in 1..4: -3 once ... 0 four times ... 3 once; cut 1.
      {"equal samples", {1, 2, 3, 4}, {1, 2, 3, 4}, 0.95, 0, -3, 3},
      {"every value the same", {2, 2, 2, 2}, {2, 2, 2, 2}, 0.95, 0, 0, 0},
      // 10 + (j - i): 7 to 13, median 10.
      {"disjoint", {1, 2, 3, 4}, {11, 12, 13, 14}, 0.95, 10, 7, 13},
      {"disjoint, reversed", {11, 12, 13, 14}, {1, 2, 3, 4}, 0.95, -10, -13, -7},
      // -1 once, 0 four times, 1 six times, 2 four times, 3 once: the 8th and 9th are 1.
      {"ties within and across", {1, 2, 2, 3}, {2, 3, 3, 4}, 0.95, 1, -1, 3},
      // 10 + (j - i), j, i in 1..5: 6 once, 7 twice, ...; cut 3: the 3rd is 7, the 23rd 13.
      {"five and five", {1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, 0.95, 10, 7, 13},
      // y - x: 1 2 2 3 3 3 4 4 4 5 5 5 6 6 7; cut 1 (C(8, 3) = 56 splits).
      {"three and five", {1, 2, 3}, {4, 5, 6, 7, 8}, 0.95, 4, 1, 7},
      // 3 and 3 runs: no finite 95% interval, however far apart they are; the widest one,
      // smallest to largest difference, is the 90% interval.
      {"three and three", {1, 2, 3}, {11, 12, 13}, 0.95, 10, -kInf, kInf},
      {"three and three at 90%", {1, 2, 3}, {11, 12, 13}, 0.90, 10, 8, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShiftEstimate s = hodges_lehmann(c.before, c.after, c.confidence);
    EXPECT_DOUBLE_EQ(s.estimate, c.estimate);
    EXPECT_EQ(s.low, c.low);
    EXPECT_EQ(s.high, c.high);
  }
  const ShiftEstimate none = hodges_lehmann({}, std::vector<double>{1, 2});
  EXPECT_TRUE(std::isnan(none.estimate) && std::isnan(none.low) && std::isnan(none.high));
}

}  // namespace
