// The HTML page's parts on hand-made reports: the SVG writer's scales and ticks, the one
// escaping function every outside text goes through, and the page of a small report (two
// pairs; a contended, a noisy and an unverified row) and of a comparison, read back as text.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "measure/stats.h"
#include "output/charts.h"
#include "output/html_page.h"
#include "output/svg.h"

namespace {

using namespace parprimes::report;

TEST(SpeedupReportHtml, TicksFallOnRoundStepsWithinTheDomain) {
  struct Case {
    double low, high;
    // The largest number of ticks allowed, not a target: {0, 10, 6} fills all six, {1200, 4800, 5}
    // gives only three.
    int most;
    std::vector<double> ticks;
  };
  // The step is the finest round one that keeps within the limit. For 0 to 2.3 with at most 6, a
  // step of 0.2 would need 12 ticks, so 0.5 is taken and the last tick is 2, short of the domain's
  // end. A domain of one point gives that point alone.
  const std::vector<Case> cases = {
      {0, 1, 6, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {0, 2.3, 6, {0, 0.5, 1, 1.5, 2}},
      {0, 10, 6, {0, 2, 4, 6, 8, 10}},
      {0, 100, 3, {0, 50, 100}},
      {0.013, 0.047, 5, {0.02, 0.03, 0.04}},
      {0, 0.7, 8, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},  // 3 * 0.1 must read 0.3
      {-3, 3, 4, {-2, 0, 2}},
      {1200, 4800, 5, {2000, 3000, 4000}},
      {5, 5, 6, {5}},
      {7, 2, 6, {2, 3, 4, 5, 6, 7}},  // a reversed domain is the same domain
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
    const std::vector<double> ticks = nice_ticks(c.low, c.high, c.most);
    // An exact comparison of doubles, so a tick built by adding up or multiplying the step fails:
    // 3 * 0.1 is 0.30000000000000004, not the 0.3 listed.
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_LE(ticks.size(), static_cast<size_t>(c.most));
  }
  // A label has to hide rounding left by the arithmetic, keep whole numbers free of decimals and
  // drop the sign of a negative zero.
  EXPECT_EQ(tick_label(0.7 * 3 / 7), "0.3");
  EXPECT_EQ(tick_label(2500), "2500");
  EXPECT_EQ(tick_label(-0.0), "0");
}

TEST(SpeedupReportHtml, ScalesMapTheDomainOntoTheRange) {
  struct Case {
    // Filled in order: the domain's two ends, the range's two ends, then an optional flag for a
    // logarithmic scale.
    Scale scale;
    double value, expected;
  };
  // On the logarithmic scale 4 is halfway from 1 to 16 (two doublings of four), so it lands at 200
  // of 400; a linear scale would put it at 80. The domain from 3 to 3 has no width to divide by,
  // hence the fixed answer (10 + 30) / 2 = 20.
  const std::vector<Case> cases = {
      {{0, 10, 0, 100}, 2.5, 25},      {{0, 4, 200, 0}, 1, 150},  // a y axis runs downwards
      {{1, 16, 0, 400, true}, 4, 200}, {{1, 16, 0, 400, true}, 2, 100},
      {{3, 3, 10, 30}, 3, 20},  // one point: the middle
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.scale(c.value), c.expected) << c.value;
}

TEST(SpeedupReportHtml, EscapingTurnsEveryMarkupCharacterIntoText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
      {"&amp;", "&amp;amp;"},  // escaped once more, never taken as an entity
      {"line\nbreak\x01", "line\\nbreak\\x01"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  // Ampersands that the escaping itself writes must not be escaped again: "<" has to end as
  // "&lt;", not "&amp;lt;". Control characters become visible backslash sequences, while the UTF-8
  // bytes of an accented letter pass unchanged.
  for (const auto& [text, html] : cases) EXPECT_EQ(html_escape(text), html) << text;
}

// Builds a row with its timing summarized from the runs, in seconds; speedups are still missing
// until compute_speedups has run on the whole pair.
Row timed_row(const std::string& form, int threads, bool baseline, std::vector<double> runs) {
  Row row = new_row("s", form, threads, baseline);
  row.timing = summarize(std::move(runs));
  return row;
}

// Two pairs: trial with a contended and a noisy row, sieve with an unverified one; the CPU
// and a form named with markup characters.
Report small_report() {
  Report report;
  report.machine.cpu = "CPU <b>&\"X\"</b>";
  report.machine.logical_cores = 4;
  report.repeat = 3;
  report.context.command_line = "/opt/<bin>/speedup_report --html 'a&b.html'";
  PairResult trial;
  trial.name = "trial";
  trial.bound = 1000;
  trial.check = "every prime list against the serial <form>";
  trial.rows = {timed_row("serial_trial", 1, true, {0.4, 0.41, 0.42}),
                timed_row("omp_trial", 2, false, {0.21, 0.22, 0.2}),
                timed_row("omp_trial", 4, false, {0.11, 0.2, 0.12})};
  trial.rows[1].contended = true;
  // The page shows this load per second of runs: 0.3 / 0.6 is the "0.50 cores" expected below.
  // Change either number and that text changes too.
  trial.rows[1].others_cpu_seconds = 0.3;
  trial.rows[1].total_run_seconds = 0.6;
  // The noisy row gets its warning from its own runs: 0.2 lies two thirds above the median of
  // 0.12.
  trial.rows[2].warnings = timing_warnings(trial.rows[2].timing, 1e-6);
  compute_speedups(trial);
  PairResult sieve;
  sieve.name = "sieve";
  sieve.bound = 5000;
  sieve.check = "counts against pi(x)";
  sieve.rows = {timed_row("serial_sieve", 1, true, {0.3, 0.3, 0.31}),
                timed_row("omp_sieve", 2, false, {0.16, 0.15, 0.16}),
                timed_row("omp_sieve", 4, false, {0.1, 0.1, 0.1})};
  // The flag and the failure text are set separately because they appear in different places: the
  // row's note says it failed its check, and the pair's section prints the message.
  sieve.rows[2].verified = false;
  sieve.failures = {"sieve: omp_sieve (4 threads) counted 668, not 669"};
  compute_speedups(sieve);
  // The braces copy both pairs, so their rows and speedups must be complete by this point.
  report.pairs = {trial, sieve};
  return report;
}

std::string page(const Report& report, const Comparison* comparison = nullptr) {
  std::ostringstream out;
  write_html(out, report, comparison);
  return out.str();
}

// The part of `html` from `from` up to the next `to` after it.
std::string part(const std::string& html, const std::string& from, const std::string& to) {
  // The result starts with `from` itself and leaves out `to`. An absent `from` gives an empty
  // string, which callers can assert on; an absent `to` gives the rest of the page, since substr
  // stops at the end.
  const size_t at = html.find(from);
  if (at == std::string::npos) return "";
  return html.substr(at, html.find(to, at + from.size()) - at);
}

TEST(SpeedupReportHtml, PageHoldsEachPairsChartsTableAndEveryMarkedRowsReason) {
  const std::string html = page(small_report());
  EXPECT_NE(html.find("VERIFICATION FAILED in sieve"), std::string::npos);
  // Six rows less the contended, the noisy and the unverified one.
  EXPECT_NE(html.find("3 of 6 rows are to trust"), std::string::npos);
  EXPECT_NE(html.find("contended rows: trial (omp_trial at 2)"), std::string::npos);
  EXPECT_NE(html.find("<section id=\"summary\"><h2>Summary</h2><figure><svg"), std::string::npos);
  for (const std::string name : {"trial", "sieve"}) {
    SCOPED_TRACE(name);
    const std::string section =
        part(html, "<section class=\"pair\" id=\"pair-" + name, "</section>");
    ASSERT_FALSE(section.empty());
    EXPECT_NE(section.find("<figure class=\"speedup\"><svg"), std::string::npos);
    EXPECT_NE(section.find("<figure class=\"runs\"><svg"), std::string::npos);
    EXPECT_NE(section.find("<table>"), std::string::npos);
  }
  const std::string trial = part(html, "id=\"pair-trial\"", "</section>");
  EXPECT_NE(trial.find("contended: other programs used 0.50 cores"), std::string::npos);
  EXPECT_NE(trial.find("noisy: spread"), std::string::npos);
  EXPECT_NE(trial.find("check: every prime list against the serial &lt;form&gt;"),
            std::string::npos);
  const std::string sieve = part(html, "id=\"pair-sieve\"", "</section>");
  EXPECT_NE(sieve.find("failed its check"), std::string::npos);
  EXPECT_NE(sieve.find("FAILED: sieve: omp_sieve (4 threads) counted 668"), std::string::npos);
  // Three marked rows, each a marked line of its pair's table.
  size_t marked = 0;
  // Counted over the whole page, so a row marked by mistake in either pair's table shows up as
  // well as one left unmarked.
  for (size_t at = html.find("<tr class=\"marked\">"); at != std::string::npos;
       at = html.find("<tr class=\"marked\">", at + 1))
    ++marked;
  EXPECT_EQ(marked, 3u);
}

TEST(SpeedupReportHtml, OutsideTextReachesThePageAsTextAndNothingIsLoaded) {
  const std::string html = page(small_report());
  EXPECT_NE(html.find("CPU &lt;b&gt;&amp;&quot;X&quot;&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("/opt/&lt;bin&gt;/speedup_report --html &#39;a&amp;b.html&#39;"),
            std::string::npos);
  // Plain substring searches over the whole page, so even a harmless namespace address in an <svg>
  // or a link within the page would fail here.
  for (const char* loaded : {"://", "<script", " src=", " href=", "@import", "url("})
    EXPECT_EQ(html.find(loaded), std::string::npos) << loaded;
  // Each <svg> carries a title and a description.
  size_t charts = 0;
  // The search relies on viewBox being the first attribute; a chart written with another one first
  // would be neither counted nor checked.
  for (size_t at = html.find("<svg viewBox"); at != std::string::npos;
       at = html.find("<svg viewBox", at + 1)) {
    ++charts;
    const std::string head = html.substr(at, html.find("</desc>", at) - at);
    EXPECT_NE(head.find("role=\"img\" aria-label=\""), std::string::npos);
    EXPECT_NE(head.find("<title>"), std::string::npos);
  }
  // That is 1 + 2 * 2 = 5 charts; the swatches come on top, so the count is a lower bound.
  EXPECT_GE(charts, 5u);  // the summary, two per pair, and the legends' swatches
}

TEST(SpeedupReportHtml, ComparisonDrawsTheOldRunsBesideTheNewWithVerdicts) {
  Comparison c;
  c.old_name = "old <1>.json";
  c.new_name = "this run";
  ComparedRow row;
  row.pair = "trial";
  row.series = "s";
  row.form = "omp_trial";
  row.count_name = "threads";
  row.count = 2;
  row.old_runs = {0.3, 0.31, 0.32};
  row.new_runs = {0.2, 0.21, 0.22};
  row.old_median = 0.31;
  row.new_median = 0.21;
  row.change = 0.21 / 0.31 - 1;
  // The differences between new and old runs go from -0.12 to -0.08 with median -0.1; dividing by
  // the old median 0.31 makes them the shares printed as -32.3% [-38.7, -25.8]. They are set by
  // hand: for 3 and 3 runs hodges_lehmann at 95% gives infinite ends.
  row.estimate = -0.1 / 0.31;
  row.estimate_low = -0.12 / 0.31;
  row.estimate_high = -0.08 / 0.31;
  row.p = 0.0495;
  row.verdict = Verdict::faster;
  c.rows = {row};
  // The totals are separate fields, so they are filled to agree with the single row above.
  c.faster = 1;
  c.peer_moved = 1;
  const std::string html = page(small_report(), &c);
  const std::string section = part(html, "<section id=\"compare\">", "</section>");
  ASSERT_FALSE(section.empty());
  EXPECT_NE(section.find("Compared with old &lt;1&gt;.json"), std::string::npos);
  EXPECT_NE(section.find("<figure class=\"compare-runs\"><svg"), std::string::npos);
  // Runs are numbered from 1 and shown in milliseconds: the third old run, 0.32 s, reads 320.0 ms.
  EXPECT_NE(section.find("old run 3: 320.0 ms"), std::string::npos);
  EXPECT_NE(section.find("new run 1: 200.0 ms"), std::string::npos);
  EXPECT_NE(section.find("<td>0.0495</td><td class=\"notes\">faster</td>"), std::string::npos);
  // The estimated change with its interval, and the rule that made the verdict.
  EXPECT_NE(section.find("<td>-32.3% [-38.7, -25.8]</td>"), std::string::npos) << section;
  EXPECT_NE(section.find("its interval excludes 0 and the change is beyond 5%"), std::string::npos);
  EXPECT_NE(section.find("Contended: 0 of 1 rows in common"), std::string::npos);
  EXPECT_NE(section.find("of the peer's rows (primesieve"), std::string::npos);
  // Without a comparison the section is left out altogether, not written empty.
  EXPECT_EQ(page(small_report()).find("id=\"compare\""), std::string::npos);
}

}  // namespace
