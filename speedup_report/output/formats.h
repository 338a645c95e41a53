/// @file  formats.h
/// @brief The report's formats: the readable table for standard output, the same table as
///        Markdown, JSON (with a schema_version; field names stay stable; written with
///        nlohmann/json) and CSV (one line per row).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "model/json_schema.h"
#include "model/report.h"

namespace parprimes::report {

/// The table's width when the width of where it goes is unknown (a pipe, a file), and the
/// narrowest and widest --width.
inline constexpr size_t kDefaultTableWidth = 80;
inline constexpr size_t kMinTableWidth = 40;
inline constexpr size_t kMaxTableWidth = 1000;

/// The table: header, one block per pair, summary, no line longer than `width` columns (at
/// least kMinTableWidth) but a single word longer than a line. Beside the form, threads,
/// median, speed-up and check, the columns efficiency, mean ± σ, serial and min - max are
/// shown in that order of preference while they fit; when not even the first five fit, each
/// form takes a line of its own above its row's numbers. A partial row's notes start with
/// its partial_mark. The three parts are also written on their own as the report runs.
void write_table(std::ostream& out, const Report& report, size_t width = kDefaultTableWidth);
void write_header(std::ostream& out, const Report& report, size_t width = kDefaultTableWidth);
void write_pair(std::ostream& out, const PairResult& pair, size_t width = kDefaultTableWidth);
void write_summary(std::ostream& out, const Report& report, size_t width = kDefaultTableWidth);
/// A GitHub-flavoured Markdown document of the table (--export-markdown): a heading, the
/// machine and the runs per row, per pair a heading and one table holding every column and
/// the notes (the serial form's `*`, ok or FAILED, the partial mark), its check, and the
/// summary's lines. Text from outside is escaped so that it shows as written.
void write_markdown(std::ostream& out, const Report& report);
void write_json(std::ostream& out, const Report& report);
/// The report with a "comparison" object after its pairs (--compare OLD).
void write_json(std::ostream& out, const Report& report, const Comparison& comparison);
/// Two saved reports compared (--compare OLD NEW): schema_version, tool and "comparison".
void write_comparison_json(std::ostream& out, const Comparison& comparison);
void write_csv(std::ostream& out, const Report& report);

/// "38.1 - 42.7 ms": the fastest and slowest run, the unit written once when both share it.
std::string min_to_max(const Timing& timing);

/// A row's notes as the table shows them after its check, "; "-separated: its partial mark,
/// the threads it was not granted, the others' load when contended, "no serial form", its
/// warnings.
std::string row_notes(const Row& row);

/// "17.9 ± 0.4 ms": the runs' mean and sample standard deviation in the mean's unit and to
/// its decimals (format_seconds); the mean alone for a single run.
std::string mean_and_deviation(const Timing& timing);

/// "1 warm-up and 5 timed runs per row" ("no warm-up", "2 warm-ups", "1 timed run").
std::string runs_per_row(const Report& report);

/// The header's warning when the load average `load` at the start exceeds the logical cores
/// this run leaves free (`logical_cores` less the most threads a row asks, `busiest`), by
/// more than contention counts (kContendedLoad); empty when it does not. Says "needs all N
/// logical cores" when none is free, "the 1 of N" and "the K of N" when some are, and "the N
/// logical cores there are" when all are.
std::string load_warning(double load, int logical_cores, int busiest);

/// The summary's sentences, one paragraph each: after a signal, what was stopped (and that a
/// partial row has no speed-up); whether every result (every result shown, after a signal)
/// was verified; the contended rows.
std::vector<std::string> summary_lines(const Report& report);

}  // namespace parprimes::report
