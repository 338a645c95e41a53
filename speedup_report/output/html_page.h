/// @file  html_page.h
/// @brief The report as one self-contained HTML page (--html): CSS and SVG inline, no script,
///        nothing loaded from anywhere, readable from a phone's width to a wide screen, and
///        printable. Top to bottom: the verdict (verified or not, the rows to trust, the
///        machine's state), the summary chart, a section per pair (its speed-up and runs
///        charts, each marked row's reasons in words, its check and its table), the
///        comparison with --compare OLD (old runs beside the new, each row's verdict and
///        p-value, the peer-moved note), and the machine, build, commit, date and command
///        line at the foot. Every text from outside goes through html_escape (svg.h).
#pragma once

#include <ostream>

#include "compare/comparison.h"
#include "model/report.h"

namespace parprimes::report {

/// The page of `report`, with the comparison when not null.
void write_html(std::ostream& out, const Report& report, const Comparison* comparison);

}  // namespace parprimes::report
