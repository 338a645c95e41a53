/// @file  progress.h
/// @brief The --status line of segsieve and segsieve_mpi: the percent done and the time left,
///        on standard error, one line rewritten in place ("\r") a few times a second by a
///        thread of its own, and cleared at the end (spaces over it, then "\r"), so that the
///        terminal is left as it was. Standard output is never touched.
///
/// The work's progress comes from a function the thread calls, returning the fraction done
/// (0 to 1); it must be safe to call from another thread (e.g. atomic loads). The time left
/// is the time so far scaled by what is left, shown once some work is done; work done before
/// the start (a resumed job's) counts for no time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "options.h"

namespace parprimes::segsieve_cli {

/// Whether the line is shown: `mode`, the automatic one deciding by whether standard error is
/// a terminal.
bool status_shown(StatusMode mode);

/// The line's text (without "\r"): "segsieve: 42.5% done, 1:02:03 left", or "..., time left
/// unknown" while nothing is done since `from`, the fraction done at the start. Fractions are
/// clamped to [0, 1].
std::string status_text(const char* program, double fraction, double elapsed_seconds,
                        double from = 0);

class StatusLine {
 public:
  /// How often the line is rewritten.
  static constexpr std::chrono::milliseconds kEvery{250};

  /// Starts the thread when `shown`; else does nothing at all. `from`: the fraction done before
  /// the start.
  StatusLine(bool shown, const char* program, std::function<double()> fraction, double from = 0);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  /// Stops the thread and clears the line; called again, does nothing.
  void finish();

  /// Runs `write` (output to the terminal the line is on) with the line cleared, and draws the
  /// line again after it, so that the output never follows the line's text.
  void around(const std::function<void()>& write);

  /// Clears the line and stops drawing it, without waiting for the thread: for a process about
  /// to end on a signal. finish() still joins the thread.
  void abandon();

 private:
  void run();
  void draw();   // under mutex_
  void clear();  // under mutex_

  const char* program_;
  std::function<double()> fraction_;
  double from_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  size_t shown_ = 0;  // characters of the line on screen
  std::thread thread_;
};

}  // namespace parprimes::segsieve_cli
