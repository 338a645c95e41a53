/// @file  plot.h
/// @brief Speed-up against threads for every parallel form, drawn as SVG by gnuplot: each
///        form in a colour (Okabe-Ito) and marker pair of its own, each point at its true
///        count with its slowest-to-fastest runs as an error bar, hollow where the row was
///        contended or noisy (a legend entry says so), the lines speed-up = 1 and the ideal
///        (threads, up to the logical cores), the core count marked, the thread axis (log 2)
///        kept to the counts run and MPI ranks on an axis of their own, and under the title
///        the date, commit and load average. The script is written beside the plot (FILE.gp for
///        FILE.svg), names the plot without a directory, and gnuplot runs on it from there as
///        a child process; no shell sees the file names.
#pragma once

#include <string>

#include "model/report.h"

namespace parprimes::report {

struct PlotResult {
  bool drawn = false;
  bool gnuplot_missing = false;  ///< no gnuplot ($GNUPLOT, else PATH): nothing drawn, not an error
  std::string script_path;
  std::string command;  ///< how to draw it by hand: "cd DIR && gnuplot FILE.gp"
  std::string error;    ///< set when the script could not be written or gnuplot failed
};

/// Where the script for `svg_path` goes: beside it, FILE.gp for FILE.svg.
std::string gnuplot_script_path(const std::string& svg_path);

/// The gnuplot script that draws `report` into `svg_path`.
std::string gnuplot_script(const Report& report, const std::string& svg_path);

PlotResult draw_plot(const Report& report, const std::string& svg_path);

}  // namespace parprimes::report
