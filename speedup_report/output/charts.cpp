/*
 * Draws a report as SVG charts returned as strings: the best speed-up of each pair, one pair's
 * speed-up against threads or ranks, and timed runs as points. The speed-up charts read the
 * speedup and serial_fraction that compute_speedups fills, so it must have run before them; a row
 * without a speed-up is left out of them. Marks come from mark_names in all three charts, and a
 * marked row is drawn hollow in the speed-up charts. Series hold pointers into the pair's rows, so
 * the pair must stay unchanged while its chart is drawn.
 */
#include "output/charts.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "measure/stats.h"
#include "output/svg.h"
#include <parprimes/text.h>

namespace parprimes::report {

using text::fixed;

namespace {

// Okabe-Ito, told apart with colour-blind eyes too; each series also gets a shape and a dash.
constexpr const char* kColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                    "#E69F00", "#56B4E9", "#000000"};
// Shapes and dashes cycle together every 4 series and colours every 7, so the full combination
// first repeats after 28. Series 0 and 4 share a circle and a solid line but differ in colour.
constexpr Shape kShapes[] = {Shape::circle, Shape::square, Shape::triangle, Shape::diamond};
constexpr const char* kDashes[] = {"", "7 3", "2 3", "9 3 2 3"};

std::string colour(size_t i) {
  return kColours[i % std::size(kColours)];
}
Shape shape(size_t i) {
  return kShapes[i % std::size(kShapes)];
}
// The result is appended to other attributes, hence its leading space; a solid line adds no
// attribute at all.
std::string dash(size_t i) {
  const std::string d = kDashes[i % std::size(kDashes)];
  return d.empty() ? "" : " stroke-dasharray=\"" + d + "\"";
}

// Calling rfind with position 0 tests for a prefix: a warning that merely contains the word
// further on does not count.
bool warned(const Row& row, std::string_view kind) {
  return std::any_of(row.warnings.begin(), row.warnings.end(),
                     [&](const std::string& w) { return w.rfind(kind, 0) == 0; });
}

std::string count_words(int count, bool ranks) {
  return std::to_string(count) + (ranks ? " rank" : " thread") + (count == 1 ? "" : "s");
}

// The short names of a row's marks: "failed, contended, noisy".
std::string mark_names(const Row& row) {
  std::string names;
  // The separator goes in front of every name but the first, so an unmarked row yields an empty
  // string, which callers test to choose a filled or hollow shape.
  auto add = [&](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
  if (!row.verified) add("failed");
  if (row.partial()) add("partial");
  if (row.contended) add("contended");
  if (warned(row, "noisy")) add("noisy");
  if (warned(row, "short")) add("short");
  return names;
}

}  // namespace

// The long form of the marks, for tooltips. It covers more than mark_names: threads that were not
// granted, a missing serial form and other warnings give a reason here but no mark.
std::vector<std::string> row_reasons(const Row& row) {
  std::vector<std::string> reasons;
  if (!row.verified)
    reasons.push_back("failed its check: its result disagreed, so it has no speed-up");
  if (row.partial())
    reasons.push_back(partial_mark(row) +
                      ": a signal stopped the report during it, so its numbers are of these runs "
                      "alone and it has no speed-up");
  // Processor seconds over wall seconds gives cores in use: 3 s used by others during 2 s of runs
  // reads as 1.50 cores. A total of 0 shows 0 instead of dividing by it.
  if (row.contended)
    reasons.push_back(
        "contended: other programs used " +
        fixed(row.total_run_seconds > 0 ? row.others_cpu_seconds / row.total_run_seconds : 0, 2) +
        " cores while it ran, so its time is too long and its speed-up too low");
  for (const std::string& w : row.warnings) {
    if (w.rfind("noisy", 0) == 0)
      reasons.push_back(w + ": its runs differ by more than " +
                        std::to_string(static_cast<int>(kNoisySpread * 100)) +
                        "% of their median, so the median is uncertain");
    else if (w.rfind("short", 0) == 0)
      reasons.push_back(w + ": its median is below what its clock times well");
    else
      reasons.push_back(w);
  }
  if (row.threads_granted < row.threads)
    reasons.push_back("ran " + std::to_string(row.threads_granted) + " of " +
                      count_words(row.threads, row.ranks) + ": the others were not granted");
  if (!row.comparable) reasons.push_back("no serial form to compare with");
  return reasons;
}

// Fewer threads granted, or no serial form, does not make a row untrustworthy, since neither is
// among the marks.
bool trustworthy(const Row& row) {
  return row.verified && mark_names(row).empty();
}

namespace {

// Every text and line of a chart is drawn in these, in pixels of its viewBox.
constexpr double kWidth = 440;
constexpr const char* kAxis = "stroke=\"#333\" stroke-width=\"1\"";
constexpr const char* kGrid = "stroke=\"#ddd\" stroke-width=\"1\"";
constexpr const char* kMuted = "fill=\"#555\"";

// The row whose speed-up is the pair's best, or null.
const Row* best_row(const PairResult& pair) {
  // Strict comparison keeps the earlier of two equal rows. The best may still be below 1, when
  // every parallel form was slower than its serial one.
  const Row* best = nullptr;
  for (const Row& row : pair.rows)
    if (!row.baseline && row.speedup && (best == nullptr || *row.speedup > *best->speedup))
      best = &row;
  return best;
}

}  // namespace

std::string summary_chart(const Report& report) {
  const int cores = report.machine.logical_cores;
  // The axis reaches at least 1 and the core count, because both get a vertical line below. With 8
  // cores and a best speed-up of 6.5, top is 8 * 1.08 = 8.64.
  double top = std::max(1.0, static_cast<double>(cores));
  for (const PairResult& pair : report.pairs)
    if (const Row* best = best_row(pair)) top = std::max(top, *best->speedup);
  top *= 1.08;
  const double band = 40, left = 8, right = kWidth - 14;
  // 12 pixels above the bands and 34 below for the tick labels and axis name; three pairs give 12
  // + 120 + 34 = 166.
  const double height = 12 + band * static_cast<double>(report.pairs.size()) + 34;
  std::string desc;
  for (const PairResult& pair : report.pairs) {
    const Row* best = best_row(pair);
    desc += pair.name +
            (best ? ": best speed-up " + fixed(*best->speedup, 2) + " at " +
                        count_words(best->threads, best->ranks) + ", ideal " +
                        std::to_string(std::min(best->threads_granted, cores))
                  : ": no speed-up") +
            ". ";
  }
  Svg svg(kWidth, height,
          "Best speed-up of each pair against the ideal and the " + std::to_string(cores) +
              " logical cores",
          desc);
  const Scale x{0, top, left, right};
  const double bottom = height - 34;
  for (const double t : nice_ticks(0, top, 7)) {
    svg.line(x(t), 12, x(t), bottom, kGrid);
    svg.text(x(t), bottom + 14, tick_label(t), "middle", kMuted);
  }
  svg.text((left + right) / 2, bottom + 28, "speed-up (serial median / median)", "middle");
  double y = 12;
  for (const PairResult& pair : report.pairs) {
    const Row* best = best_row(pair);
    std::string label = pair.name + ": ";
    if (best == nullptr) {
      label += "no speed-up (no verified parallel row)";
    } else {
      // More threads than cores do not raise the ideal: 16 granted on 8 cores give 8, while 2
      // granted give 2.
      const int ideal = std::min(best->threads_granted, cores);
      label += fixed(*best->speedup, 2) + " of ideal " + std::to_string(ideal) + " (" + best->form +
               ", " + count_words(best->threads, best->ranks) + ")";
      const std::string marks = mark_names(*best);
      if (!marks.empty()) label += " [" + marks + "]";
      // A marked best row is drawn hollow, as marked points are in the pairs' charts.
      svg.rect(left, y + 18, x(*best->speedup) - left, 14,
               marks.empty() ? "fill=\"#0072B2\""
                             : "fill=\"#fff\" stroke=\"#0072B2\" stroke-width=\"2\"");
      // The ideal's tick runs 3 pixels past the bar at either end, so it stays visible where the
      // bar covers it.
      svg.line(x(ideal), y + 15, x(ideal), y + 35, "stroke=\"#000\" stroke-width=\"2.5\"");
    }
    svg.text(left, y + 13, label);
    y += band;
  }
  // Drawn after the bars so that the reference lines lie over them.
  svg.line(x(1), 12, x(1), bottom, "stroke=\"#555\" stroke-dasharray=\"4 3\"");
  svg.line(x(cores), 6, x(cores), bottom, "stroke=\"#555\" stroke-dasharray=\"1 3\"");
  svg.text(x(cores) - 3, 9, std::to_string(cores) + " cores", "end", kMuted);
  svg.line(left, bottom, right, bottom, kAxis);
  return svg.str();
}

namespace {

// One parallel form's rows of a pair, in thread (or rank) order.
struct Series {
  std::string form;
  std::vector<const Row*> rows;
};

// Groups rows by form in order of first appearance. That order is the index from which
// speedup_chart takes colour, shape and dash, and no series is ever empty.
std::vector<Series> series_of(const PairResult& pair, bool ranks) {
  std::vector<Series> all;
  for (const Row& row : pair.rows) {
    if (row.baseline || row.ranks != ranks || !row.speedup) continue;
    auto s =
        std::find_if(all.begin(), all.end(), [&](const Series& k) { return k.form == row.form; });
    // insert may move the vector's storage, so s is taken afresh from its result before it is
    // used.
    if (s == all.end()) s = all.insert(all.end(), Series{row.form, {}});
    s->rows.push_back(&row);
  }
  // Thread order lets the line run from left to right and lets series_fraction take the last value
  // it meets.
  for (Series& s : all)
    std::sort(s.rows.begin(), s.rows.end(),
              [](const Row* a, const Row* b) { return a->threads < b->threads; });
  return all;
}

// The speed-ups of a row's slowest and fastest runs.
std::pair<double, double> run_speedups(const Row& row) {
  // Speed-up times median gives back the baseline's median. With speed-up 3 and median 2 s that is
  // 6 s, so runs between 1.5 and 2.4 s span speed-ups from 2.5 (slowest) to 4 (fastest).
  const double serial = *row.speedup * row.timing.median;
  if (row.timing.min <= 0 || row.timing.max <= 0) return {*row.speedup, *row.speedup};
  return {serial / row.timing.max, serial / row.timing.min};
}

// The Karp-Flatt fraction of the series' row with the most threads granted that has one.
std::optional<double> series_fraction(const Series& s) {
  // Each fraction found replaces the one before: with values at 2 and 4 threads and none at 8, the
  // one at 4 is used.
  std::optional<double> e;
  for (const Row* row : s.rows)
    if (row->serial_fraction) e = row->serial_fraction;
  return e;
}

// A curve y(p) sampled from 1 to `most`, evenly on the logarithmic axis.
std::vector<std::pair<double, double>> curve(const Scale& x, const Scale& y, double most,
                                             double (*value)(double, double), double arg) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i <= 40; ++i) {
    // Equal steps in the exponent are equal steps on a logarithmic axis: for most = 16, i = 10
    // gives p = 2 and i = 20 gives p = 4.
    const double p = std::pow(most, i / 40.0);
    points.emplace_back(x(p), y(value(p, arg)));
  }
  return points;
}

