/*
 * Builds the page from strings: each section helper returns a finished HTML fragment, and
 * write_html streams them in reading order, from the verdict down to the machine's details. Plain
 * text is escaped where it enters a fragment, so the finished fragments are joined without another
 * pass. Whether a row is marked comes from trustworthy() wherever it is asked, so the count in the
 * verdict, the highlighted table rows and the lists of reasons agree. The helpers share no state
 * besides the style sheet, and read the report without changing it.
 */
#include "output/html_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "measure/stats.h"
#include "output/charts.h"
#include "output/comparison_table.h"
#include "output/formats.h"
#include "output/svg.h"
#include <parprimes/numbers.h>
#include <parprimes/text.h>

namespace parprimes::report {

using text::fixed;

namespace {

// The selectors have to match the ids and classes written by the functions below, such as
// tr.marked, td.notes and ul.reasons; renaming one side alone drops the styling silently. Charts
// stand in one column on a narrow screen and in two from 820px or in print. Body cells do not wrap
// except the notes, so a wide table scrolls inside its .table box instead of stretching the page.
constexpr const char* kStyle = R"(
:root{--ink:#1b1b1b;--muted:#555;--warn:#8a3b00;--bad:#b00020;--good:#00603a;--line:#ddd}
*{box-sizing:border-box}
body{font:15px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif;color:var(--ink);margin:0 auto;
max-width:1180px;padding:0 14px 32px}
h1{font-size:1.5em;margin:.8em 0 .3em}h2{font-size:1.2em;margin:1.6em 0 .4em;
border-bottom:1px solid var(--line)}
#verdict p{margin:.25em 0}.bad{color:var(--bad);font-weight:bold}.good{color:var(--good);
font-weight:bold}.warn{color:var(--warn)}
svg{width:100%;height:auto;display:block;font:11px system-ui,sans-serif}
figure{margin:0}figcaption{font-size:.85em;color:var(--muted)}
.charts{display:grid;grid-template-columns:1fr;gap:14px;align-items:start}
#summary figure{max-width:640px}
ul.legend{list-style:none;padding:0;margin:.3em 0;font-size:.85em;display:flex;flex-wrap:wrap;
gap:2px 14px}ul.legend svg{display:inline-block;width:30px;height:12px;vertical-align:middle;
margin-right:4px}
ul.reasons{margin:.3em 0;padding-left:1.3em;color:var(--warn)}
.check{color:var(--muted);font-size:.9em}
.table{overflow-x:auto}table{border-collapse:collapse;font-size:.85em;margin:.4em 0;width:100%}
th,td{padding:3px 7px;text-align:right;border-bottom:1px solid var(--line);white-space:nowrap}
th:first-child,td:first-child,.notes{text-align:left}td.notes{white-space:normal;min-width:14em}
tr.marked td{background:#fff3e0}
dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 12px;font-size:.9em}dt{color:var(--muted)}
dd{margin:0;overflow-wrap:anywhere}code{font-size:.95em}
@media (min-width:820px){.charts{grid-template-columns:1fr 1fr}}
@media print{body{max-width:none;font-size:10pt;padding:0}section.pair{break-inside:avoid}
.charts{grid-template-columns:1fr 1fr}.table{overflow:visible}}
)";

// Meant for plain text, once, before markup is added around it: a second pass would escape the
// entities of the first and show them literally.
std::string esc(const std::string& text) {
  return html_escape(text);
}

std::string load_words(const std::optional<double>& load) {
  return load ? fixed(*load, 2) : "unknown";
}

// The predicate is a plain function pointer, which takes both trustworthy and a lambda without
// captures; a capturing lambda would not convert.
size_t row_count(const Report& report, bool (*counted)(const Row&)) {
  size_t n = 0;
  for (const PairResult& pair : report.pairs)
    n += static_cast<size_t>(std::count_if(pair.rows.begin(), pair.rows.end(), counted));
  return n;
}

// The verdict, one sentence each: verified or not, the rows to trust, the machine's state.
std::string verdict(const Report& report) {
  std::string s = "<section id=\"verdict\">";
  // After a signal or during a run more rows could have followed, so the claim is narrowed to the
  // "results shown".
  if (report.verified()) {
    s += "<p class=\"good\">All " +
         std::string(report.interrupted_by != 0 || report.running ? "results shown" : "results") +
         " verified: every parallel result agrees with its serial form.</p>";
  } else {
    // Names are joined as plain text and escaped together when the sentence is built.
    std::string failed;
    for (const PairResult& pair : report.pairs)
      if (!pair.verified()) failed += (failed.empty() ? "" : ", ") + pair.name;
    s += "<p class=\"bad\">VERIFICATION FAILED in " + esc(failed) +
         ": see the failed rows below.</p>";
  }
  // A signal takes precedence over the running state, so at most one of the two sentences appears.
  if (report.interrupted_by != 0)
    s += "<p class=\"warn\">Stopped by signal " + std::to_string(report.interrupted_by) +
         ": only what was measured is shown.</p>";
  else if (report.running)
    s += "<p class=\"warn\">Still running: this page is rewritten after every pair.</p>";
  // The lambda accepts each row, giving the total that the trusted rows are measured against: 12
  // rows of which 9 pass trustworthy() read "9 of 12 rows". A report without rows reads "0 of 0".
  const size_t rows = row_count(report, [](const Row&) { return true; });
  const size_t trusted = row_count(report, trustworthy);
  s += "<p>" + std::to_string(trusted) + " of " + std::to_string(rows) +
       " rows are to trust (verified, and not partial, contended, noisy or short); the others are "
       "marked "
       "below with their reasons.</p>";
  const std::vector<std::string> contended = contended_rows(report);
  std::string list;
  for (const std::string& c : contended) list += (list.empty() ? "" : ", ") + c;
  s += "<p>The machine: " + esc(report.machine.cpu) + ", " +
       std::to_string(report.machine.logical_cores) + " logical cores; load average " +
       load_words(report.context.load_at_start) + " at the start and " +
       load_words(report.context.load_at_end) + " at the end; " +
       (contended.empty() ? std::string("no contended rows.")
                          : "contended rows: " + esc(list) + ".") +
       "</p>";
  return s + "</section>";
}

// A missing value shows as "-", which keeps it apart from a measured 0.00.
std::string optional_cell(const std::optional<double>& value, int decimals) {
  return "<td>" + (value ? fixed(*value, decimals) : std::string("-")) + "</td>";
}

std::string row_html(const Row& row) {
  const std::vector<std::string> reasons = row_reasons(row);
  // The mark is asked of trustworthy() and not deduced from the list of reasons, so a row can
  // carry a note without being highlighted or given the warning sign.
  const bool marked = !trustworthy(row);
  std::string s = marked ? "<tr class=\"marked\">" : "<tr>";
  s += "<td>" + esc(row.form) + (row.baseline ? " (serial)" : "") + "</td>";
  // A shortfall is spelled out: 3 threads granted of 4 asked shows "3 of 4", a full grant just
  // "4".
  s += "<td>" +
       (row.threads_granted < row.threads ? std::to_string(row.threads_granted) + " of " : "") +
       std::to_string(row.threads) + "</td>";
  s += "<td>" + format_seconds(row.timing.median) + "</td>";
  s += "<td>" + mean_and_deviation(row.timing) + "</td>";
  s += "<td>" + format_seconds(row.timing.min) + " &ndash; " + format_seconds(row.timing.max) +
       "</td>";
  s += "<td>" + std::to_string(row.timing.seconds.size()) + "</td>";
  s += optional_cell(row.speedup, 2) + optional_cell(row.efficiency, 2) +
       optional_cell(row.serial_fraction, 3);
  s += row.verified ? "<td>ok</td>" : "<td class=\"bad\">FAILED</td>";
  std::string notes;
  // Each reason is escaped before joining, because the warning sign added next is an entity that
  // has to stay markup.
  for (const std::string& r : reasons) notes += (notes.empty() ? "" : "; ") + esc(r);
  s += "<td class=\"notes\">" + std::string(marked ? "&#9888; " : "") + notes + "</td></tr>";
  return s;
}

std::string pair_table(const PairResult& pair) {
  // One row counted in ranks is enough to change the column's heading, since threads and ranks
  // share that column in a single table.
  const bool ranks =
      std::any_of(pair.rows.begin(), pair.rows.end(), [](const Row& r) { return r.ranks; });
  std::string s = "<div class=\"table\"><table><caption class=\"check\">" + esc(pair.name) +
                  ", bound " + short_count(pair.bound) + "</caption><thead><tr><th>form</th><th>" +
                  (ranks ? "threads or ranks" : "threads") +
                  "</th><th>median</th><th>mean &plusmn; &sigma;</th><th>min &ndash; "
                  "max</th><th>runs</th><th>speed-up</th><th>effic.</th><th>serial "
                  "fraction</th><th>check</th><th class=\"notes\">notes</th></tr></thead><tbody>";
  for (const Row& row : pair.rows) s += row_html(row);
  return s + "</tbody></table></div>";
}

// Each marked row of a pair with its reasons in words.
std::string pair_reasons(const PairResult& pair) {
  std::string s;
  for (const Row& row : pair.rows) {
    // Notes of unmarked rows stay in the table alone; this list is for the rows not to be trusted.
    if (trustworthy(row)) continue;
    std::string reasons;
    for (const std::string& r : row_reasons(row)) reasons += (reasons.empty() ? "" : "; ") + esc(r);
    // The unit follows the number asked for, not the number granted: "at 1 thread", "at 4 ranks".
    s += "<li><strong>" + esc(row.form) + " at " + std::to_string(row.threads) +
         (row.ranks ? " rank" : " thread") + (row.threads == 1 ? "" : "s") +
         "</strong>: " + reasons + "</li>";
  }
  // With no marked row nothing is returned, so the page has no empty list.
  return s.empty() ? "" : "<ul class=\"reasons\">" + s + "</ul>";
}

std::string pair_section(const PairResult& pair, int cores) {
  std::string s =
      "<section class=\"pair\" id=\"pair-" + esc(pair.name) + "\"><h2>" + esc(pair.name) +
      " <small>(bound " + short_count(pair.bound) + ")</small>" +
      (pair.incomplete ? " <span class=\"warn\">incomplete: stopped before all its rows ran</span>"
                       : "") +
      "</h2><div class=\"charts\">";
  // The same pair is drawn twice, against threads and against ranks, and an empty string means
  // there is nothing to draw on that axis. A pair can therefore have both figures, one, or
  // neither; the sentence below stands in only when both are empty.
  const std::string threads = speedup_chart(pair, cores, false);
  const std::string ranks = speedup_chart(pair, cores, true);
  if (!threads.empty()) s += "<figure class=\"speedup\">" + threads + "</figure>";
  if (!ranks.empty()) s += "<figure class=\"speedup ranks\">" + ranks + "</figure>";
  if (threads.empty() && ranks.empty())
    s += "<figure class=\"speedup\"><figcaption>No speed-up to draw: no verified parallel row with "
         "a verified serial form.</figcaption></figure>";
  // The runs are drawn whether or not a speed-up exists, so a pair without a usable serial form
  // still shows its timings.
  s += "<figure class=\"runs\">" +
       runs_chart(pair.name + ": every timed run of every row", runs_lines(pair)) +
       "</figure></div>";
  s += pair_reasons(pair);
  if (!pair.check.empty()) s += "<p class=\"check\">check: " + esc(pair.check) + "</p>";
  for (const std::string& f : pair.failures) s += "<p class=\"bad\">FAILED: " + esc(f) + "</p>";
  return s + pair_table(pair) + "</section>";
}

// "2 threads", "1 rank".
std::string count_text(const ComparedRow& r) {
  // Dropping the last letter makes the singular, "threads" to "thread", which relies on the unit
  // being a plural in a single "s".
  const std::string unit =
      r.count == 1 ? r.count_name.substr(0, r.count_name.size() - 1) : r.count_name;
  return std::to_string(r.count) + " " + unit;
}

// The estimated change with its interval: "+20.0% [+18.0, +22.0]".
std::string change_text(const ComparedRow& r) {
  // Only the estimate is tested here; change_interval tests the bounds itself, so a finite
  // estimate can still be followed by "[too few runs]". Shares of 0.2, 0.18 and 0.22 give the
  // example above.
  if (!std::isfinite(r.estimate)) return "-";
  return signed_percent(r.estimate) + "% " + change_interval(r);
}

std::string compared_row(const ComparedRow& r) {
  // This governs the p-value alone. The medians are tested one by one for being finite, so a row
  // that cannot be compared still shows the side that was measured.
  const bool known = r.verdict != Verdict::not_comparable;
  // Any verdict other than same is highlighted: a change for the better and a row that cannot be
  // compared as well as a slowdown.
  std::string s = r.verdict == Verdict::same ? "<tr>" : "<tr class=\"marked\">";
  s += "<td>" + esc(r.pair + ": " + r.form + ", " + count_text(r)) + "</td>";
  s += "<td>" + (std::isfinite(r.old_median) ? format_seconds(r.old_median) : "-") + "</td>";
  s += "<td>" + (std::isfinite(r.new_median) ? format_seconds(r.new_median) : "-") + "</td>";
  s += "<td>" + change_text(r) + "</td><td>" +
       (r.old_speedup && r.new_speedup
            ? fixed(*r.old_speedup, 2) + " &rarr; " + fixed(*r.new_speedup, 2)
            : "-") +
       "</td>";
  s += "<td>" + (known ? fixed(r.p, 4) : "-") + "</td><td class=\"notes\">" + esc(verdict_text(r)) +
       "</td></tr>";
  return s;
}

std::string compare_section(const Comparison& c) {
  std::string s = "<section id=\"compare\"><h2>Compared with " + esc(c.old_name) + "</h2>";
  s += "<p>" + esc(comparison_summary(c)) + ". " + esc(contended_line(c)) + "</p>";
  s += "<p class=\"rule\">" + esc(verdict_rule()) + "</p>";
  if (c.peer_moved > 0)
    s += "<p class=\"warn\">&#9888; " + std::to_string(c.peer_moved) +
         " of the peer's rows (primesieve, the same code in both reports) moved too: the machine "
         "ran at another speed, so the other verdicts may be the machine's; time both again on a "
         "quiet machine.</p>";
  // Collects each pair's name once, in order of first appearance, because the rows are one flat
  // list. Rows of pairs A, B, A give A, B, and the chart for A then gathers both of its rows,
  // adjacent or not.
  std::vector<std::string> pairs;
  for (const ComparedRow& r : c.rows)
    if (std::find(pairs.begin(), pairs.end(), r.pair) == pairs.end()) pairs.push_back(r.pair);
  s += "<div class=\"charts\">";
  for (const std::string& pair : pairs) {
    std::vector<RunsLine> lines;
    // The new runs come before the old ones, as RunsLine declares them; both are vectors of
    // double, so the compiler would not notice a swap. An unchanged row gets an empty mark.
    for (const ComparedRow& r : c.rows)
      if (r.pair == pair)
        lines.push_back({r.form + ", " + count_text(r) + ": " + verdict_name(r.verdict), r.new_runs,
                         r.old_runs, r.verdict == Verdict::same ? "" : verdict_name(r.verdict)});
    s += "<figure class=\"compare-runs\">" + runs_chart(pair + ": old runs beside the new", lines) +
         "</figure>";
  }
  s += "</div><div "
       "class=\"table\"><table><thead><tr><th>row</th><th>old</th><th>new</th><th>change [95% "
       "interval]</th><th>speed-up</th><th>p</th><th "
       "class=\"notes\">verdict</th></tr></thead><tbody>";
  for (const ComparedRow& r : c.rows) s += compared_row(r);
  return s + "</tbody></table></div></section>";
}

std::string foot(const Report& report) {
  const Machine& m = report.machine;
  const ReportContext& c = report.context;
  // Inserts the value as it is, so the caller escapes it; that is what lets the command line keep
  // its code element.
  auto item = [](const std::string& name, const std::string& value) {
    return "<dt>" + name + "</dt><dd>" + value + "</dd>";
  };
  std::string openmp =
      m.openmp_version + ", default team of " + std::to_string(m.openmp_default_team);
  // Limits are appended as plain text, then escaped with the rest of the OpenMP description.
  for (const std::string& limit : m.openmp_limits) openmp += "; " + limit;
  std::string s = "<footer id=\"foot\"><h2>Machine, build and run</h2><dl>";
  s += item("machine", esc(m.cpu + ", " + std::to_string(m.logical_cores) + " logical cores" +
                           (c.host.empty() ? "" : ", host " + c.host)));
  s += item("build", esc(m.compiler + ", " + m.build_type) + "; OpenMP " + esc(openmp));
  // A missing commit, date or command line is shown as "unknown", while an empty version or host
  // is simply left out.
  s += item("commit", esc(c.commit.empty() ? "unknown" : c.commit) +
                          (c.version.empty() ? "" : ", speedup_report " + esc(c.version)));
  s += item("date", esc(c.date_utc.empty() ? "unknown" : c.date_utc));
  s += item("timing", runs_per_row(report) +
                          "; speed-up = serial median / median; checks against " + esc(m.oracle));
  s += item("command",
            "<code>" + esc(c.command_line.empty() ? "unknown" : c.command_line) + "</code>");
  return s + "</dl></footer>";
}

}  // namespace

// A null comparison leaves out that section and nothing else. The pointer is only read during the
// call, and the state of the stream after the writes is left for the caller to examine.
void write_html(std::ostream& out, const Report& report, const Comparison* comparison) {
  // The charset is declared first in the head because the page holds characters outside ASCII,
  // such as the ± from mean_and_deviation.
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>parprimes speed-up report</title><style>"
      << kStyle << "</style></head><body><h1>parprimes speed-up report</h1>" << verdict(report)
      << "<section id=\"summary\"><h2>Summary</h2><figure>" << summary_chart(report)
      << "<figcaption>Bars: each pair's best parallel speed-up (hollow when that row is marked); "
         "black tick: its ideal; dotted: the logical cores; dashed: speed-up 1.</figcaption>"
         "</figure></section>";
  for (const PairResult& pair : report.pairs)
    out << pair_section(pair, report.machine.logical_cores);
  if (comparison != nullptr) out << compare_section(*comparison);
  out << foot(report) << "</body></html>\n";
}

}  // namespace parprimes::report
