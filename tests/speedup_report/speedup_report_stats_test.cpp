// The timing summary (stats.h) and the warnings it decides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/stats.h"

namespace {

using namespace parprimes::report;

TEST(SpeedupReportStats, MedianSpreadAndWarnings) {
  const Timing odd = summarize({0.3, 0.1, 0.2});
  EXPECT_EQ(odd.median, 0.2);
  EXPECT_EQ(odd.min, 0.1);
  EXPECT_EQ(odd.max, 0.3);
  EXPECT_EQ(odd.seconds, (std::vector<double>{0.3, 0.1, 0.2}));  // run order kept
  EXPECT_EQ(summarize({0.4, 0.1, 0.2, 0.3}).median, 0.25);
  // Equal times: their mean is that time, though the rounded quotient is a hair above it.
  const Timing equal = summarize({0.025, 0.025, 0.025});
  EXPECT_LE(equal.mean, equal.max);
  EXPECT_GE(equal.mean, equal.min);

  EXPECT_TRUE(timing_warnings(summarize({1.0, 1.1, 1.2}), 0.05).empty());
  EXPECT_EQ(timing_warnings(summarize({1.0, 1.5, 1.2}), 0.05),
            (std::vector<std::string>{"noisy: spread 42%"}));
  EXPECT_EQ(timing_warnings(summarize({0.010}), 0.05),
            (std::vector<std::string>{"short: under 50.0 ms"}));
}

}  // namespace
