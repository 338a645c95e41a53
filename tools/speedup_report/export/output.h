/// @file  output.h
/// @brief The report's formats: the readable table for standard output, JSON (with a
///        schema_version; field names stay stable; written with nlohmann/json) and CSV (one
///        line per row).
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "comparison.h"
#include "report.h"

namespace parprimes::report {

/// The JSON layout's version; raise it when a field changes meaning or goes away.
/// 2: "context", per row "mean_seconds", "stddev_seconds", "threads_granted",
/// "serial_fraction", "contended", "others_cpu_seconds"; "complete" per report and pair.
/// 3: the distributed pair's MPI rows have "ranks" and "ranks_granted" in place of
/// "threads" and "threads_granted"; "settings" has "ranks"; times are rounded to the
/// nanosecond; "context" no longer repeats "machine"'s cpu, logical_cores, compiler and
/// build_type; "serial_fraction" is null unless 1 < speed-up <= threads granted.
/// 4: per row "runs_seconds", the wall time of each timed run; with --compare, a
/// "comparison" object.
/// 5: "runs_seconds" holds each timed run's time, the values the medians are of (4's held
/// the wall time around each run, a spawned program's start and exit included).
/// In "comparison", a row whose runs could not be judged has "verdict": "not comparable",
/// its "reason" and null for what it could not compute; the summary then has
/// "not_comparable", the count of such rows (both keys absent when there is none).
inline constexpr int kJsonSchemaVersion = 5;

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

/// Where an output named `path` goes. A symbolic link is followed, through a chain of links,
/// to the file it names, which is written in its place (the link itself stays a link); a
/// dangling link's target is created. `error` is set, "cannot write PATH: why", when the
/// target exists and is not a regular file (a directory, a FIFO, a device, a /proc link to a
/// pipe or a terminal), or when the links cannot be followed (a loop, a name the kernel will
/// not resolve).
struct OutputTarget {
  std::string path;   ///< the file to replace or create
  std::string error;  ///< empty when `path` can take the output
};
OutputTarget output_target(const std::string& path);

/// The directory part of a file name: "." for a bare name, "/" for one in the root.
std::string directory_of(const std::string& path);

/// Writes the output named `path` through `writer`: into a temporary file beside its target
/// (output_target), renamed over the target once whole, so that the target is whole or
/// untouched. Returns an error message that says why ("cannot write PATH: reason"), empty on
/// success.
std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer);

}  // namespace parprimes::report
