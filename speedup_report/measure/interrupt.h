/// @file  interrupt.h
/// @brief SIGINT, SIGTERM and SIGHUP while the report runs. The first one kills the running
///        child's process group at once and is noted; the report stops at the end of the
///        current run (interrupted() turns true), prints what it measured and exits with
///        128 + the signal. A second one removes the temporary files of writes under way
///        (parprimes/files.h), erases the progress line if one is drawn, says that it stopped
///        at once on standard error and exits.
///        SIGPIPE is ignored: a closed standard output is a write error like any other.
#pragma once

#include <stdexcept>
#include <string>

namespace parprimes::report {

void install_interrupt_handlers();

/// The signal received, 0 while none was.
int interrupt_signal() noexcept;

/// Thrown between runs once a signal came.
struct Interrupted : std::runtime_error {
  int signal;
  explicit Interrupted(int s);
};

/// Throws Interrupted when a signal came.
void stop_if_interrupted();

/// Whether a progress line stands on standard error (the terminal's, output/progress_line.h
/// keeps this up to date), which a second signal erases before its message.
void note_progress_line(bool shown) noexcept;

}  // namespace parprimes::report
