#include "output/plot.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "measure/machine.h"
#include "output/formats.h"
#include "output/output_file.h"
#include <parprimes/process.h>
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

// A gnuplot single-quoted string: no escapes are processed inside, and '' stands for '.
std::string gnuplot_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The Okabe-Ito palette without its pale yellow, then three of Paul Tol's muted colours
// (indigo, wine, olive), all told apart with colour-blind eyes too: the report's ten curves
// each get a colour of their own.
constexpr const char* kColours[] = {"#000000", "#E69F00", "#56B4E9", "#009E73", "#0072B2",
                                    "#D55E00", "#CC79A7", "#332288", "#882255", "#999933"};
// Filled markers (circle, square, triangles, diamond) and each one's hollow form, in a cycle
// of five beside the colours' ten.
constexpr int kFilledPoints[] = {7, 5, 9, 11, 13};
constexpr int kHollowPoints[] = {6, 4, 8, 10, 12};

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directory_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

struct Point {
  double speedup, low, high;  // the median's speed-up, and those of the slowest and fastest runs
  bool doubtful;              // contended or noisy: drawn hollow
};

struct Curve {
  std::string title;
  bool ranks = false;  // counts MPI ranks: drawn against the rank axis
  std::map<int, Point> points;
};

bool is_noisy(const Row& row) {
  return std::any_of(row.warnings.begin(), row.warnings.end(),
                     [](const std::string& w) { return w.rfind("noisy", 0) == 0; });
}

std::string count_tics(const std::set<int>& counts) {
  std::string tics;
  for (const int t : counts)
    tics += (tics.empty() ? "" : ", ") + std::string("'") + std::to_string(t) + "' " +
            std::to_string(t);
  return tics;
}

std::string load_text(const std::optional<double>& load) {
  if (!load) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *load);
  return text;
}

// What the plot shows: one curve per parallel form, its points in thread (or rank) order, and
// the extent of the axes.
struct Curves {
  std::vector<Curve> curves;
  std::set<int> thread_counts, rank_counts;
  int fewest = 1, most = 1;  // the least and greatest count on either axis
  double top = 1;            // the top of the frame
};

Curves collect_curves(const Report& report) {
  Curves c;
  double highest = 1;
  for (const PairResult& pair : report.pairs) {
    for (const Row& row : pair.rows) {
      if (row.baseline || !row.speedup || row.timing.min <= 0) continue;
      const std::string title = pair.name + ": " + row.form + (row.ranks ? " (ranks)" : "");
      auto curve = std::find_if(c.curves.begin(), c.curves.end(),
                                [&](const Curve& k) { return k.title == title; });
      if (curve == c.curves.end())
        curve = c.curves.insert(c.curves.end(), Curve{title, row.ranks, {}});
      const double serial_median = *row.speedup * row.timing.median;
      const Point point{*row.speedup, serial_median / row.timing.max,
                        serial_median / row.timing.min, row.contended || is_noisy(row)};
      curve->points[row.threads] = point;
      (row.ranks ? c.rank_counts : c.thread_counts).insert(row.threads);
      highest = std::max(highest, point.high);
    }
  }
  if (c.thread_counts.empty()) c.thread_counts = {1, 2};
  c.fewest = std::min(*c.thread_counts.begin(), c.rank_counts.empty() ? 1 : *c.rank_counts.begin());
  c.most = std::max(*c.thread_counts.rbegin(), c.rank_counts.empty() ? 1 : *c.rank_counts.rbegin());
  // The ideal speed-up is the thread count up to the cores there are, and flat beyond: it
  // stays inside the frame, whose top clears it and every error bar.
  const int cores = report.machine.logical_cores;
  c.top = 1.12 * std::max(highest, static_cast<double>(std::min(c.most, cores)));
  return c;
}

// The terminal, the output file, and the title with a line under it with when, from which
// source and on how busy a machine, centred on the whole picture (the legend takes the right
// of it) above the rank axis.
std::string script_header(const Report& report, const std::string& plot_path,
                          std::string_view terminal) {
  const ReportContext& c = report.context;
  std::string s;
  s += "# Speed-up against threads, written by speedup_report. To draw it again, run gnuplot\n";
  s += "# on this file from its own directory: the plot is written beside it.\n";
  if (plot_format(plot_path) == PlotFormat::png)
    s += "set terminal " + std::string(terminal) +
         " size 1200,720 noenhanced font 'sans,12' background rgb 'white'\n";
  else
    s += "set terminal svg size 1200,720 dynamic noenhanced font 'sans,12' background rgb "
         "'white'\n";
  s += "set output " + gnuplot_quoted(base_name(plot_path)) + "\n";
  s += "set tmargin 7\n";
  s += "set label 101 " +
       gnuplot_quoted("parprimes speed-up (" + report.machine.cpu + ", " +
                      std::to_string(report.machine.logical_cores) + " logical cores)") +
       " at screen 0.5, screen 0.965 center font 'sans,14'\n";
  s += "set label 102 " +
       gnuplot_quoted((c.date_utc.empty() ? std::string("date unknown") : c.date_utc) +
                      ", commit " + (c.commit.empty() ? std::string("unknown") : c.commit) +
                      ", load average " + load_text(c.load_at_start) + " at the start, " +
                      load_text(c.load_at_end) + " at the end") +
       " at screen 0.5, screen 0.93 center\n";
  return s;
}

