/// @file  comparison_table.h
/// @brief Two reports compared (compare/comparison.h), as the table that --compare writes
///        on the terminal and after the report in the --table file.
#pragma once

#include <cstddef>
#include <ostream>

#include "compare/comparison.h"

namespace parprimes::report {

/// The comparison as a table: a line naming both reports, then per row its title and its
/// numbers (65 columns; a title wider than `width` is broken at a blank), and the summary
/// line, wrapped to `width`; when the peer's rows moved, a note saying so after it.
void write_comparison(std::ostream& out, const Comparison& comparison, size_t width);

}  // namespace parprimes::report
