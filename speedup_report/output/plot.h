/// @file  plot.h
/// @brief Speed-up against threads for every parallel form, drawn by gnuplot as SVG or PNG
///        (by the file name's ending; PNG with gnuplot's pngcairo terminal, else its png one):
///        each form in a colour (Okabe-Ito) and marker pair of its own, each point at its true
///        count with its slowest-to-fastest runs as an error bar, hollow where the row was
///        contended or noisy (a legend entry says so), the lines speed-up = 1 and the ideal
///        (threads, up to the logical cores), the core count marked, the thread axis (log 2)
///        kept to the counts run and MPI ranks on an axis of their own, and under the title
///        the date, commit and load average. The script is written beside the plot (FILE.gp for
///        FILE.svg or FILE.png), names the plot without a directory, and gnuplot runs on it from
///        there as a child process; no shell sees the file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/report.h"

namespace parprimes::report {

enum class PlotFormat { svg, png };

/// The format a plot's file name asks for by its ending (".svg", ".png"), or nothing.
std::optional<PlotFormat> plot_format(std::string_view path);

struct PlotResult {
  bool drawn = false;
  bool gnuplot_missing = false;  ///< no gnuplot ($GNUPLOT, else PATH): nothing drawn, not an error
  bool png_unsupported = false;  ///< a PNG asked of a gnuplot without a PNG terminal: likewise
  std::string script_path;
  std::string command;  ///< how to draw it by hand: "cd DIR && gnuplot FILE.gp"
  std::string error;    ///< set when the script could not be written or gnuplot failed
};

/// Where the script for `plot_path` goes: beside it, FILE.gp for FILE.svg or FILE.png.
std::string gnuplot_script_path(const std::string& plot_path);

/// The PNG terminal to draw with among the names gnuplot lists (GPVAL_TERMINALS, blank
/// separated): "pngcairo" (antialiased), else "png" (libgd); empty when it has neither.
std::string png_terminal(std::string_view terminals);

/// The gnuplot script that draws `report` into `plot_path`, in the format its name asks for;
/// a PNG with gnuplot's `terminal` ("pngcairo" or "png").
std::string gnuplot_script(const Report& report, const std::string& plot_path,
                           std::string_view terminal = "pngcairo");

/// Writes the script and runs gnuplot on it. For a PNG, gnuplot is first asked which
/// terminals it has; without a PNG one the script is written for pngcairo and nothing is
/// drawn (png_unsupported).
PlotResult draw_plot(const Report& report, const std::string& plot_path);

}  // namespace parprimes::report
