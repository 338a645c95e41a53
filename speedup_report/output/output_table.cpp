/*
 * Lays a report out as text for a terminal of a given width: a header, a block for each pair and a
 * closing summary. For each pair a layout is chosen first, from its longest entries and the width;
 * the column heads and the rows are then built by one function from that layout, which keeps them
 * aligned. The wording of ranges, deviations, notes and summary lines is in functions that the
 * Markdown output calls too, so a change to them shows in both. Padding counts characters and not
 * bytes, because ± and σ take two bytes each.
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
using text::pad_right;
using text::wrap;

// The columns `text` takes on a terminal: its bytes but the continuation bytes of UTF-8
// ("±" and "σ" take one column each).
size_t columns_of(std::string_view text) {
  // A continuation byte has the form 10xxxxxx, so its top two bits, kept by 0xC0, equal 0x80.
  // "mean ± σ" has 10 bytes and gives 8. A double-width or combining character would still count
  // as one.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Text that is too long is returned whole: the row shifts to the right but loses no digits. The
// test also keeps width - used, which is unsigned, from wrapping round to a huge count.
std::string pad_columns_left(const std::string& text, size_t width) {
  const size_t used = columns_of(text);
  return used >= width ? text : std::string(width - used, ' ') + text;
}

std::string threads_text(int n) {
  return std::to_string(n) + (n == 1 ? " thread" : " threads");
}

}  // namespace

// The unit is written once when both ends share it: "17.5 ms" and "18.2 ms" give "17.5 - 18.2 ms".
// With different units each end keeps its own. Both texts must have a blank before the unit, since
// substr throws when find returns npos.
std::string min_to_max(const Timing& t) {
  std::string low = format_seconds(t.min);
  const std::string high = format_seconds(t.max);
  const size_t unit = low.find(' ');
  if (low.substr(unit) == high.substr(high.find(' '))) low.resize(unit);
  return low + " - " + high;
}

// Joins what a reader should know about a row with "; ", in a fixed order: partial, fewer granted
// than asked, contended, no serial form, then the row's own warnings. The result is empty when
// there is nothing to say, and write_row relies on that.
std::string row_notes(const Row& row) {
  std::vector<std::string> parts;
  if (row.partial()) parts.push_back(partial_mark(row));
  if (row.threads_granted < row.threads)
    parts.push_back(
        "ran " + std::to_string(row.threads_granted) + " of " +
        (row.ranks ? std::to_string(row.threads) + " ranks" : threads_text(row.threads)));
  // Processor seconds divided by run seconds give the cores that others kept busy on average: 3 s
  // used during 2 s of runs is "1.50 cores". The second test prevents a division by zero.
  if (row.contended && row.total_run_seconds > 0)
    parts.push_back("contended: others used " +
                    fixed(row.others_cpu_seconds / row.total_run_seconds, 2) + " cores");
  if (!row.comparable) parts.push_back("no serial form");
  append(parts, row.warnings);
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

namespace {

// Column widths: threads, median, min - max, speed-up, efficiency, serial fraction; the form
// column is as wide as the pair's longest form, and mean ± σ as its widest entry.
constexpr size_t kThreads = 7, kMedian = 9, kSpread = 17, kSpeedup = 8, kEffic = 6, kSerial = 6;
constexpr size_t kCheck = 6;  // "FAILED"
// Measured with columns_of where a width is needed, as its byte length is two more than its
// columns.
constexpr const char* kMeanHead = "mean ± σ";

std::string optional_fixed(const std::optional<double>& value, int decimals) {
  return value ? fixed(*value, decimals) : "-";
}

// Which columns a pair's block shows in `width` characters. The columns that may be left out
// are taken in the order of their use while they fit: efficiency, mean ± σ, serial, min - max
// (so at 80 columns min - max goes first, and mean ± σ stays where the forms leave room for
// it); when not even the form, threads, median, speed-up and check fit, the form takes a line
// of its own above the row's numbers, without the others.
struct Layout {
  size_t width = kDefaultTableWidth;
  size_t form = 4;  // "form"; 0 when the form has a line of its own
  // Starts at the width of the head, so the column never gets narrower than its title.
  size_t mean = columns_of(kMeanHead);
  // All off at first, so that line_length() of a new layout measures the columns that cannot be
  // left out.
  bool spread = false, serial = false, efficiency = false, mean_sd = false;
  std::string count = "threads";  // "ranks" for the distributed pair

  // Has to mirror columns() and the indents in write_row: one blank before each column, two before
  // the check. With form at 4 and mean at 8, the fixed columns take 41 and all of them 82. At 80
  // columns efficiency (48), mean ± σ (57) and serial (64) fit, and min - max would make 82, so it
  // is dropped.
  size_t line_length() const {
    return (form > 0 ? 2 + form : 4) + 1 + kThreads + 1 + kMedian + (mean_sd ? 1 + mean : 0) +
           (spread ? 1 + kSpread : 0) + 1 + kSpeedup + (efficiency ? 1 + kEffic : 0) +
           (serial ? 1 + kSerial : 0) + 2 + kCheck;
  }
};

Layout layout_for(const PairResult& pair, size_t width) {
  Layout layout;
  layout.width = width;
  for (const Row& row : pair.rows) {
    // The 2 is room for the " *" that write_row appends to the serial form. It is added for every
    // row, so the marker cannot push the numbers out of line.
    layout.form = std::max(layout.form, row.form.size() + 2);
    layout.mean = std::max(layout.mean, columns_of(mean_and_deviation(row.timing)));
    if (row.ranks) layout.count = "ranks";
  }
  // Returns with the optional columns still off, even if some would fit now that the form is gone
  // from the line. The numbers then need 39 columns; a narrower width is simply overrun.
  if (layout.line_length() > width) {
    layout.form = 0;
    return layout;
  }
  // Each column is switched on, measured, and switched off again if the line became too long. A
  // failure does not end the loop: where mean ± σ is too wide, the narrower serial column may
  // still fit.
  for (bool* column : {&layout.efficiency, &layout.mean_sd, &layout.serial, &layout.spread}) {
    *column = true;
    if (layout.line_length() > width) *column = false;
  }
  return layout;
}

// The numbers of a row, or the column heads when `row` is null, after the form column.
std::string columns(const Layout& layout, const Row* row) {
  // The texts start as the heads and are replaced when there is a row. Heads and numbers thus go
  // through the same add() calls below, with the same widths.
  std::string threads = layout.count, median = "median", mean = kMeanHead, low_high = "min - max",
              speedup = "speed-up", efficiency = "effic.", serial = "serial", check = "check";
  if (row != nullptr) {
    threads = row->threads_granted < row->threads
                  ? std::to_string(row->threads_granted) + " of " + std::to_string(row->threads)
                  : std::to_string(row->threads);
    median = format_seconds(row->timing.median);
    mean = mean_and_deviation(row->timing);
    low_high = min_to_max(row->timing);
    speedup = optional_fixed(row->speedup, 2);
    efficiency = optional_fixed(row->efficiency, 2);
    serial = optional_fixed(row->serial_fraction, 3);
    check = row->verified ? "ok" : "FAILED";
  }
  std::string line;
  auto add = [&](const std::string& text, size_t width) {
    line += ' ';
    line += pad_columns_left(text, width);
  };
  // The order and conditions here must match line_length(), or the layout will be chosen for a
  // line of another length.
  add(threads, kThreads);
  add(median, kMedian);
  if (layout.mean_sd) add(mean, layout.mean);
  if (layout.spread) add(low_high, kSpread);
  add(speedup, kSpeedup);
  if (layout.efficiency) add(efficiency, kEffic);
  if (layout.serial) add(serial, kSerial);
  line += "  ";
  // Last in the line, so it is not padded: "ok" and "FAILED" both start at the same column.
  line += check;
  return line;
}

void write_row(std::ostream& out, const Row& row, const Layout& layout) {
  const std::string form = row.form + (row.baseline ? " *" : "");
  std::string line;
  if (layout.form > 0) {
    line = "  " + pad_right(form, layout.form) + columns(layout, &row);
  } else {
    // Without a form column the name goes out at once on its own line, and the numbers follow on
    // the next, indented by four as line_length() assumes.
    out << "  " << form << '\n';
    line = "    " + columns(layout, &row);
  }
  const std::string note = row_notes(row);
  // The note stays on the row's line when it fits with two blanks in front; otherwise it goes
  // below, indented deeper than the row.
  if (note.empty()) {
    out << line << '\n';
  } else if (columns_of(line) + 2 + note.size() <= layout.width) {
    out << line << "  " << note << '\n';
  } else {
    out << line << '\n' << wrap(note, layout.width, "      ", "      ");
  }
}

}  // namespace

std::string mean_and_deviation(const Timing& timing) {
  const std::string mean = format_seconds(timing.mean);
  // A single run has no deviation, so the mean stands alone.
  if (timing.seconds.size() < 2) return mean;
  // The deviation in the mean's unit and to its decimals: "17.9 ± 0.4 ms".
  const size_t blank = mean.find(' ');
  // The unit is read back from the formatted mean, so the deviation can never appear in a
  // different one. A mean of "17.9 ms" with a deviation of 0.0004 s is scaled by 1e3 and gives
  // "17.9 ± 0.4 ms". A unit other than s or ms is taken as microseconds, without decimals.
  const std::string unit = mean.substr(blank + 1);
  const double scale = unit == "s" ? 1 : unit == "ms" ? 1e3 : 1e6;
  const int decimals = unit == "s" ? 3 : unit == "ms" ? 1 : 0;
  return mean.substr(0, blank) + " ± " + fixed(timing.stddev * scale, decimals) + " " + unit;
}

std::string runs_per_row(const Report& report) {
  const std::string warmup = report.warmup == 0   ? "no warm-up"
                             : report.warmup == 1 ? "1 warm-up"
                                                  : std::to_string(report.warmup) + " warm-ups";
  return warmup + " and " + std::to_string(report.repeat) +
         (report.repeat == 1 ? " timed run" : " timed runs") + " per row";
}

// Compares the load at the start with the cores this run leaves free, and returns an empty text
// when there is nothing to warn about. With 8 cores and 6 threads at most, 2 are free, so a load
// up to 2 + kContendedLoad passes in silence.
std::string load_warning(double load, int logical_cores, int busiest) {
  // At least one core, so that the clamp below has an upper bound no lower than its lower one even
  // when the core count is reported as 0.
  const int cores = std::max(1, logical_cores);
  const int used = std::clamp(busiest, 0, cores);
  const int free_cores = cores - used;
  if (load <= free_cores + kContendedLoad) return "";
  const std::string start = "the load average is " + fixed(load, 2) + " at the start, ";
  const std::string cores_text =
      std::to_string(cores) + (cores == 1 ? " logical core" : " logical cores");
  std::string what;
  if (free_cores == 0)
    what = cores == 1 ? "and this run needs the only logical core"
                      : "and this run needs all " + cores_text;
  else if (free_cores == cores)
    what = "more than the " + cores_text + (cores == 1 ? " there is" : " there are");
  else
    what = "more than the " + std::to_string(free_cores) + " of " + cores_text +
           " that this run leaves free";
  return start + what + ": other programs are busy, so expect contended rows";
}

// Gives the closing lines in a fixed order: the interruption if there was one, the verdict on
// verification in every case, and the contended rows if any. They come back unwrapped and
// unescaped, as each output format treats them in its own way.
std::vector<std::string> summary_lines(const Report& report) {
  std::vector<std::string> lines;
  if (report.interrupted_by != 0) {
    const auto complete = std::count_if(report.pairs.begin(), report.pairs.end(),
                                        [](const PairResult& p) { return !p.incomplete; });
    const size_t partial = partial_rows(report);
    lines.push_back(
        "INCOMPLETE: stopped by signal " + std::to_string(report.interrupted_by) + " after " +
        std::to_string(complete) + (complete == 1 ? " complete pair" : " complete pairs") +
        "; the results above are what was measured" +
        (partial == 0 ? std::string(".")
                      : std::string("; the row marked partial was stopped before all its runs "
                                    "and has no speed-up.")));
  }
  // After an interruption the claim is narrowed to the results shown, since the other pairs never
  // ran. The failure text points to lines "above", so the summary must be written after the pairs.
  lines.push_back(report.verified() ? (report.interrupted_by != 0 ? "All results shown verified."
                                                                  : "All results verified.")
                                    : "VERIFICATION FAILED: see the FAILED lines above.");
  const std::vector<std::string> contended = contended_rows(report);
  if (!contended.empty()) {
    std::string list;
    for (const std::string& row : contended) list += (list.empty() ? "" : ", ") + row;
    lines.push_back("Contended rows: " + list +
                    ". Other programs used the processor while these rows ran, so their "
                    "times are too long and their speed-ups too low; rerun them on an idle "
                    "machine (--only PAIR runs just those pairs).");
  }
  return lines;
}

void write_header(std::ostream& out, const Report& report, size_t width) {
  const Machine& m = report.machine;
  std::string openmp =
      m.openmp_version + ", default team of " + threads_text(m.openmp_default_team);
  if (!m.openmp_limits.empty()) {
    openmp += "; teams limited by the inherited";
    for (size_t i = 0; i < m.openmp_limits.size(); ++i)
      openmp += (i == 0 ? " " : ", ") + m.openmp_limits[i];
  }
  // Each label is 11 characters wide and the continuation indent is 11 blanks, so wrapped text
  // lines up under its first line; a new label has to keep that width.
  out << "parprimes speed-up report\n"
      << wrap(m.cpu + ", " + std::to_string(m.logical_cores) + " logical cores", width,
              "  machine  ", "           ")
      << wrap(m.compiler + ", " + m.build_type, width, "  build    ", "           ")
      << wrap(openmp, width, "  OpenMP   ", "           ")
      << wrap(runs_per_row(report) +
                  ", median wall time; mean ± σ: the runs' mean and standard deviation; "
                  "speed-up = serial median / median (* marks the serial form); efficiency = "
                  "speed-up / threads; serial = the Karp-Flatt serial fraction (see --help); "
                  "noisy: max - min above " +
                  std::to_string(static_cast<int>(kNoisySpread * 100)) +
                  "% of the median; short: a median below what its clock times well; "
                  "contended: other programs used the processor during the row's runs",
              width, "  timing   ", "           ")
      << wrap("every parallel result against its serial form; counts against " + m.oracle, width,
              "  checks   ", "           ");
  if (report.context.load_at_start) {
    // max_element on an empty list returns end(), which must not be read, so an empty list counts
    // as one thread.
    const int most = report.threads.empty()
                         ? 1
                         : *std::max_element(report.threads.begin(), report.threads.end());
    const std::string warning = load_warning(*report.context.load_at_start, m.logical_cores, most);
    if (!warning.empty()) out << wrap(warning, width, "  load     ", "           ");
  }
}

void write_pair(std::ostream& out, const PairResult& pair, size_t width) {
  // Computed once for the pair and shared by the heads and all its rows; a layout per row would
  // break the alignment.
  const Layout layout = layout_for(pair, width);
  out << "\n"
      << wrap(pair.name + " (bound " + short_count(pair.bound) + ")" +
                  (pair.incomplete ? " INCOMPLETE: stopped before all its rows ran" : ""),
              width, "", "  ");
  // With no form column the head takes two lines as well, with the indents that write_row uses for
  // the name and the numbers.
  out << (layout.form > 0 ? "  " + pad_right("form", layout.form) : "  form\n    ")
      << columns(layout, nullptr) << '\n';
  for (const Row& row : pair.rows) write_row(out, row, layout);
  // A pair stopped before it said how its results are checked has no check line.
  if (!pair.check.empty()) out << wrap(pair.check, width, "  check: ", "    ");
  for (const std::string& f : pair.failures) out << wrap(f, width, "  FAILED: ", "    ");
}

void write_summary(std::ostream& out, const Report& report, size_t width) {
  out << "\n";
  for (const std::string& line : summary_lines(report)) out << wrap(line, width, "", "  ");
}

void write_table(std::ostream& out, const Report& report, size_t width) {
  write_header(out, report, width);
  for (const PairResult& pair : report.pairs) write_pair(out, pair, width);
  write_summary(out, report, width);
}

}  // namespace parprimes::report