// The axes, their labels and ranges, the legend, the grid, and the core count marked.
std::string script_axes(const Curves& curves, int cores) {
  std::string s;
  s += "set xlabel 'threads' offset 0, 0.5\n";
  s += "set ylabel 'speed-up (serial median / median; bars: slowest to fastest run)'\n";
  // The legend to the right of the frame, clear of the axis labels.
  s += "set key outside right top vertical Left reverse width 1 spacing 1.2\nset grid\n";
  s += "set logscale x 2\n";
  char line[160];
  std::snprintf(line, sizeof line, "set xrange [%.4f:%.4f]\nset yrange [0:%.3f]\n",
                curves.fewest / 1.3, curves.most * 1.3, curves.top);
  s += line;
  s += "set xtics (" + count_tics(curves.thread_counts) + ") nomirror\n";
  if (!curves.rank_counts.empty()) {
    // MPI ranks are processes, not threads: an axis of their own along the top.
    s += "set x2label 'MPI ranks (distributed pair)'\nset logscale x2 2\n";
    std::snprintf(line, sizeof line, "set x2range [%.4f:%.4f]\n", curves.fewest / 1.3,
                  curves.most * 1.3);
    s += line;
    s += "set x2tics (" + count_tics(curves.rank_counts) + ")\n";
  }
  if (cores >= curves.fewest && cores <= curves.most) {
    s += "set arrow from " + std::to_string(cores) + ", graph 0 to " + std::to_string(cores) +
         ", graph 1 nohead dashtype 3 linewidth 1.5 linecolor rgb 'gray30'\n";
    s += "set label " + gnuplot_quoted(std::to_string(cores) + " logical cores") + " at " +
         std::to_string(cores) + ", graph 0.97 offset 0.6, 0 textcolor rgb 'gray30'\n";
  }
  return s;
}

// Each curve's points as the data block $curveN: x, speed-up, slowest, fastest, 1 when the
// point is contended or noisy.
std::string data_blocks(const Curves& curves) {
  std::string s;
  char line[160];
  for (size_t i = 0; i < curves.curves.size(); ++i) {
    s += "$curve" + std::to_string(i) + " << EOD\n";
    for (const auto& [count, p] : curves.curves[i].points) {
      std::snprintf(line, sizeof line, "%d %.4f %.4f %.4f %d\n", count, p.speedup, p.low, p.high,
                    p.doubtful ? 1 : 0);
      s += line;
    }
    s += "EOD\n";
  }
  return s;
}

// The plot command's entries for curve `i`: the line with its error bars, then the points
// where doubtful, hollow (a white filled marker under the curve's hollow one).
std::string series(const Curve& curve, size_t i) {
  const std::string data = "$curve" + std::to_string(i);
  const std::string colour =
      " linecolor rgb '" + std::string(kColours[i % std::size(kColours)]) + "'";
  const std::string axes = curve.ranks ? " axes x2y1" : "";
  const std::string filled = std::to_string(kFilledPoints[i % std::size(kFilledPoints)]);
  const std::string hollow = std::to_string(kHollowPoints[i % std::size(kHollowPoints)]);
  std::string s = ", \\\n     " + data + " using 1:2:3:4" + axes + " with yerrorlines pointtype " +
                  filled + " pointsize 1.4 linewidth 1.3" + colour + " title " +
                  gnuplot_quoted(curve.title);
  s += ", \\\n     " + data + " using 1:($5 > 0 ? $2 : 1/0)" + axes +
       " with points pointtype 7 pointsize 1.5 linecolor rgb 'white' notitle";
  s += ", \\\n     " + data + " using 1:($5 > 0 ? $2 : 1/0)" + axes + " with points pointtype " +
       hollow + " pointsize 1.4" + colour + " notitle";
  return s;
}

