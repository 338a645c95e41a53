/// @file  formats.h
/// @brief The report's formats: the readable table for standard output, JSON (with a
///        schema_version; field names stay stable; written with nlohmann/json) and CSV (one
///        line per row).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "compare/comparison.h"
#include "model/json_schema.h"
#include "model/report.h"

namespace parprimes::report {

/// The table's width when the width of where it goes is unknown (a pipe, a file), and the
/// narrowest and widest --width.
inline constexpr size_t kDefaultTableWidth = 80;
inline constexpr size_t kMinTableWidth = 40;
inline constexpr size_t kMaxTableWidth = 1000;

/// The table: header, one block per pair, summary, no line longer than `width` (at least
/// kMinTableWidth) but a single word longer than a line. Columns that do not fit are dropped
/// in this order: min - max, serial, efficiency; then each form takes a line of its own
/// above its row's numbers. The three parts are also written on their own as the report
/// runs.
void write_table(std::ostream& out, const Report& report, size_t width = kDefaultTableWidth);
void write_header(std::ostream& out, const Report& report, size_t width = kDefaultTableWidth);
void write_pair(std::ostream& out, const PairResult& pair, size_t width = kDefaultTableWidth);
void write_summary(std::ostream& out, const Report& report, size_t width = kDefaultTableWidth);
void write_json(std::ostream& out, const Report& report);
/// The report with a "comparison" object after its pairs (--compare OLD).
void write_json(std::ostream& out, const Report& report, const Comparison& comparison);
/// Two saved reports compared (--compare OLD NEW): schema_version, tool and "comparison".
void write_comparison_json(std::ostream& out, const Comparison& comparison);
void write_csv(std::ostream& out, const Report& report);

}  // namespace parprimes::report
