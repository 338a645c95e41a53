/// @file  plot.h
/// @brief Speed-up against threads for every parallel form, with the ideal line, drawn as
///        SVG by gnuplot. The script is written beside the plot (FILE.gp for FILE.svg) and
///        gnuplot runs on it as a child process; no shell sees the file names.
#pragma once

#include <string>

#include "report.h"

namespace parprimes::report {

struct PlotResult {
  bool drawn = false;
  bool gnuplot_missing = false;  ///< no gnuplot ($GNUPLOT, else PATH): nothing drawn, not an error
  std::string script_path;
  std::string error;  ///< set when the script could not be written or gnuplot failed
};

/// Where the script for `svg_path` goes: beside it, FILE.gp for FILE.svg.
std::string gnuplot_script_path(const std::string& svg_path);

/// The gnuplot script that draws `report` into `svg_path`.
std::string gnuplot_script(const Report& report, const std::string& svg_path);

PlotResult draw_plot(const Report& report, const std::string& svg_path);

/// The full path of `program` found on PATH, or empty.
std::string find_on_path(const std::string& program);

}  // namespace parprimes::report
