/*
 * Writes the report's steps to one stream, chosen with its width at construction, so resizing the
 * terminal later changes nothing. Every step goes through show(), which reports a failed write and
 * returns false.
 */
#include "output/terminal_table.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "output/comparison_table.h"
#include "output/formats.h"
#include "output/messages.h"

namespace parprimes::report {

std::ostream& table_stream(const Options& options) {
  return machine_readable_stdout(options) ? std::cerr : std::cout;
}

size_t table_width(const Options& options, const std::ostream& table) {
  if (options.width != 0) return options.width;
  const int fd = &table == &std::cerr ? STDERR_FILENO : STDOUT_FILENO;
  struct winsize size {};
  // A terminal may report 0 columns; the default width then applies.
  if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::clamp<size_t>(size.ws_col, kMinTableWidth, kMaxTableWidth);
  return kDefaultTableWidth;
}

// width_ is computed from table_, so table_ must stay declared before it.
TerminalTable::TerminalTable(const Options& options, ProgressLine& progress)
    : progress_(progress), table_(table_stream(options)), width_(table_width(options, table_)) {}

bool TerminalTable::show(const std::function<void()>& write) {
  progress_.clear();
  // Cleared so that an error left by an earlier call is not named as the cause.
  errno = 0;
  write();
  // Flushing brings out a failure that buffering would hide until a later step.
  if (flushed(table_)) return true;
  say_error(stdout_failure(errno));
  return false;
}

bool TerminalTable::begin(const Report& report) {
  return show([&] { write_header(table_, report, width_); });
}

bool TerminalTable::pair_done(const Report& report) {
  return show([&] { write_pair(table_, report.pairs.back(), width_); });
}

bool TerminalTable::pairs_done(const Report& report) {
  return show([&] { write_summary(table_, report, width_); });
}

bool TerminalTable::compared(const Comparison& comparison) {
  return show([&] {
    table_ << '\n';
    write_comparison(table_, comparison, width_);
  });
}

void TerminalTable::interrupted(const Report& report) {
  show([&] {
    // Finished pairs already have their blocks from pair_done; only a last pair cut short still
    // needs one.
    if (!report.pairs.empty() && report.pairs.back().incomplete)
      write_pair(table_, report.pairs.back(), width_);
    write_summary(table_, report, width_);
  });
}

}  // namespace parprimes::report