// The plot command: speed-up 1, the ideal, every curve, and the legend's note on hollow
// markers.
std::string plot_command(const Curves& curves, int cores) {
  std::string s;
  s += "plot 1 with lines dashtype 2 linewidth 1.5 linecolor rgb 'gray20' title 'speed-up 1: no "
       "gain', \\\n";
  // Undefined (1/0) below one thread, where no ideal exists.
  s += "     (x < 1 ? 1/0 : x < " + std::to_string(cores) + " ? x : " + std::to_string(cores) +
       ") with lines dashtype 4 linecolor rgb 'gray50' title " +
       gnuplot_quoted("ideal (threads, up to the " + std::to_string(cores) + " logical cores)");
  for (size_t i = 0; i < curves.curves.size(); ++i) s += series(curves.curves[i], i);
  s += ", \\\n     1/0 with points pointtype 6 pointsize 1.4 linecolor rgb 'black' title "
       "'hollow marker: contended or noisy'";
  s += "\n";
  return s;
}

}  // namespace

std::optional<PlotFormat> plot_format(std::string_view path) {
  const auto ends_in = [&](std::string_view ending) {
    return path.size() > ending.size() && path.substr(path.size() - ending.size()) == ending;
  };
  if (ends_in(".svg")) return PlotFormat::svg;
  if (ends_in(".png")) return PlotFormat::png;
  return std::nullopt;
}

std::string gnuplot_script_path(const std::string& plot_path) {
  return plot_path.substr(0, plot_path.size() - 4) + ".gp";
}

std::string png_terminal(std::string_view terminals) {
  bool png = false;
  for (std::string_view rest = terminals; !rest.empty();) {
    const size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
    const std::string_view name = rest.substr(0, end);
    if (name == "pngcairo") return "pngcairo";
    if (name == "png") png = true;
    rest.remove_prefix(end);
  }
  return png ? "png" : "";
}

std::string gnuplot_script(const Report& report, const std::string& plot_path,
                           std::string_view terminal) {
  const Curves curves = collect_curves(report);
  const int cores = report.machine.logical_cores;
  return script_header(report, plot_path, terminal) + script_axes(curves, cores) +
         data_blocks(curves) + plot_command(curves, cores);
}

namespace {

// The gnuplot to run: $GNUPLOT when it is set (a path, or a name looked up on PATH; empty
// means none, so a run can be made plot-less on purpose), else "gnuplot" on PATH.
std::string find_gnuplot() {
  const char* chosen = std::getenv("GNUPLOT");
  if (chosen == nullptr) return find_on_path("gnuplot");
  const std::string program = chosen;
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0 ? program : "";
  return find_on_path(program);
}

}  // namespace

PlotResult draw_plot(const Report& report, const std::string& plot_path) {
  PlotResult result;
  result.script_path = gnuplot_script_path(plot_path);
  result.command =
      "cd " + directory_name(plot_path) + " && gnuplot " + base_name(result.script_path);
  if (plot_path.find_first_of("\n\r") != std::string::npos) {
    result.error = "the plot's file name must not contain a line break";
    return result;
  }
  const std::string gnuplot = find_gnuplot();
  try {
    // A PNG needs a terminal that not every gnuplot is built with: ask this one for its list.
    std::string terminal = "pngcairo";
    if (!gnuplot.empty() && plot_format(plot_path) == PlotFormat::png) {
      const ProcessResult listed = run_process(gnuplot, {"-e", "print GPVAL_TERMINALS"});
      terminal = png_terminal(listed.err + " " + listed.out);
      result.png_unsupported = terminal.empty();
      if (terminal.empty()) terminal = "pngcairo";
    }
    result.error = write_file(result.script_path, [&](std::ostream& out) {
      out << gnuplot_script(report, plot_path, terminal);
    });
    if (!result.error.empty()) return result;
    if (gnuplot.empty()) {
      result.gnuplot_missing = true;
      return result;
    }
    if (result.png_unsupported) return result;
    // From the plot's directory, so that the script names its output without a path.
    const ProcessResult run =
        run_process(gnuplot, {"-e", "cd " + gnuplot_quoted(directory_name(plot_path)) + "; load " +
                                        gnuplot_quoted(base_name(result.script_path))});
    if (!run.exited_with(0)) {
      // Its standard error without the line ends at its end (none when it wrote nothing else).
      const size_t last = run.err.find_last_not_of('\n');
      const std::string message = last == std::string::npos ? "" : run.err.substr(0, last + 1);
      result.error = "gnuplot could not draw " + escape_controls(plot_path) +
                     (message.empty() ? "" : ": " + message);
      return result;
    }
  } catch (const std::system_error& e) {
    result.error = std::string("cannot run gnuplot: ") + e.what();
    return result;
  }
  result.drawn = true;
  return result;
}

}  // namespace parprimes::report
