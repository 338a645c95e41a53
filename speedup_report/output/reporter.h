/// @file  reporter.h
/// @brief Everything the report writes, as one interface: the table on the terminal as the
///        report runs (terminal_table.h), and the --table, --json, --csv, --export-markdown,
///        --plot and --html files. Each Reporter takes the report's steps: begin, each pair done,
///        the pairs done, the comparison with --compare OLD, and the end (or a signal's stop).
///        JSON, CSV, Markdown and the HTML page are rewritten whole after every finished pair (the
///        JSON's "complete" false until the end, the page saying pairs are still to run), so a
///        report that a signal stops keeps every finished pair in them; at such an end the table
///        file, JSON, CSV, Markdown and page hold what was measured (when anything was) and no plot
///        is drawn: the plot is drawn at the end of a whole report only. Files are written through
///        write_file (output_file.h), whole or untouched; "-" (standard output) is written once, at
///        the end of a whole report. The checks of where the files go are made before any timing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "model/report.h"
#include "model/report_options.h"

namespace parprimes::report {

class ProgressLine;

/// One place the report goes. The steps before the end return false when what they wrote
/// could not be written (said on standard error): the report then stops with status 3. Only
/// the terminal stops the report so; a file's failure is said at the end.
class Reporter {
 public:
  virtual ~Reporter() = default;
  /// Before the first pair runs.
  virtual bool begin(const Report&) { return true; }
  /// After each pair; `report` holds the pairs so far.
  virtual bool pair_done(const Report&) { return true; }
  /// After the last pair.
  virtual bool pairs_done(const Report&) { return true; }
  /// --compare OLD: this run against OLD.
  virtual bool compared(const Comparison&) { return true; }
  /// A signal stopped the report: `report` holds what was measured (interrupted_by set).
  virtual void interrupted(const Report&) {}
  /// The report as it ended (whole, or stopped by a signal: interrupted_by set), with its
  /// comparison (--compare OLD) or null. Names in `written` what it wrote; false when it
  /// failed (the reason said on standard error).
  virtual bool end(const Report&, const Comparison*, std::vector<std::string>&) { return true; }
};

/// The terminal's table and every output the options name, taking the steps together.
class Reporters {
 public:
  Reporters(const Options& options, ProgressLine& progress);
  ~Reporters();
  Reporters(const Reporters&) = delete;
  Reporters& operator=(const Reporters&) = delete;

  /// Two outputs (the plot's script included) that name one file after links are followed,
  /// said as a mistake on the command line; empty when each has its own.
  std::string shared_output() const;
  /// Why an output cannot be written, or the plot cannot be drawn, known before any timing
  /// (a target that is no regular file, a folder in which no file can be made, a GNUPLOT
  /// that names no program); empty when all can.
  std::string unusable_output() const;

  // The steps of a report (Reporter's); false when the report must stop with status 3.
  bool begin(const Report& report);
  bool pair_done(const Report& report);
  bool pairs_done(const Report& report);
  bool compared(const Comparison& comparison);
  /// Every reporter's end, then one line naming the files written; false when one failed.
  bool end(const Report& report, const Comparison* comparison);
  /// A signal stopped the report: the pair it stopped (when it kept rows) and the summary on
  /// the terminal, then the table file, JSON and CSV of what was measured (none when no
  /// row was timed).
  void interrupted(const Report& report);

 private:
  template <class Step>
  bool each(Step step);

  const Options& options_;
  std::vector<std::unique_ptr<Reporter>> reporters_;  // the terminal's table first
};

}  // namespace parprimes::report
