/*
 * Prints the report as text fitted to a given width: a header on the machine and method, a block
 * per pair, then a summary. For each pair, layout_for first decides which columns fit, and that
 * one Layout then drives both the heads and every row, which keeps them aligned. Remarks about a
 * row are gathered by notes and placed after its numbers or wrapped below them. Nothing is
 * measured or judged here apart from the load warning in the header; the other figures and
 * verdicts come from the report.
 */
#include <algorithm>
#include <string>

#include "measure/contention.h"
#include "measure/stats.h"
#include "output/formats.h"
#include <parprimes/numbers.h>
#include <parprimes/text.h>

namespace parprimes::report {
namespace {

using text::fixed;
using text::pad_left;
using text::pad_right;
using text::wrap;

// "38.1 - 42.7 ms"; the unit is written once when both ends share it.
std::string spread(const Timing& t) {
  // Relies on format_seconds putting a space before the unit. For "38.1 ms" and "42.7 ms" the
  // tails from the space are both " ms", so the low end is cut to "38.1". Ends in different units
  // keep both.
  std::string low = format_seconds(t.min);
  const std::string high = format_seconds(t.max);
  const size_t unit = low.find(' ');
  if (low.substr(unit) == high.substr(high.find(' '))) low.resize(unit);
  return low + " - " + high;
}

std::string threads_text(int n) {
  return std::to_string(n) + (n == 1 ? " thread" : " threads");
}

// Joins all remarks on a row with "; ", the row's own warnings last. An empty result tells
// write_row that there is nothing to add.
std::string notes(const Row& row) {
  std::vector<std::string> parts;
  if (row.threads_granted < row.threads)
    parts.push_back(
        "ran " + std::to_string(row.threads_granted) + " of " +
        (row.ranks ? std::to_string(row.threads) + " ranks" : threads_text(row.threads)));
  // Other programs' processor time divided by the time of the runs gives the average number of
  // cores they held: 3 CPU seconds over 1.5 seconds is "2.00 cores". The test above zero keeps the
  // division valid.
  if (row.contended && row.total_run_seconds > 0)
    parts.push_back("contended: others used " +
                    fixed(row.others_cpu_seconds / row.total_run_seconds, 2) + " cores");
  if (!row.comparable) parts.push_back("no serial form");
  append(parts, row.warnings);
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

// Column widths: threads, median, min - max, speed-up, efficiency, serial fraction; the form
// column is as wide as the pair's longest form.
constexpr size_t kThreads = 7, kMedian = 9, kSpread = 17, kSpeedup = 8, kEffic = 6, kSerial = 6;
constexpr size_t kCheck = 6;  // "FAILED"

std::string optional_fixed(const std::optional<double>& value, int decimals) {
  return value ? fixed(*value, decimals) : "-";
}

// Which columns a pair's block shows in `width` characters. Columns that do not fit go in
// the order the help states: min - max, serial, efficiency; then the form takes a line of
// its own above the row's numbers.
struct Layout {
  size_t width = kDefaultTableWidth;
  size_t form = 4;  // "form"; 0 when the form has a line of its own
  bool spread = true, serial = true, efficiency = true;
  std::string count = "threads";  // "ranks" for the distributed pair

  // The length of a line without its note, counted as columns builds it: one space before each
  // column and two before the check. It must change together with columns. A form width of 10 with
  // all columns gives 79 characters; dropping min - max saves 18, serial 7 and efficiency 7.
  size_t line_length() const {
    return (form > 0 ? 2 + form : 4) + 1 + kThreads + 1 + kMedian + (spread ? 1 + kSpread : 0) +
           1 + kSpeedup + (efficiency ? 1 + kEffic : 0) + (serial ? 1 + kSerial : 0) + 2 + kCheck;
  }
};

Layout layout_for(const PairResult& pair, size_t width) {
  Layout layout;
  layout.width = width;
  for (const Row& row : pair.rows) {
    // The two extra characters leave room for the " *" that write_row adds to the baseline's form.
    layout.form = std::max(layout.form, row.form.size() + 2);
    if (row.ranks) layout.count = "ranks";
  }
  // Drops one column at a time and stops as soon as the line fits. With a form width of 10 and 60
  // characters to fill, 79 falls to 61 without min - max and to 54 without serial, so efficiency
  // stays.
  for (bool* column : {&layout.spread, &layout.serial, &layout.efficiency}) {
    if (layout.line_length() <= width) break;
    *column = false;
  }
  // The loop does not measure again after its last drop, so the length is tested once more here.
  // Threads, median, speed-up and check are kept even if the line is still too long.
  if (layout.line_length() > width) layout.form = 0;
  return layout;
}

// The numbers of a row, or the column heads when `row` is null, after the form column.
std::string columns(const Layout& layout, const Row* row) {
  // The variables start as the column heads and are replaced only when there is a row, so heads
  // and values go through the same padding below.
  std::string threads = layout.count, median = "median", low_high = "min - max",
              speedup = "speed-up", efficiency = "effic.", serial = "serial", check = "check";
  if (row != nullptr) {
    // A smaller team than requested shows as "3 of 4" in the count column, and notes repeats it in
    // words.
    threads = row->threads_granted < row->threads
                  ? std::to_string(row->threads_granted) + " of " + std::to_string(row->threads)
                  : std::to_string(row->threads);
    median = format_seconds(row->timing.median);
    low_high = spread(row->timing);
    speedup = optional_fixed(row->speedup, 2);
    efficiency = optional_fixed(row->efficiency, 2);
    serial = optional_fixed(row->serial_fraction, 3);
    check = row->verified ? "ok" : "FAILED";
  }
  std::string line;
  auto add = [&](const std::string& text, size_t width) {
    line += ' ';
    line += pad_left(text, width);
  };
  add(threads, kThreads);
  add(median, kMedian);
  if (layout.spread) add(low_high, kSpread);
  add(speedup, kSpeedup);
  if (layout.efficiency) add(efficiency, kEffic);
  if (layout.serial) add(serial, kSerial);
  line += "  ";
  line += check;
  return line;
}

void write_row(std::ostream& out, const Row& row, const Layout& layout) {
  const std::string form = row.form + (row.baseline ? " *" : "");
  std::string line;
  if (layout.form > 0) {
    line = "  " + pad_right(form, layout.form) + columns(layout, &row);
  } else {
    // The form goes out at once on its own line, and the numbers follow with a deeper indent, the
    // same one write_pair gives the heads in this layout.
    out << "  " << form << '\n';
    line = "    " + columns(layout, &row);
  }
  // A note shares the row's line only if it fits with two spaces before it; otherwise it is
  // wrapped underneath. Lengths are compared with the full table width, not with the width of the
  // columns.
  const std::string note = notes(row);
  if (note.empty()) {
    out << line << '\n';
  } else if (line.size() + 2 + note.size() <= layout.width) {
    out << line << "  " << note << '\n';
  } else {
    out << line << '\n' << wrap(note, layout.width, "      ", "      ");
  }
}

}  // namespace

void write_header(std::ostream& out, const Report& report, size_t width) {
  const Machine& m = report.machine;
  std::string openmp =
      m.openmp_version + ", default team of " + threads_text(m.openmp_default_team);
  if (!m.openmp_limits.empty()) {
    openmp += "; teams limited by the inherited";
    // Lists the inherited limits after the sentence begun above: a space before the first, commas
    // before the rest.
    for (size_t i = 0; i < m.openmp_limits.size(); ++i)
      openmp += (i == 0 ? " " : ", ") + m.openmp_limits[i];
  }
  out << "parprimes speed-up report\n"
      << wrap(m.cpu + ", " + std::to_string(m.logical_cores) + " logical cores", width,
              "  machine  ", "           ")
      << wrap(m.compiler + ", " + m.build_type, width, "  build    ", "           ")
      << wrap(openmp, width, "  OpenMP   ", "           ")
      << wrap("1 warm-up and " + std::to_string(report.repeat) +
                  " timed runs per row, median wall time; speed-up = serial median / median "
                  "(* marks the serial form); efficiency = speed-up / threads; serial = the "
                  "Karp-Flatt serial fraction (see --help); noisy: max - min above " +
                  std::to_string(static_cast<int>(kNoisySpread * 100)) +
                  "% of the median; short: a median below what its clock times well; "
                  "contended: other programs used the processor during the row's runs",
              width, "  timing   ", "           ")
      << wrap("every parallel result against its serial form; counts against " + m.oracle, width,
              "  checks   ", "           ");
  // The load is optional, and without a reading there is no warning.
  if (report.context.load_at_start) {
    // The largest team decides how many cores the run can occupy. An empty list counts as one
    // thread, since max_element on it would return end(), which must not be dereferenced.
    const int most = report.threads.empty()
                         ? 1
                         : *std::max_element(report.threads.begin(), report.threads.end());
    // With 8 logical cores and a largest team of 6, 2 cores stay free, and the warning appears
    // when the load exceeds 2 plus kContendedLoad. A team larger than the machine leaves 0, not a
    // negative number.
    const int free_cores = std::max(0, m.logical_cores - most);
    if (*report.context.load_at_start > free_cores + kContendedLoad)
      out << wrap("the load average is " + fixed(*report.context.load_at_start, 2) +
                      " at the start, more than the " + std::to_string(free_cores) + " of " +
                      std::to_string(m.logical_cores) +
                      " logical cores this run leaves free: other programs are busy, so "
                      "expect contended rows",
                  width, "  load     ", "           ");
  }
}

void write_pair(std::ostream& out, const PairResult& pair, size_t width) {
  const Layout layout = layout_for(pair, width);
  out << "\n"
      << wrap(pair.name + " (bound " + short_count(pair.bound) + ")" +
                  (pair.incomplete ? " INCOMPLETE: stopped before all its rows ran" : ""),
              width, "", "  ");
  // A form width of 0 means that the form has its own line, so its head is split from the others
  // in the same way as in the rows.
  out << (layout.form > 0 ? "  " + pad_right("form", layout.form) : "  form\n    ")
      << columns(layout, nullptr) << '\n';
  for (const Row& row : pair.rows) write_row(out, row, layout);
  // A pair stopped before it said how its results are checked has no check line.
  if (!pair.check.empty()) out << wrap(pair.check, width, "  check: ", "    ");
  for (const std::string& f : pair.failures) out << wrap(f, width, "  FAILED: ", "    ");
}

// Refers to results and FAILED lines "above", so it has to be written after the pairs.
void write_summary(std::ostream& out, const Report& report, size_t width) {
  out << "\n";
  // Only pairs that ran all their rows are counted, so the pair that was cut short is left out
  // although its rows are printed.
  if (report.interrupted_by != 0)
    out << wrap(
        "INCOMPLETE: stopped by signal " + std::to_string(report.interrupted_by) + " after " +
            std::to_string(std::count_if(report.pairs.begin(), report.pairs.end(),
                                         [](const PairResult& p) { return !p.incomplete; })) +
            " complete pairs; the results above are what was measured.",
        width, "", "  ");
  // After a signal the verdict is limited to the results shown, because rows that never ran were
  // not checked.
  out << wrap(report.verified() ? (report.interrupted_by != 0 ? "All results shown verified."
                                                              : "All results verified.")
                                : "VERIFICATION FAILED: see the FAILED lines above.",
              width, "", "  ");
  const std::vector<std::string> contended = contended_rows(report);
  if (!contended.empty()) {
    std::string list;
    for (const std::string& row : contended) list += (list.empty() ? "" : ", ") + row;
    out << wrap("Contended rows: " + list +
                    ". Other programs used the processor while these rows ran, so their "
                    "times are too long and their speed-ups too low; rerun them on an idle "
                    "machine (--only PAIR runs just those pairs).",
                width, "", "  ");
  }
}

void write_table(std::ostream& out, const Report& report, size_t width) {
  write_header(out, report, width);
  for (const PairResult& pair : report.pairs) write_pair(out, pair, width);
  write_summary(out, report, width);
}

}  // namespace parprimes::report