// Takes the same two arguments as amdahl, so that curve can be handed either function.
double ideal(double p, double cores) {
  return std::min(p, cores);
}
// The inverse of karp_flatt: e = 1/9 at p = 4 gives 1 / (1/9 + 2/9) = 3, the speed-up that
// fraction came from.
double amdahl(double p, double e) {
  return 1 / (e + (1 - e) / p);
}

// Builds the chart's description in words, such as "form: 1.90 at 2, 3.00 at 4; Karp-Flatt serial
// fraction 0.111; ".
std::string series_text(const Series& s) {
  std::string text = s.form + ":";
  for (const Row* row : s.rows) {
    text.append(" ").append(fixed(*row->speedup, 2)).append(" at ");
    text.append(std::to_string(row->threads));
    if (!trustworthy(*row)) text.append(" (").append(mark_names(*row)).append(")");
    text += ",";
  }
  // Turns the comma after the last row into a semicolon. This relies on the series having a row;
  // without one it would overwrite the colon after the form.
  text.back() = ';';
  if (const auto e = series_fraction(s))
    text += " Karp-Flatt serial fraction " + fixed(*e, 3) + ";";
  return text + " ";
}

// A legend entry: a short line with the series' marker, then its words.
std::string legend_item(size_t i, const std::string& words, bool amdahl_curve = false) {
  Svg swatch(30, 12, words, words);
  if (amdahl_curve) {
    swatch.line(1, 6, 29, 6,
                "stroke=\"" + colour(i) + "\" stroke-width=\"1.5\" stroke-dasharray=\"1 3\"");
  } else {
    swatch.line(1, 6, 29, 6, "stroke=\"" + colour(i) + "\" stroke-width=\"2\"" + dash(i));
    swatch.marker(15, 6, shape(i), 8, "fill=\"" + colour(i) + "\"");
  }
  // These words stand in the HTML outside the swatch, so they are escaped here.
  return "<li>" + swatch.str() + html_escape(words) + "</li>";
}

