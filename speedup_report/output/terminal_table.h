/// @file  terminal_table.h
/// @brief The table on the terminal as the report runs: the header before the first pair,
///        each pair's block when it is done, the summary, and the comparison with --compare
///        OLD; the progress line is cleared before each write. A write that fails is said on
///        standard error and stops the report (status 3).
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "model/report_options.h"
#include "output/progress_line.h"
#include "output/reporter.h"

namespace parprimes::report {

/// Where the table goes on the terminal: standard output, or standard error when standard
/// output holds JSON or CSV (--json -, --csv -); and its width there: --width, else the
/// terminal's (never narrower than the table can be), else 80 columns.
std::ostream& table_stream(const Options& options);
size_t table_width(const Options& options, const std::ostream& table);

class TerminalTable final : public Reporter {
 public:
  TerminalTable(const Options& options, ProgressLine& progress);
  bool begin(const Report& report) override;
  bool pair_done(const Report& report) override;
  bool pairs_done(const Report& report) override;
  bool compared(const Comparison& comparison) override;
  void interrupted(const Report& report) override;

 private:
  bool show(const std::function<void()>& write);

  ProgressLine& progress_;
  std::ostream& table_;
  size_t width_;
};

}  // namespace parprimes::report
