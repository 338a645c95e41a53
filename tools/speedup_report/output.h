/// @file  output.h
/// @brief The report's formats: the readable table for standard output, JSON (with a
///        schema_version; field names stay stable; written with nlohmann/json) and CSV (one
///        line per row).
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "report.h"

namespace parprimes::report {

/// The JSON layout's version; raise it when a field changes meaning or goes away.
/// 2: "context", per row "mean_seconds", "stddev_seconds", "threads_granted",
/// "serial_fraction", "contended", "others_cpu_seconds"; "complete" per report and pair.
inline constexpr int kJsonSchemaVersion = 2;

/// The table: header, one block per pair, summary. The three parts are also written on
/// their own as the report runs.
void write_table(std::ostream& out, const Report& report);
void write_header(std::ostream& out, const Report& report);
void write_pair(std::ostream& out, const PairResult& pair);
void write_summary(std::ostream& out, const Report& report);
void write_json(std::ostream& out, const Report& report);
void write_csv(std::ostream& out, const Report& report);

/// Writes a file through `writer`; returns an error message, empty on success.
std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer);

}  // namespace parprimes::report
