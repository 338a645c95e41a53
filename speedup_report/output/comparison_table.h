/// @file  comparison_table.h
/// @brief Two reports compared (compare/comparison.h), as the table that --compare writes
///        on the terminal and after the report in the --table file.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "compare/comparison.h"

namespace parprimes::report {

/// The comparison as a table: a line naming each report and one counting the contended rows,
/// then per row its title and its numbers (79 columns: the medians, the estimated change with
/// its interval, the speed-ups, p and the verdict; a title wider than `width` is broken at a
/// blank), and the summary line and the verdict's rule, wrapped to `width`; when the peer's
/// rows moved, a note saying so after them.
void write_comparison(std::ostream& out, const Comparison& comparison, size_t width);

/// A share of a median as a signed percentage, without the % sign: "+20.0", "-3.3".
std::string signed_percent(double share);

/// A compared row's interval as the table and the page show it, in percent: "[+18.0, +22.0]",
/// or "[too few runs]" when it has no finite bound.
std::string change_interval(const ComparedRow& row);

}  // namespace parprimes::report
