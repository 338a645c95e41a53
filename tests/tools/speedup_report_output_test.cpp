// speedup_report's output formats on a small hand-made report: strings escaped for JSON and
// CSV, the file names a user gives quoted for gnuplot, the table's verdict line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "output.h"
#include "plot.h"

namespace {

using namespace parprimes::report;

Report sample_report(bool verified) {
  Report report;
  report.machine.cpu = "CPU \"X\", rev 2";
  report.machine.logical_cores = 2;
  report.threads = {1, 2};
  report.repeat = 2;
  PairResult pair;
  pair.name = "trial";
  pair.bound = 1000;
  pair.check = "checked";
  Row serial;
  serial.series = serial.form = "find_primes_single_naive";
  serial.baseline = true;
  serial.verified = true;
  serial.timing = summarize({0.2, 0.2});
  Row parallel = serial;
  parallel.form = "find_primes_multi_naive";
  parallel.baseline = false;
  parallel.threads = 2;
  parallel.timing = summarize({0.1, 0.1});
  parallel.warnings = {"noisy: spread 30%"};
  parallel.verified = verified;
  pair.rows = {serial, parallel};
  if (!verified) pair.failures = {"trial: find_primes_multi_naive (2 threads) disagrees"};
  compute_speedups(pair);
  report.pairs = {pair};
  return report;
}

TEST(SpeedupReportOutput, JsonStringsAreEscaped) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  EXPECT_EQ(json_string("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
  EXPECT_EQ(json_string("\xE7\xA7\x92"), "\"\xE7\xA7\x92\"");  // UTF-8 passes through
}

TEST(SpeedupReportOutput, SpeedupsComeFromTheSeriesBaseline) {
  const Report report = sample_report(true);
  const Row& parallel = report.pairs[0].rows[1];
  ASSERT_TRUE(parallel.speedup && parallel.efficiency);
  EXPECT_DOUBLE_EQ(*parallel.speedup, 2.0);
  EXPECT_DOUBLE_EQ(*parallel.efficiency, 1.0);
}

TEST(SpeedupReportOutput, JsonAndCsvCarryTheRowsAndTheVerdict) {
  for (const bool verified : {true, false}) {
    const Report report = sample_report(verified);
    std::ostringstream json;
    write_json(json, report);
    EXPECT_NE(json.str().find("\"schema_version\": 1"), std::string::npos);
    EXPECT_NE(json.str().find("\"cpu\": \"CPU \\\"X\\\", rev 2\""), std::string::npos);
    EXPECT_NE(json.str().find(std::string("\"verified\": ") + (verified ? "true" : "false")),
              std::string::npos);
    EXPECT_NE(json.str().find("\"speedup\": 2, \"efficiency\": 1"), std::string::npos);

    std::ostringstream csv;
    write_csv(csv, report);
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "pair,series,form,baseline,threads,bound,runs,median_seconds,min_seconds,"
              "max_seconds,speedup,efficiency,verified,warnings");
    EXPECT_NE(csv.str().find("trial,find_primes_single_naive,find_primes_multi_naive,false,2,1000,"
                             "2,0.1,0.1,0.1,2,1," +
                             std::string(verified ? "true" : "false") + ",noisy: spread 30%\n"),
              std::string::npos)
        << csv.str();

    std::ostringstream table;
    write_table(table, report);
    EXPECT_NE(table.str().find(verified ? "All results verified." : "VERIFICATION FAILED"),
              std::string::npos);
  }
}

TEST(SpeedupReportOutput, GnuplotScriptQuotesTheFileNames) {
  const std::string script = gnuplot_script(sample_report(true), "it's \"here\".svg");
  EXPECT_NE(script.find("set output 'it''s \"here\".svg'\n"), std::string::npos) << script;
  EXPECT_NE(script.find("title 'trial: find_primes_multi_naive'"), std::string::npos);
  EXPECT_NE(script.find("2 2.0000\n"), std::string::npos);  // 2 threads, speed-up 2
}

}  // namespace
