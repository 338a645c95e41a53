// --compare's parts in-process: the Mann-Whitney p-value on cases small enough to count by
// hand, and two saved reports compared row by row, with the reasons two reports cannot be.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "compare/comparison.h"
#include "measure/mann_whitney.h"
#include "model/report.h"
#include "output/comparison_table.h"
#include "output/formats.h"
#include "saved_report.h"

namespace {

using namespace parprimes::report;
using nlohmann::json;
using parprimes::testing::saved_report;

// What speedup_report does with --compare OLD before it times anything: OLD compared with an
// empty report of this machine (CPU, 2 logical cores) as write_json writes it. The reason OLD
// cannot be compared, or empty.
std::string readable_old(const std::string& old_text, const std::string& old_name) {
  Report empty;
  empty.machine.cpu = "CPU";
  empty.machine.logical_cores = 2;
  std::ostringstream here;
  write_json(here, empty);
  const auto compared = compare_reports(old_text, old_name, here.str(), "this run");
  const auto* error = std::get_if<std::string>(&compared);
  return error != nullptr ? *error : "";
}

TEST(SpeedupReportMannWhitney, ExactTwoSidedPValues) {
  struct Case {
    std::vector<double> a;
    std::vector<double> b;
    double p;
  };
  const std::vector<Case> cases = {
      // Fully apart: 2 of the C(6,3) = 20 splits are as extreme (either end).
      {{1, 2, 3}, {4, 5, 6}, 2.0 / 20},
      {{6, 5, 4}, {3, 2, 1}, 2.0 / 20},
      // 2 of C(10,5) = 252.
      {{1.0, 1.01, 1.02, 0.99, 0.98}, {1.2, 1.21, 1.22, 1.19, 1.18}, 2.0 / 252},
      // Ties take mid-ranks: 1.5, 1.5, 3.5, 3.5; of the 6 splits only {1,1} and {2,2} have
      // rank sums as far from the mean 5 as 3 is.
      {{1, 1}, {2, 2}, 2.0 / 6},
      // Ties across the samples: 14 of the 70 splits (counted by enumeration).
      {{1, 2, 2, 3}, {2, 3, 4, 5}, 14.0 / 70},
      // Interleaved: rank sum 2 + 3 = 5 is the mean; every split is as far.
      {{2, 3}, {1, 4}, 1},
      // Unequal sizes: rank sum 1 (the smallest of 4) is reached by 1 of 4 splits, and the
      // other end (4) by 1.
      {{1}, {2, 3, 4}, 2.0 / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
    EXPECT_NEAR(mann_whitney_p(c.a, c.b), c.p, 1e-12);
    EXPECT_NEAR(mann_whitney_p(c.b, c.a), c.p, 1e-12);  // symmetric
  }
}

TEST(SpeedupReportMannWhitney, IdenticalOrEmptySamplesGiveOne) {
  const std::vector<double> runs = {1.1, 1.3, 1.2, 1.25, 1.15};
  EXPECT_EQ(mann_whitney_p(runs, runs), 1.0);
  EXPECT_EQ(mann_whitney_p(std::vector<double>{2, 2, 2}, std::vector<double>{2, 2}), 1.0);
  EXPECT_EQ(mann_whitney_p({}, runs), 1.0);
}

// Past the exact limit the normal approximation: two samples of 40 fully apart are far
// below 0.001, two interleaved ones far above 0.05, and the value stays within [0, 1].
TEST(SpeedupReportMannWhitney, LargeSamplesUseTheNormalApproximation) {
  std::vector<double> low;
  std::vector<double> high;
  std::vector<double> odd;
  std::vector<double> even;
  for (int i = 0; i < 40; ++i) {
    low.push_back(i);
    high.push_back(100 + i);
    (i % 2 == 0 ? even : odd).push_back(i);
    (i % 2 == 0 ? odd : even).push_back(i + 0.5);
  }
  ASSERT_GT(low.size() + high.size(), kMannWhitneyExactLimit);
  EXPECT_LT(mann_whitney_p(low, high), 1e-3);
  const double p = mann_whitney_p(odd, even);
  EXPECT_GT(p, 0.5);
  EXPECT_LE(p, 1.0);
}

const std::vector<double> kRuns = {1.0, 1.01, 1.02, 0.99, 0.98};
const std::vector<double> kSlower = {1.2, 1.21, 1.22, 1.19, 1.18};

// The peer's rows run code neither report changed: when they moved too, the table says the
// machine's speed did, and only then.
TEST(SpeedupReportComparison, APeerThatMovedTooIsNamedAsTheMachinesChange) {
  json before = saved_report("CPU", 1000, kRuns, kRuns);
  json peer = {{"series", "primesieve"},
               {"form", "primesieve count (peer)"},
               {"threads", 1},
               {"runs_seconds", kRuns}};
  before["pairs"][0]["rows"].push_back(peer);
  json after = saved_report("CPU", 1000, kSlower, kSlower);
  after["pairs"][0]["rows"].push_back(peer);
  for (const bool peer_moved : {false, true}) {
    SCOPED_TRACE(peer_moved);
    after["pairs"][0]["rows"][2]["runs_seconds"] = peer_moved ? kSlower : kRuns;
    const auto compared = compare_reports(before.dump(), "old.json", after.dump(), "new.json");
    ASSERT_TRUE(std::holds_alternative<Comparison>(compared));
    const Comparison& c = std::get<Comparison>(compared);
    EXPECT_EQ(c.slower, peer_moved ? 3 : 2);
    EXPECT_EQ(c.peer_moved, peer_moved ? 1 : 0);
    std::ostringstream table;
    write_comparison(table, c, 80);
    EXPECT_EQ(table.str().find("Note: 1 of the peer's rows (primesieve, the same code in both "
                               "reports) moved\n  too: the machine ran at another speed"),
              peer_moved ? table.str().find("Note: ") : std::string::npos)
        << table.str();
    EXPECT_EQ(table.str().find("Note: ") != std::string::npos, peer_moved) << table.str();
    std::istringstream lines(table.str());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST(SpeedupReportComparison, RowsAreJudgedOnTheIntervalAndTheChange) {
  const json before = saved_report("CPU", 1000, kRuns, kRuns);
  json after = saved_report("CPU", 1000, kRuns, kSlower);
  // A row only in the new report.
  after["pairs"][0]["rows"].push_back(after["pairs"][0]["rows"][1]);
  after["pairs"][0]["rows"][2]["threads"] = 4;
  const auto compared = compare_reports(before.dump(), "old.json", after.dump(), "new.json");
  ASSERT_TRUE(std::holds_alternative<Comparison>(compared)) << std::get<std::string>(compared);
  const Comparison& c = std::get<Comparison>(compared);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0].verdict, Verdict::same);
  EXPECT_EQ(c.rows[0].p, 1.0);
  EXPECT_EQ(c.rows[1].verdict, Verdict::slower);
  EXPECT_EQ(c.rows[1].form, "find_primes_multi_naive");
  EXPECT_DOUBLE_EQ(c.rows[1].old_median, 1.0);
  EXPECT_DOUBLE_EQ(c.rows[1].new_median, 1.2);
  EXPECT_NEAR(c.rows[1].change, 0.2, 1e-12);
  EXPECT_NEAR(c.rows[1].p, 2.0 / 252, 1e-12);
  // Every new - old difference is 0.2 give or take 0.04; cut 3 of 25 at each end.
  EXPECT_NEAR(c.rows[1].estimate, 0.2, 1e-12);
  EXPECT_NEAR(c.rows[1].estimate_low, 0.17, 1e-12);
  EXPECT_NEAR(c.rows[1].estimate_high, 0.23, 1e-12);
  EXPECT_EQ(c.slower, 1);
  EXPECT_EQ(c.same, 1);
  EXPECT_EQ(c.faster, 0);
  EXPECT_EQ(c.only_old, 0);
  EXPECT_EQ(c.only_new, 1);
  // Reversed, the slower row is faster and the extra row is only in the old report.
  const auto reversed = compare_reports(after.dump(), "new.json", before.dump(), "old.json");
  ASSERT_TRUE(std::holds_alternative<Comparison>(reversed));
  EXPECT_EQ(std::get<Comparison>(reversed).rows[1].verdict, Verdict::faster);
  EXPECT_EQ(std::get<Comparison>(reversed).only_old, 1);

  // A change of 3% clear of 0 is not worth a verdict; neither is 20% on runs too few to
  // tell (2 runs each: no finite interval).
  std::vector<double> slightly;
  for (const double v : kRuns) slightly.push_back(v * 1.03);
  const auto small =
      compare_reports(before.dump(), "a", saved_report("CPU", 1000, kRuns, slightly).dump(), "b");
  EXPECT_EQ(std::get<Comparison>(small).rows[1].verdict, Verdict::same);
  const auto few = compare_reports(saved_report("CPU", 1000, {1, 1.01}, {1, 1.01}).dump(), "a",
                                   saved_report("CPU", 1000, {1, 1.01}, {1.2, 1.21}).dump(), "b");
  EXPECT_EQ(std::get<Comparison>(few).rows[1].verdict, Verdict::same);

  // The table keeps within 80 columns and ends with the summary.
  std::ostringstream table;
  write_comparison(table, c, 80);
  EXPECT_NE(table.str().find("slower\n"), std::string::npos) << table.str();
  EXPECT_NE(table.str().find("+20.0% [+17.0, +23.0]"), std::string::npos) << table.str();
  EXPECT_NE(table.str().find("1.80 -> 1.80"), std::string::npos) << table.str();
  EXPECT_NE(table.str().find("Compared: 0 faster, 1 slower, 1 same; rows only in old: 0, only in "
                             "new: 1.\n"),
            std::string::npos)
      << table.str();
  std::istringstream lines(table.str());
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// The verdict's rule: faster or slower only when the 95% interval of the change excludes 0
// and the estimated change is beyond 5%; the p-value is shown but decides nothing.
TEST(SpeedupReportComparison, AVerdictNeedsAnIntervalClearOfZeroAndAChangePastFivePercent) {
  const auto times = [](std::vector<double> runs, double factor) {
    for (double& run : runs) run *= factor;
    return runs;
  };
  const auto plus = [](std::vector<double> runs, double seconds) {
    for (double& run : runs) run += seconds;
    return runs;
  };
  const std::vector<double> three = {1.0, 1.01, 0.99};
  const std::vector<double> four = {1.0, 1.01, 0.99, 1.02};
  const std::vector<double> spread = {1.0, 1.1, 1.2, 1.3, 1.4};
  struct Case {
    const char* what;
    std::vector<double> before;
    std::vector<double> after;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {"5 and 5, 20% slower", kRuns, kSlower, Verdict::slower},
      {"5 and 5, 20% faster", kSlower, kRuns, Verdict::faster},
      {"5 and 5, 3% slower: clear of 0, within the noise", kRuns, times(kRuns, 1.03),
       Verdict::same},
      // Every new run 0.1 s longer: an estimate of +8.3%, but the interval reaches -0.2 s.
      {"5 and 5 overlapping, +8%", spread, plus(spread, 0.1), Verdict::same},
      {"4 and 4, 10% slower: the fewest equal runs with a finite interval", four, times(four, 1.1),
       Verdict::slower},
      {"3 and 5, 10% slower", three, times(kRuns, 1.1), Verdict::slower},
      {"3 and 3, 20% slower: no finite interval", three, times(three, 1.2), Verdict::same},
      {"the same runs", kRuns, kRuns, Verdict::same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto compared =
        compare_reports(saved_report("CPU", 1000, c.before, c.before).dump(), "old.json",
                        saved_report("CPU", 1000, c.before, c.after).dump(), "new.json");
    ASSERT_TRUE(std::holds_alternative<Comparison>(compared)) << std::get<std::string>(compared);
    const ComparedRow& row = std::get<Comparison>(compared).rows.at(1);
    EXPECT_EQ(row.verdict, c.verdict)
        << row.estimate << " [" << row.estimate_low << ", " << row.estimate_high << "] p " << row.p;
    EXPECT_LE(row.estimate_low, row.estimate);
    EXPECT_GE(row.estimate_high, row.estimate);
  }
  // 3 and 3 fully apart: p = 0.1 and an unbounded interval, shown as too few runs.
  const auto few = compare_reports(saved_report("CPU", 1000, three, three).dump(), "a",
                                   saved_report("CPU", 1000, three, times(three, 1.2)).dump(), "b");
  const ComparedRow& row = std::get<Comparison>(few).rows.at(1);
  EXPECT_NEAR(row.p, 0.1, 1e-12);
  EXPECT_TRUE(std::isinf(row.estimate_low) && std::isinf(row.estimate_high));
  std::ostringstream table;
  write_comparison(table, std::get<Comparison>(few), 80);
  EXPECT_NE(table.str().find("+20.0% [too few runs]"), std::string::npos) << table.str();
  EXPECT_NE(table.str().find("interval excludes 0 and the change is beyond 5%"), std::string::npos)
      << table.str();
}

// A row contended in either report is not comparable, whatever its runs say, and the
// comparison's header counts such rows: two busy runs give no verdicts, not "16 slower".
TEST(SpeedupReportComparison, ContendedRowsAreNotComparedAndCounted) {
  struct Case {
    bool old_contended;
    bool new_contended;
    std::string reason;  // row 1's; empty: judged
  };
  const std::vector<Case> cases = {
      {false, false, ""},
      {true, false, "contended in old.json"},
      {false, true, "contended in new.json"},
      {true, true, "contended in old.json; contended in new.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    json before = saved_report("CPU", 1000, kRuns, kRuns);
    json after = saved_report("CPU", 1000, kRuns, kSlower);
    before["pairs"][0]["rows"][1]["contended"] = c.old_contended;
    after["pairs"][0]["rows"][1]["contended"] = c.new_contended;
    const auto compared = compare_reports(before.dump(), "old.json", after.dump(), "new.json");
    ASSERT_TRUE(std::holds_alternative<Comparison>(compared)) << std::get<std::string>(compared);
    const Comparison& comparison = std::get<Comparison>(compared);
    const ComparedRow& row = comparison.rows.at(1);
    const bool contended = !c.reason.empty();
    EXPECT_EQ(row.verdict, contended ? Verdict::not_comparable : Verdict::slower);
    EXPECT_EQ(row.reason, c.reason);
    EXPECT_EQ(comparison.contended, contended ? 1 : 0);
    EXPECT_EQ(comparison.slower, contended ? 0 : 1);
    std::ostringstream table;
    write_comparison(table, comparison, 80);
    EXPECT_NE(table.str().find("\nContended: " + std::string(contended ? "1" : "0") +
                               " of 2 rows in common ran while other programs used the"),
              std::string::npos)
        << table.str();
    if (contended) {
      EXPECT_NE(table.str().find("not comparable (" + c.reason + ")"), std::string::npos);
    }
  }
  // Every row contended in both, every row slower: nothing is judged, and that is said.
  json before = saved_report("CPU", 1000, kRuns, kRuns);
  json after = saved_report("CPU", 1000, kSlower, kSlower);
  for (json* report : {&before, &after})
    for (json& r : (*report)["pairs"][0]["rows"]) r["contended"] = true;
  const Comparison busy =
      std::get<Comparison>(compare_reports(before.dump(), "old.json", after.dump(), "new.json"));
  EXPECT_EQ(comparison_summary(busy),
            "0 faster, 0 slower, 0 same, 2 not comparable (2 contended); rows only in old: 0, "
            "only in new: 0");
  EXPECT_EQ(nothing_compared(busy),
            "no row of old.json and new.json could be compared: each is not comparable, 2 of 2 "
            "contended; time them again on an idle machine");
}

TEST(SpeedupReportComparison, ReportsThatCannotBeComparedSayWhy) {
  const std::string good = saved_report("CPU", 1000, kRuns, kRuns).dump();
  json old_schema = saved_report("CPU", 1000, kRuns, kRuns);
  old_schema["schema_version"] = 4;
  for (json& row : old_schema["pairs"][0]["rows"]) row.erase("runs_seconds");
  json other_cores = saved_report("CPU", 1000, kRuns, kRuns);
  other_cores["machine"]["logical_cores"] = 8;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {saved_report("Other CPU", 1000, kRuns, kRuns).dump(),
       "old.json and new.json come from different machines: 'Other CPU' with 2 logical cores "
       "and 'CPU' with 2 logical cores"},
      {other_cores.dump(), "come from different machines: 'CPU' with 8 logical cores"},
      {saved_report("CPU", 2000, kRuns, kRuns).dump(),
       "old.json and new.json time the pair trial at different bounds: 2000 and 1000"},
      {old_schema.dump(), "old.json has no comparable runs_seconds in its rows (schema_version 4"},
      {"{\"tool\": \"other\"}", "old.json is not a speedup_report JSON report"},
      {"not json", "old.json is not a speedup_report JSON report"},
  };
  for (const auto& [old_text, message] : cases) {
    SCOPED_TRACE(message);
    const auto compared = compare_reports(old_text, "old.json", good, "new.json");
    ASSERT_TRUE(std::holds_alternative<std::string>(compared));
    EXPECT_NE(std::get<std::string>(compared).find(message), std::string::npos)
        << std::get<std::string>(compared);
    EXPECT_EQ(std::get<std::string>(compared).find('\n'), std::string::npos);
  }
  // The new report is checked too, and named.
  const auto compared = compare_reports(good, "old.json", old_schema.dump(), "new.json");
  ASSERT_TRUE(std::holds_alternative<std::string>(compared));
  EXPECT_EQ(std::get<std::string>(compared).rfind("new.json has no comparable runs_seconds", 0),
            0u);
  EXPECT_EQ(readable_old(good, "x"), "");
}

// A report damaged in one field the comparison reads: a clear one-line error naming the file
// and the field's JSON path, whichever side it is on, never an exception.
TEST(SpeedupReportComparison, DamagedReportsAreRefusedNamingTheFileAndTheField) {
  const json good = saved_report("CPU", 1000, kRuns, kRuns);
  const std::string damaged = " is a damaged speedup_report JSON report: ";
  struct Case {
    std::string field;  // a JSON pointer into the good report
    json value;         // what it becomes; discarded: the field is removed
    std::string message;
  };
  const json gone = json::value_t::discarded;
  const std::vector<Case> cases = {
      {"/machine/logical_cores", "2",
       damaged + "machine.logical_cores is a string, not a whole number"},
      {"/machine/logical_cores", 2.5, damaged + "machine.logical_cores is 2.5, not a whole number"},
      {"/machine/logical_cores", gone, damaged + "machine.logical_cores is missing"},
      {"/machine/cpu", nullptr, damaged + "machine.cpu is null, not a string"},
      {"/machine/cpu", 7, damaged + "machine.cpu is a number, not a string"},
      {"/machine", json::array(), damaged + "machine is a list, not an object"},
      {"/pairs", json::object(), damaged + "pairs is an object, not a list"},
      {"/pairs/0", "trial", damaged + "pairs[0] is a string, not an object"},
      {"/pairs/0/name", 3, damaged + "pairs[0].name is a number, not a string"},
      {"/pairs/0/bound", "1000", damaged + "pairs[0].bound is a string, not a whole number"},
      {"/pairs/0/bound", -1,
       damaged + "pairs[0].bound is -1, not a whole number from 0 to 18446744073709551615"},
      {"/pairs/0/rows", nullptr, damaged + "pairs[0].rows is null, not a list"},
      {"/pairs/0/rows/1", 5, damaged + "pairs[0].rows[1] is a number, not an object"},
      {"/pairs/0/rows/0/series", 5, damaged + "pairs[0].rows[0].series is a number, not a string"},
      {"/pairs/0/rows/1/form", gone, damaged + "pairs[0].rows[1].form is missing"},
      {"/pairs/0/rows/1/threads", "2",
       damaged + "pairs[0].rows[1].threads is a string, not a whole number"},
      {"/pairs/0/rows/1/threads", 0,
       damaged + "pairs[0].rows[1].threads is 0, not a whole number from 1 to 2147483647"},
      {"/pairs/0/rows/1/threads", gone, damaged + "pairs[0].rows[1].threads is missing"},
      {"/pairs/0/rows/1/runs_seconds", "fast",
       damaged + "pairs[0].rows[1].runs_seconds is a string, not a list"},
      {"/pairs/0/rows/1/runs_seconds", gone, damaged + "pairs[0].rows[1].runs_seconds is missing"},
      {"/pairs/0/rows/1/runs_seconds/2", "1.0",
       damaged + "pairs[0].rows[1].runs_seconds[2] is a string, not a number"},
      {"/pairs/0/rows/1/speedup", "1.8",
       damaged + "pairs[0].rows[1].speedup is a string, not a number"},
      {"/pairs/0/rows/1/verified", "yes",
       damaged + "pairs[0].rows[1].verified is a string, not true or false"},
      {"/pairs/0/rows/1/partial", "yes",
       damaged + "pairs[0].rows[1].partial is a string, not true or false"},
      {"/pairs/0/rows/1/partial", nullptr,
       damaged + "pairs[0].rows[1].partial is null, not true or false"},
      {"/pairs/0/rows/1/runs_planned", "5",
       damaged + "pairs[0].rows[1].runs_planned is a string, not a whole number"},
      {"/pairs/0/rows/1/runs_planned", -1,
       damaged + "pairs[0].rows[1].runs_planned is -1, not a whole number from 0 to 2147483647"},
      {"/schema_version", "5", damaged + "schema_version is a string, not a whole number"},
      {"/schema_version", gone, damaged + "schema_version is missing"},
      {"/schema_version", 6,
       " was written by a newer speedup_report (schema_version 6; this one reads up to 5)"},
      {"/tool", 5, " is not a speedup_report JSON report"},
      {"/tool", nullptr, " is not a speedup_report JSON report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " = " + c.value.dump());
    json bad = good;
    const json::json_pointer field(c.field);
    if (c.value.is_discarded())
      bad[field.parent_pointer()].erase(field.back());
    else
      bad[field] = c.value;
    EXPECT_EQ(readable_old(bad.dump(), "bad.json"), "bad.json" + c.message);
    // Either side, compared with a good report.
    for (const bool old_side : {true, false}) {
      const std::string name = old_side ? "old.json" : "new.json";
      const auto compared = old_side ? compare_reports(bad.dump(), name, good.dump(), "good.json")
                                     : compare_reports(good.dump(), "good.json", bad.dump(), name);
      ASSERT_TRUE(std::holds_alternative<std::string>(compared));
      EXPECT_EQ(std::get<std::string>(compared), name + c.message);
    }
  }
  // The distributed pair's rows count ranks, read with the same care.
  json ranks = good;
  ranks["pairs"][0]["rows"][1].erase("threads");
  ranks["pairs"][0]["rows"][1]["ranks"] = true;
  EXPECT_EQ(readable_old(ranks.dump(), "r.json"),
            "r.json" + damaged + "pairs[0].rows[1].ranks is true, not a whole number");
  // One pair twice with two bounds cannot say which bound it was timed at.
  json twice = good;
  twice["pairs"].push_back(good["pairs"][0]);
  twice["pairs"][1]["bound"] = 2000;
  EXPECT_EQ(readable_old(twice.dump(), "t.json"),
            "t.json" + damaged + "pairs[1] repeats the pair trial with another bound, 2000");
}

// Rows whose runs cannot be judged: in either report unverified, partial (a signal stopped it
// after some of its runs), without runs, with a run that is not a time (zero, negative, a
// denormal, a huge value, null as written for a time that was not finite), or duplicated. Each
// is "not comparable" with its reason, counted once, and the other row is still judged.
TEST(SpeedupReportComparison, RowsThatCannotBeJudgedAreNotComparableWithTheReason) {
  const json good_old = saved_report("CPU", 1000, kRuns, kRuns);
  const json good_new = saved_report("CPU", 1000, kRuns, kSlower);
  struct Case {
    std::string side;   // "old", "new" or "both": where row 1 is changed
    std::string field;  // of row 1; "duplicate": the row is listed twice; "": value's fields
    json value;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"old", "runs_seconds", {0, 0, 0, 0, 0}, "a run of 0 s in old.json"},
      {"new", "verified", false, "unverified in new.json"},
      {"new", "runs_seconds", {-1, -1, -1}, "a run of -1 s in new.json"},
      {"old", "runs_seconds", json::array(), "no runs in old.json"},
      {"new", "runs_seconds", {1.2, 1e-310, 1.2}, "a run of 1e-310 s in new.json"},
      {"new", "runs_seconds", {1.2, 1e300}, "a run of 1e+300 s in new.json"},
      {"old", "runs_seconds", {1.0, nullptr}, "a run in old.json that is not a number"},
      {"new", "duplicate", nullptr, "duplicated in new.json"},
      {"old", "duplicate", nullptr, "duplicated in old.json"},
      {"both", "verified", false, "unverified in old.json; unverified in new.json"},
      // Five runs that are 20% slower would be judged slower; stopped, they are not judged.
      {"new", "", {{"partial", true}, {"runs_planned", 8}}, "partial in new.json: 5 of 8 runs"},
      {"old",
       "",
       {{"partial", true}, {"runs_planned", 10}, {"runs_seconds", {1.0, 1.01}}},
       "partial in old.json: 2 of 10 runs"},
      {"old",
       "",
       {{"partial", true}, {"verified", false}},
       "unverified in old.json; partial in old.json: 5 runs"},
      {"both", "partial", true, "partial in old.json: 5 runs; partial in new.json: 5 runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side + " " + c.field + " " + c.value.dump());
    json before = good_old;
    json after = good_new;
    for (json* report : {&before, &after}) {
      if (c.side != "both" && (report == &before) != (c.side == "old")) continue;
      json& rows = (*report)["pairs"][0]["rows"];
      if (c.field == "duplicate")
        rows.push_back(rows[1]);
      else if (c.field.empty())
        rows[1].update(c.value);
      else
        rows[1][c.field] = c.value;
    }
    const auto compared = compare_reports(before.dump(), "old.json", after.dump(), "new.json");
    ASSERT_TRUE(std::holds_alternative<Comparison>(compared)) << std::get<std::string>(compared);
    const Comparison& comparison = std::get<Comparison>(compared);
    EXPECT_EQ(comparison_summary(comparison),
              "0 faster, 0 slower, 1 same, 1 not comparable; rows only in old: 0, only in new: 0");
    std::ostringstream table;
    write_comparison(table, comparison, 80);
    EXPECT_NE(table.str().find("trial: find_primes_multi_naive (2 threads)\n  not comparable (" +
                               c.reason + ")\n"),
              std::string::npos)
        << table.str();
    EXPECT_NE(table.str().find("1.0000  same\n"), std::string::npos) << table.str();
    EXPECT_EQ(table.str().find("inf"), std::string::npos) << table.str();
    std::istringstream lines(table.str());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
  // Rows that ran all their runs are written "partial": false, and judged as before.
  json whole_old = good_old;
  json whole_new = good_new;
  for (json* report : {&whole_old, &whole_new})
    for (json& row : (*report)["pairs"][0]["rows"]) {
      row["partial"] = false;
      row["runs_planned"] = kRuns.size();
    }
  const auto whole = compare_reports(whole_old.dump(), "old.json", whole_new.dump(), "new.json");
  ASSERT_TRUE(std::holds_alternative<Comparison>(whole)) << std::get<std::string>(whole);
  EXPECT_EQ(comparison_summary(std::get<Comparison>(whole)),
            "0 faster, 1 slower, 1 same; rows only in old: 0, only in new: 0");
}

// Reports without a row in common, or whose rows in common none can be judged: said, so that
// "0 faster, 0 slower, 0 same" is not read as "nothing changed".
TEST(SpeedupReportComparison, NothingComparedIsSaid) {
  const json before = saved_report("CPU", 1000, kRuns, kRuns);
  json other_pair = saved_report("CPU", 1000, kRuns, kRuns);
  other_pair["pairs"][0]["name"] = "sieve";
  json unverified = before;
  for (json& row : unverified["pairs"][0]["rows"]) row["verified"] = false;
  const std::vector<std::pair<json, std::string>> cases = {
      {other_pair,
       "old.json and new.json have no row in common (same pair, series, form and threads or "
       "ranks)"},
      {unverified, "no row of old.json and new.json could be compared: each is not comparable"},
      {before, ""},
  };
  for (const auto& [after, message] : cases) {
    SCOPED_TRACE(message);
    const auto compared = compare_reports(before.dump(), "old.json", after.dump(), "new.json");
    ASSERT_TRUE(std::holds_alternative<Comparison>(compared)) << std::get<std::string>(compared);
    EXPECT_EQ(nothing_compared(std::get<Comparison>(compared)), message);
  }
}

}  // namespace