struct Frame {
  Scale x, y;
  double bottom = 0, top = 0;
  std::set<int> counts;
};

// The frame of a speed-up chart: scales, grid, ticks, axis names, speed-up 1, the ideal and
// the cores.
Frame draw_frame(Svg& svg, const std::vector<Series>& all, int cores, bool ranks, double height) {
  Frame f;
  // Starting with 1 puts a tick at the left end even if no parallel row ran on one thread, and
  // keeps rbegin valid.
  f.counts = {1};
  double highest = 1;
  for (const Series& s : all)
    for (const Row* row : s.rows) {
      f.counts.insert(row->threads);
      // Measured by the fastest run instead of the median, so that the bars from slowest to
      // fastest run fit.
      highest = std::max(highest, run_speedups(*row).second);
    }
  const double most = *f.counts.rbegin();
  // Leaves room for the ideal at the largest count: counts up to 4 on 8 cores with a fastest run
  // at 3.2 give 1.1 * 4 = 4.4.
  const double top = 1.1 * std::max(highest, std::min(most, static_cast<double>(cores)));
  f.bottom = height - 40;
  f.top = 10;
  // A logarithmic axis cannot start at 0; the factor 1.3 leaves the same margin on both sides.
  f.x = Scale{1 / 1.3, most * 1.3, 44, kWidth - 12, true};
  // Bottom comes before top because SVG's y grows downwards.
  f.y = Scale{0, top, f.bottom, f.top};
  for (const double t : nice_ticks(0, top, 6)) {
    svg.line(44, f.y(t), kWidth - 12, f.y(t), kGrid);
    svg.text(40, f.y(t) + 4, tick_label(t), "end", kMuted);
  }
  for (const int c : f.counts) {
    svg.line(f.x(c), f.bottom, f.x(c), f.bottom + 4, kAxis);
    svg.text(f.x(c), f.bottom + 16, std::to_string(c), "middle", kMuted);
  }
  svg.line(44, f.bottom, kWidth - 12, f.bottom, kAxis);
  svg.line(44, f.top, 44, f.bottom, kAxis);
  svg.text((44 + kWidth - 12) / 2, height - 8, ranks ? "MPI ranks" : "threads", "middle");
  svg.text(12, f.top + 2, "speed-up", "start", "font-weight=\"bold\" dy=\"0.8em\" fill=\"#333\"");
  svg.line(44, f.y(1), kWidth - 12, f.y(1), "stroke=\"#777\" stroke-dasharray=\"4 3\"");
  svg.path(curve(f.x, f.y, most * 1.3, ideal, cores),
           "stroke=\"#000\" stroke-width=\"1\" stroke-dasharray=\"6 2 1 2\"");
  // With counts up to 4 the axis ends at 5.2, so a line for 8 cores would fall outside it and is
  // left out.
  if (cores <= most * 1.3) {
    svg.line(f.x(cores), f.top, f.x(cores), f.bottom, "stroke=\"#999\" stroke-dasharray=\"1 3\"");
    svg.text(f.x(cores) - 3, f.top + 10, std::to_string(cores) + " cores", "end", kMuted);
  }
  return f;
}

}  // namespace

