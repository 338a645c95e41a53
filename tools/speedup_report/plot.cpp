#include "plot.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "output.h"
#include "printable.h"
#include "process.h"

namespace parprimes::report {
namespace {

// A gnuplot single-quoted string: no escapes are processed inside, and '' stands for '.
std::string gnuplot_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Hollow markers (square, circle, triangles, diamond, pentagon), then plus, cross, star: a
// point drawn over another leaves both visible, and a curve stays recognisable without its
// colour.
constexpr int kPointTypes[] = {4, 6, 8, 10, 12, 14, 1, 2, 3};

// Coinciding points of different curves are drawn this far apart, in powers of two along
// the logarithmic thread axis, centred on the true count.
constexpr double kSpreadStep = 0.035;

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
};

}  // namespace

std::string gnuplot_script_path(const std::string& svg_path) {
  return svg_path.substr(0, svg_path.size() - 4) + ".gp";
}

std::string gnuplot_script(const Report& report, const std::string& svg_path) {
  // One curve per parallel form, its points in thread order.
  std::vector<std::pair<std::string, std::map<int, Point>>> curves;
  std::set<int> thread_counts;
  double top = 1;
  for (const PairResult& pair : report.pairs) {
    for (const Row& row : pair.rows) {
      if (row.baseline || !row.speedup || row.timing.min <= 0) continue;
      const std::string title = pair.name + ": " + row.form;
      auto curve = std::find_if(curves.begin(), curves.end(),
                                [&](const auto& c) { return c.first == title; });
      if (curve == curves.end()) curve = curves.insert(curves.end(), {title, {}});
      const double serial_median = *row.speedup * row.timing.median;
      const Point point{*row.speedup, serial_median / row.timing.max,
                        serial_median / row.timing.min};
      curve->second[row.threads] = point;
      thread_counts.insert(row.threads);
      top = std::max(top, point.high);
    }
  }
  if (thread_counts.empty()) thread_counts = {1, 2};
  const int cores = report.machine.logical_cores;
  const int fewest = *thread_counts.begin();
  const int most = *thread_counts.rbegin();
  // The ideal speed-up is the thread count up to the cores there are, and flat beyond: it
  // stays inside the frame, whose top clears it and every error bar.
  top = 1.12 * std::max(top, static_cast<double>(std::min(most, cores)));

  std::string s;
  s += "# Speed-up against threads, written by speedup_report. To draw it again, run gnuplot\n";
  s += "# on this file from its own directory: the plot is written beside it.\n";
  s += "set terminal svg size 960,720 dynamic noenhanced font 'sans,12' background rgb 'white'\n";
  s += "set output " + gnuplot_quoted(base_name(svg_path)) + "\n";
  s += "set title " +
       gnuplot_quoted("parprimes speed-up (" + report.machine.cpu + ", " + std::to_string(cores) +
                      " logical cores)") +
       "\n";
  s += "set xlabel 'threads'\n";
  s += "set ylabel 'speed-up (serial median / median; bars: slowest to fastest run)'\n";
  s += "set key outside below center Left reverse maxrows 6 width 2\nset grid\n";
  s += "set logscale x 2\n";
  char line[160];
  std::snprintf(line, sizeof line, "set xrange [%.4f:%.4f]\nset yrange [0:%.3f]\n", fewest / 1.3,
                most * 1.3, top);
  s += line;
  std::string tics;
  for (const int t : thread_counts)
    tics += (tics.empty() ? "" : ", ") + std::string("'") + std::to_string(t) + "' " +
            std::to_string(t);
  s += "set xtics (" + tics + ")\n";
  if (cores >= fewest && cores <= most) {
    s += "set arrow from " + std::to_string(cores) + ", graph 0 to " + std::to_string(cores) +
         ", graph 1 nohead dashtype 3 linewidth 1.5 linecolor rgb 'gray30'\n";
    s += "set label " + gnuplot_quoted(std::to_string(cores) + " logical cores") + " at " +
         std::to_string(cores) + ", graph 0.97 offset 0.6, 0 textcolor rgb 'gray30'\n";
  }
  for (size_t i = 0; i < curves.size(); ++i) {
    // Curve i sits a little left or right of the true count, the middle curve on it.
    const double shift = std::exp2(
        (static_cast<double>(i) - static_cast<double>(curves.size() - 1) / 2) * kSpreadStep);
    s += "$curve" + std::to_string(i) + " << EOD\n";
    for (const auto& [threads, p] : curves[i].second) {
      std::snprintf(line, sizeof line, "%.5f %.4f %.4f %.4f\n", threads * shift, p.speedup, p.low,
                    p.high);
      s += line;
    }
    s += "EOD\n";
  }
  s += "plot 1 with lines dashtype 2 linewidth 1.5 linecolor rgb 'gray20' title 'speed-up 1: no "
       "gain', \\\n";
  // Undefined (1/0) below one thread, where no ideal exists.
  s += "     (x < 1 ? 1/0 : x < " + std::to_string(cores) + " ? x : " + std::to_string(cores) +
       ") with lines dashtype 4 linecolor rgb 'gray50' title " +
       gnuplot_quoted("ideal (threads, up to the " + std::to_string(cores) + " logical cores)");
  for (size_t i = 0; i < curves.size(); ++i)
    s += ", \\\n     $curve" + std::to_string(i) + " with yerrorlines pointtype " +
         std::to_string(kPointTypes[i % std::size(kPointTypes)]) +
         " pointsize 1.4 linewidth 1.3 title " + gnuplot_quoted(curves[i].first);
  s += "\n";
  return s;
}

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry of PATH means the current directory.
    const std::string candidate =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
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

PlotResult draw_plot(const Report& report, const std::string& svg_path) {
  PlotResult result;
  result.script_path = gnuplot_script_path(svg_path);
  result.command =
      "cd " + directory_name(svg_path) + " && gnuplot " + base_name(result.script_path);
  if (svg_path.find_first_of("\n\r") != std::string::npos) {
    result.error = "the plot's file name must not contain a line break";
    return result;
  }
  result.error = write_file(result.script_path,
                            [&](std::ostream& out) { out << gnuplot_script(report, svg_path); });
  if (!result.error.empty()) return result;

  const std::string gnuplot = find_gnuplot();
  if (gnuplot.empty()) {
    result.gnuplot_missing = true;
    return result;
  }
  try {
    // From the plot's directory, so that the script names its output without a path.
    const ProcessResult run =
        run_process(gnuplot, {"-e", "cd " + gnuplot_quoted(directory_name(svg_path)) + "; load " +
                                        gnuplot_quoted(base_name(result.script_path))});
    if (!run.exited_with(0)) {
      // Its standard error without the line ends at its end (none when it wrote nothing else).
      const size_t last = run.err.find_last_not_of('\n');
      const std::string message = last == std::string::npos ? "" : run.err.substr(0, last + 1);
      result.error =
          "gnuplot could not draw " + printable(svg_path) + (message.empty() ? "" : ": " + message);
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
