#include "plot.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

#include "output.h"
#include "process.h"

namespace parprimes::report {
namespace {

// A gnuplot single-quoted string: no escapes are processed inside, and '' stands for '.
std::string gnuplot_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Filled circle, square, triangles, diamond, pentagon, then their outlines: a curve stays
// recognisable without its colour.
constexpr int kPointTypes[] = {7, 5, 9, 11, 13, 15, 6, 4, 8, 10, 12, 14};

}  // namespace

std::string gnuplot_script_path(const std::string& svg_path) {
  return svg_path.substr(0, svg_path.size() - 4) + ".gp";
}

std::string gnuplot_script(const Report& report, const std::string& svg_path) {
  // One curve per parallel form, its points in thread order.
  std::vector<std::pair<std::string, std::map<int, double>>> curves;
  int max_threads = 2;
  double max_speedup = 1;
  for (const PairResult& pair : report.pairs) {
    for (const Row& row : pair.rows) {
      if (row.baseline || !row.speedup) continue;
      const std::string title = pair.name + ": " + row.form;
      auto curve = std::find_if(curves.begin(), curves.end(),
                                [&](const auto& c) { return c.first == title; });
      if (curve == curves.end()) curve = curves.insert(curves.end(), {title, {}});
      curve->second[row.threads] = *row.speedup;
      max_threads = std::max(max_threads, row.threads);
      max_speedup = std::max(max_speedup, *row.speedup);
    }
  }

  std::string s;
  s += "# Speed-up against threads, written by speedup_report; gnuplot draws it from here.\n";
  s += "set terminal svg size 960,680 dynamic noenhanced font 'sans,12' background rgb 'white'\n";
  s += "set output " + gnuplot_quoted(svg_path) + "\n";
  s += "set title " +
       gnuplot_quoted("parprimes speed-up (" + report.machine.cpu + ", " +
                      std::to_string(report.machine.logical_cores) + " logical cores)") +
       "\n";
  s += "set xlabel 'threads'\nset ylabel 'speed-up (serial median / median)'\n";
  s += "set key outside below center Left reverse maxrows 5 width 2\nset grid\nset xtics 1\n";
  // The ideal line may climb past what this machine's cores allow; the axis stops a little
  // above the larger of the best speed-up and the core count, so the measured points stay
  // readable.
  const double y_top =
      1.2 * std::max(max_speedup,
                     static_cast<double>(std::min(max_threads, report.machine.logical_cores)));
  char range[96];
  std::snprintf(range, sizeof range, "set xrange [0.5:%d.5]\nset yrange [0:%.2f]\n", max_threads,
                y_top);
  s += range;
  for (size_t i = 0; i < curves.size(); ++i) {
    s += "$curve" + std::to_string(i) + " << EOD\n";
    for (const auto& [threads, speedup] : curves[i].second) {
      char line[64];
      std::snprintf(line, sizeof line, "%d %.4f\n", threads, speedup);
      s += line;
    }
    s += "EOD\n";
  }
  s += "plot x with lines dashtype 2 linecolor rgb 'gray40' title 'ideal'";
  for (size_t i = 0; i < curves.size(); ++i)
    s += ", \\\n     $curve" + std::to_string(i) + " with linespoints pointtype " +
         std::to_string(kPointTypes[i % std::size(kPointTypes)]) + " pointsize 1.3 title " +
         gnuplot_quoted(curves[i].first);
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
    const ProcessResult run = run_process(gnuplot, {result.script_path});
    if (!run.exited_with(0)) {
      std::string message = run.err.substr(0, run.err.find_last_not_of("\n") + 1);
      result.error = "gnuplot could not draw " + svg_path + (message.empty() ? "" : ": " + message);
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