// Shows either the thread rows or the rank rows; a pair with both needs a call for each. Returns
// an empty string when no such parallel row has a speed-up.
std::string speedup_chart(const PairResult& pair, int cores, bool ranks) {
  const std::vector<Series> all = series_of(pair, ranks);
  if (all.empty()) return "";
  std::string desc;
  for (const Series& s : all) desc += series_text(s);
  Svg svg(kWidth, 290,
          pair.name + ": speed-up against " + (ranks ? "MPI ranks" : "threads") +
              ", with the ideal and each form's Amdahl curve",
          desc);
  const Frame f = draw_frame(svg, all, cores, ranks, 290);
  std::string legend;
  for (size_t i = 0; i < all.size(); ++i) {
    const Series& s = all[i];
    const std::string stroke = "stroke=\"" + colour(i) + "\"";
    // The Amdahl curve goes in before the measured line and markers, which therefore lie on top of
    // it.
    if (const auto e = series_fraction(s))
      // Up to the most threads run, where it meets the speed-up it came from.
      svg.path(curve(f.x, f.y, *f.counts.rbegin(), amdahl, *e),
               stroke + " stroke-width=\"1.3\" stroke-dasharray=\"1 3\"");
    std::vector<std::pair<double, double>> line;
    for (const Row* row : s.rows) line.emplace_back(f.x(row->threads), f.y(*row->speedup));
    svg.path(line, stroke + " stroke-width=\"2\"" + dash(i));
    for (const Row* row : s.rows) {
      const auto [low, high] = run_speedups(*row);
      svg.line(f.x(row->threads), f.y(low), f.x(row->threads), f.y(high), stroke);
      const std::string marks = mark_names(*row);
      std::string tip = s.form + ", " + count_words(row->threads, row->ranks) + ": speed-up " +
                        fixed(*row->speedup, 2) + " (runs " + fixed(low, 2) + " to " +
                        fixed(high, 2) + ")";
      // The tooltip spells out why a marker is hollow, and also carries reasons that leave it
      // filled, such as threads not granted.
      for (const std::string& reason : row_reasons(*row)) tip += "; " + reason;
      svg.marker(f.x(row->threads), f.y(*row->speedup), shape(i), 10,
                 marks.empty() ? "fill=\"" + colour(i) + "\""
                               : "fill=\"#fff\" " + stroke + " stroke-width=\"2\"",
                 tip);
    }
    legend += legend_item(i, s.form);
    if (series_fraction(s)) legend += legend_item(i, "Amdahl, " + s.form, true);
  }
  legend +=
      "<li class=\"key\">dash-dot: ideal (up to the cores); dashed: speed-up 1; bars: "
      "slowest to fastest run; hollow: marked row</li>";
  return svg.str() + "<ul class=\"legend\">" + legend + "</ul>";
}

