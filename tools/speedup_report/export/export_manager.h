/// @file  export_manager.h
/// @brief Everything the report writes, and the checks of where it goes, made before any
///        timing. The table comes on the terminal as the report runs (header, each pair's
///        block, the summary). The --table, --json, --csv and --plot outputs each take three
///        steps (ReportOutput: begin, pair done, end). JSON and CSV files are rewritten whole
///        after every finished pair (the JSON's "complete" false until the end), so a report
///        that a signal stops keeps every finished pair in them; at such an end the table
///        file, JSON and CSV hold what was measured (when anything was) and no plot is
///        drawn: the plot is drawn at the end of a whole report only. Files are written
///        through write_file (output.h), whole or untouched; "-" (standard output) is written
///        once, at the end of a whole report.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comparison.h"
#include "options.h"
#include "progress.h"
#include "report.h"

namespace parprimes::report {

/// "speedup_report: MESSAGE" on standard error.
void say_error(const std::string& message);

/// The one line at the end that names the files written, if any.
void say_written(const std::vector<std::string>& files);

/// Flushes `out`; false when anything written to it was lost.
bool flushed(std::ostream& out);

/// The message for a failed write to standard output; `err` is errno as the write left it.
std::string stdout_failure(int err);

/// Writes `path` ("-": standard output, flushed) through `writer`; the reason it failed, or
/// empty.
std::string write_output(const std::string& path, const std::function<void(std::ostream&)>& writer);

/// Where the table goes on the terminal: standard output, or standard error when standard
/// output holds JSON or CSV (--json -, --csv -); and its width there: --width, else the
/// terminal's (never narrower than the table can be), else 80 columns.
std::ostream& table_stream(const Options& options);
size_t table_width(const Options& options, const std::ostream& table);

/// One output of the report.
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  /// Before the first pair runs.
  virtual void begin(const Report&) {}
  /// After each pair; `report` holds the pairs so far.
  virtual void pair_done(const Report&) {}
  /// The report as it ended (whole, or stopped by a signal: interrupted_by set), with its
  /// comparison (--compare OLD) or null. Names in `written` what it wrote; false when it
  /// failed (the reason said on standard error).
  virtual bool end(const Report& report, const Comparison* comparison,
                   std::vector<std::string>& written) = 0;
};

class ExportManager {
 public:
  ExportManager(const Options& options, Progress& progress);
  ~ExportManager();
  ExportManager(const ExportManager&) = delete;
  ExportManager& operator=(const ExportManager&) = delete;

  /// Two outputs (the plot's script included) that name one file after links are followed,
  /// said as a mistake on the command line; empty when each has its own.
  std::string shared_output() const;
  /// Why an output cannot be written, or the plot cannot be drawn, known before any timing
  /// (a target that is no regular file, a folder in which no file can be made, a GNUPLOT
  /// that names no program); empty when all can.
  std::string unusable_output() const;

  // The steps of a report. Those that return bool return false when the table could not be
  // written to the terminal (said on standard error): the report stops with status 3.
  bool begin(const Report& report);
  bool pair_done(const Report& report);
  bool summary(const Report& report);
  bool show_comparison(const Comparison& comparison);
  /// Writes every output file; false when one could not be written.
  bool end(const Report& report, const Comparison* comparison);
  /// A signal stopped the report: the pair it stopped (when it kept rows) and the summary on
  /// the terminal, then the table file, JSON and CSV of what was measured (none when no
  /// row was timed).
  void interrupted(const Report& report);

 private:
  bool show(const std::function<void()>& write);

  const Options& options_;
  Progress& progress_;
  std::ostream& table_;
  size_t width_;
  std::vector<std::unique_ptr<ReportOutput>> outputs_;
};

}  // namespace parprimes::report
