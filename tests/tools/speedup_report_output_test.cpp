// speedup_report's output formats on a small hand-made report: strings escaped for JSON and
// CSV, the file names a user gives quoted for gnuplot, the table's verdict line.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "output.h"
#include "plot.h"

namespace {

using namespace parprimes::report;

// Builds one small report by hand and runs each output format over it, so the expected text can be
// worked out on paper. The serial row takes 0.2 s and the parallel one 0.1 s on 2 threads, which
// gives a speed-up of 2 and an efficiency of 1. The flag decides whether the parallel row passes
// its check, and so which verdict the writers must show. No program is started and no file is
// written; the writers fill string streams.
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
  // The series name ties rows together. The parallel row is copied from this one and keeps it,
  // which is how it finds its baseline.
  serial.series = serial.form = "find_primes_single_naive";
  serial.baseline = true;
  serial.verified = true;
  serial.timing = summarize({0.2, 0.2});
  Row parallel = serial;
  parallel.form = "find_primes_multi_naive";
  parallel.baseline = false;
  parallel.threads = 2;
  parallel.threads_granted = 2;
  parallel.timing = summarize({0.1, 0.1});
  parallel.warnings = {"noisy: spread 30%"};
  parallel.verified = verified;
  pair.rows = {serial, parallel};
  if (!verified) pair.failures = {"trial: find_primes_multi_naive (2 threads) disagrees"};
  // Needs the finished rows, and has to come before the pair is copied into the report, or the
  // copy would lack the speed-ups.
  compute_speedups(pair);
  report.pairs = {pair};
  return report;
}

TEST(SpeedupReportOutput, JsonStringsAreEscaped) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  // The byte 0x01 has no short escape in JSON, so it takes the four-digit form; the line break and
  // the tab have one.
  EXPECT_EQ(json_string("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
  EXPECT_EQ(json_string("\xE7\xA7\x92"), "\"\xE7\xA7\x92\"");  // UTF-8 passes through
}

TEST(SpeedupReportOutput, SpeedupsComeFromTheSeriesBaseline) {
  const Report report = sample_report(true);
  const Row& parallel = report.pairs[0].rows[1];
  // Both are optional, so they are checked before being dereferenced.
  ASSERT_TRUE(parallel.speedup && parallel.efficiency);
  EXPECT_DOUBLE_EQ(*parallel.speedup, 2.0);
  EXPECT_DOUBLE_EQ(*parallel.efficiency, 1.0);
}

// Karp-Flatt: e = (1/S - 1/p) / (1 - 1/p).
TEST(SpeedupReportOutput, SerialFractionFollowsKarpFlatt) {
  struct Case {
    double speedup;
    int threads;
    std::optional<double> e;
  };
  const std::vector<Case> cases = {
      {2.0, 2, 0.0},           // ideal: no serial part
      {4.0, 4, 0.0},           //
      {1.0, 2, 1.0},           // no gain: all serial
      {1.0, 8, 1.0},           //
      {1.5, 2, 1.0 / 3},       // (2/3 - 1/2) / (1/2)
      {3.0, 4, 1.0 / 9},       // (1/3 - 1/4) / (3/4)
      {2.5, 2, -0.2},          // superlinear (caches): negative
      {0.5, 2, 3.0},           // slower than serial: above 1
      {1.7, 1, std::nullopt},  // one thread: does not apply
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speedup) + " on " + std::to_string(c.threads));
    const auto e = karp_flatt(c.speedup, c.threads);
    // Once both sides agree on having a value, checking e alone is enough to dereference both.
    ASSERT_EQ(e.has_value(), c.e.has_value());
    if (e) {
      // Quotients such as 1/3 are rounded, so an exact comparison could fail in the last digits.
      EXPECT_NEAR(*e, *c.e, 1e-12);
    }
  }
  // A row that ran fewer threads than asked for is judged on the threads it got.
  Report report = sample_report(true);
  PairResult& pair = report.pairs[0];
  // The row still asks for 2 threads but got 1: the efficiency becomes 2.0 / 1, and with one
  // thread there is no serial fraction. sample_report had already computed one for 2 threads, so
  // the second call must clear it.
  pair.rows[1].threads_granted = 1;
  compute_speedups(pair);
  EXPECT_DOUBLE_EQ(*pair.rows[1].efficiency, 2.0);
  EXPECT_FALSE(pair.rows[1].serial_fraction);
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
    // The header is compared as a whole, so renaming, moving or adding a column fails here.
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "pair,series,form,baseline,threads,bound,runs,median_seconds,min_seconds,"
              "max_seconds,speedup,efficiency,verified,warnings,threads_granted,serial_fraction,"
              "contended,others_cpu_seconds");
    // After the bound come 2 runs, the median, least and greatest time, speed-up 2 and efficiency
    // 1. After the warning come the 2 threads granted and the serial fraction, (1/2 - 1/2) / (1/2)
    // = 0.
    EXPECT_NE(csv.str().find("trial,find_primes_single_naive,find_primes_multi_naive,false,2,1000,"
                             "2,0.1,0.1,0.1,2,1," +
                             std::string(verified ? "true" : "false") +
                             ",noisy: spread 30%,2,0,false,0\n"),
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
  // Inside single quotes gnuplot reads two single quotes as one, so only the apostrophe is doubled
  // and the double quotes stay as they are.
  EXPECT_NE(script.find("set output 'it''s \"here\".svg'\n"), std::string::npos) << script;
  EXPECT_NE(script.find("title 'trial: find_primes_multi_naive'"), std::string::npos);
  // A data line holds the thread count and the speed-up with four decimals.
  EXPECT_NE(script.find("2 2.0000\n"), std::string::npos);  // 2 threads, speed-up 2
}

}  // namespace