// Unlike the speed-up charts, this keeps serial rows and rows without a speed-up. old_runs stays
// empty, and when that holds for every line runs_chart draws no old runs.
std::vector<RunsLine> runs_lines(const PairResult& pair) {
  std::vector<RunsLine> lines;
  for (const Row& row : pair.rows)
    lines.push_back(
        {row.form + ", " + count_words(row.threads, row.ranks) + (row.baseline ? " (serial)" : ""),
         row.timing.seconds,
         {},
         mark_names(row)});
  return lines;
}

namespace {

// The unit of a time axis whose largest value is `most` seconds: its factor and name.
std::pair<double, const char*> time_unit(double most) {
  // A largest time of 0.25 s gives milliseconds, with factor 1000.
  if (most >= 1) return {1, "s"};
  if (most >= 1e-3) return {1e3, "ms"};
  return {1e6, "us"};
}

// Runs as points across a band, nudged up and down in turn so that equal times stay apart.
void draw_runs(Svg& svg, const Scale& x, double y, const std::vector<double>& runs, bool old,
               const std::string& what) {
  for (size_t k = 0; k < runs.size(); ++k) {
    // A skipped value still uses up its number, so the tooltips keep each run's place in the list.
    if (!std::isfinite(runs[k])) continue;
    // Offsets go through -4, -2, 0, 2 and 4 pixels, then start again with the sixth run; they
    // carry no meaning.
    const double nudge = static_cast<double>(k % 5) * 2.0 - 4.0;
    const std::string tip = what + " run " + std::to_string(k + 1) + ": " + format_seconds(runs[k]);
    if (old)
      svg.marker(x(runs[k]), y + nudge, Shape::diamond, 7,
                 "fill=\"none\" stroke=\"#555\" stroke-width=\"1.2\"", tip);
    else
      svg.marker(x(runs[k]), y + nudge, Shape::circle, 6, "fill=\"#0072B2\" fill-opacity=\"0.7\"",
                 tip);
  }
  // The median bar is taken over the finite runs alone, and a band with none gets no bar.
  std::vector<double> finite;
  for (const double r : runs)
    if (std::isfinite(r)) finite.push_back(r);
  if (finite.empty()) return;
  const double median = summarize(finite).median;
  svg.line(x(median), y - 8, x(median), y + 8, "stroke=\"#000\" stroke-width=\"2\"");
}

}  // namespace

