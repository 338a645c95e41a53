/// @file  charts.h
/// @brief The HTML page's charts (html_page.h), each an inline SVG drawn with svg.h and
///        carrying a text alternative: the summary (each pair's best speed-up against its
///        ideal and the cores), a pair's speed-up against threads or MPI ranks (the ideal, the
///        Amdahl curve of each form's Karp-Flatt fraction, the spread of the runs, marked rows
///        hollow), and every timed run of every row as points (the old report's beside them
///        under --compare). Colours are Okabe-Ito's, each series with a marker shape and a
///        dash of its own as a second cue. And why a row is marked, in words.
#pragma once

#include <string>
#include <vector>

#include "model/report.h"

namespace parprimes::report {

/// Why a row is marked, one reason in words each: a failed check, contention (with the
/// others' load), a noisy spread, a median too short to time, threads it did not get.
/// Empty for a row that needs no mark.
std::vector<std::string> row_reasons(const Row& row);

/// A row to trust: verified, and not contended, noisy or short.
bool trustworthy(const Row& row);

/// Each pair's best parallel speed-up as a bar, its ideal (the best row's threads, up to the
/// cores) and the number of cores as lines.
std::string summary_chart(const Report& report);

/// The speed-up of the pair's parallel forms against threads, or with `ranks` against MPI
/// ranks (the distributed pair's MPI rows, on their own axis), followed by its legend as
/// HTML; empty when the pair has no such row with a speed-up.
std::string speedup_chart(const PairResult& pair, int cores, bool ranks);

/// One line of a runs chart: its label, every run (seconds; NaN runs are left out), the old
/// report's runs (drawn beside them when not empty) and, for a marked row, the marks' short
/// names ("contended, noisy").
struct RunsLine {
  std::string label;
  std::vector<double> runs;
  std::vector<double> old_runs;
  std::string marks;
};

/// Every row of `pair` as a runs chart's line.
std::vector<RunsLine> runs_lines(const PairResult& pair);

/// Every run of every line as a point on a shared time axis, the median as a tick; `what`
/// names the chart in its text alternative.
std::string runs_chart(const std::string& what, const std::vector<RunsLine>& lines);

}  // namespace parprimes::report
