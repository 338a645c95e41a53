// The readers of the spawned programs' output (programs.h): the generator's printed primes
// and the scan timers' time message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pairs/programs.h"

namespace {

using namespace parprimes::report;

TEST(SpeedupReportChecks, GeneratorOutputMustBePrimesSeparatedBySingleBlanks) {
  EXPECT_EQ(parse_generator_output("2 3 5 7"), (std::vector<uint64_t>{2, 3, 5, 7}));
  EXPECT_EQ(parse_generator_output("2"), (std::vector<uint64_t>{2}));
  EXPECT_EQ(parse_generator_output(""), (std::vector<uint64_t>{}));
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

}  // namespace