std::string runs_chart(const std::string& what, const std::vector<RunsLine>& lines) {
  bool with_old = false;
  double most = 0;
  for (const RunsLine& l : lines) {
    with_old = with_old || !l.old_runs.empty();
    // One scale covers all lines, old and new runs alike, so positions can be compared across
    // bands.
    for (const auto* runs : {&l.runs, &l.old_runs})
      for (const double r : *runs)
        if (std::isfinite(r)) most = std::max(most, r);
  }
  // With no run above zero the axis would have no length, so it spans a nominal second.
  if (!(most > 0)) most = 1;
  // One line with old runs makes every band taller, which keeps the spacing even.
  const double band = with_old ? 56 : 38;
  const double bottom = 6 + band * static_cast<double>(lines.size());
  const double height = bottom + 36;
  std::string desc = "Every timed run as a point, the median as a bar";
  desc += with_old ? "; the old report's runs as hollow diamonds below the new. " : ". ";
  for (const RunsLine& l : lines) {
    desc += l.label + ": " + std::to_string(l.runs.size()) + " runs" +
            (l.marks.empty() ? "" : ", marked " + l.marks) + ". ";
  }
  Svg svg(kWidth, height, what, desc);
  const auto [factor, unit] = time_unit(most);
  const Scale x{0, most * 1.08, 10, kWidth - 14};
  // Ticks are chosen in the displayed unit and divided back to seconds for placing: for 0.25 s the
  // range is 0 to 270 ms, and a tick at 100 is drawn at x(0.1).
  for (const double t : nice_ticks(0, most * 1.08 * factor, 6)) {
    svg.line(x(t / factor), 6, x(t / factor), bottom, kGrid);
    svg.text(x(t / factor), bottom + 14, tick_label(t), "middle", kMuted);
  }
  svg.line(10, bottom, kWidth - 14, bottom, kAxis);
  svg.text(kWidth / 2, bottom + 30, std::string("seconds per run, in ") + unit, "middle");
  double y = 6;
  for (const RunsLine& l : lines) {
    svg.text(10, y + 12, l.label + (l.marks.empty() ? "" : "  \u26A0 " + l.marks), "start",
             l.marks.empty() ? "" : "fill=\"#8a3b00\"");
    // With old runs present, the tooltips say "new" or "old" to tell the two apart; otherwise they
    // name the line.
    draw_runs(svg, x, y + 26, l.runs, false, with_old ? "new" : l.label);
    if (with_old) {
      draw_runs(svg, x, y + 44, l.old_runs, true, "old");
      svg.text(10, y + 47, "old", "start", kMuted);
    }
    y += band;
  }
  return svg.str();
}

}  // namespace parprimes::report
