/*
 * Keeps one status line on standard error, redrawn in place by show and wiped by clear; both do
 * nothing when standard error is not a terminal.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace parprimes::report {

Progress::Progress() : enabled_(isatty(STDERR_FILENO) == 1) {}

void Progress::show(std::string_view pair, std::string_view form, int threads, int run, int runs) {
  if (!enabled_) return;
  // Run 0 is the warm-up; run 2 of 5 on one thread ends in "1 thread: run 2 of 5".
  const std::string which = run == 0 ? std::string("warm-up")
                                     : "run " + std::to_string(run) + " of " + std::to_string(runs);
  show(pair, std::string(form) + ", " + std::to_string(threads) +
                 (threads == 1 ? " thread: " : " threads: ") + which);
}

void Progress::show(std::string_view pair, std::string_view what) {
  if (!enabled_) return;
  // Carriage return and erase-line keep the progress on one line of the terminal.
  std::fprintf(stderr, "\r\033[K[%.*s] %.*s", static_cast<int>(pair.size()), pair.data(),
               static_cast<int>(what.size()), what.data());
  // The text ends without a newline, so a buffered stream could otherwise hold it back.
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace parprimes::report
