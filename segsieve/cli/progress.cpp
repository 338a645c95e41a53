/*
 * Draws a progress line on standard error from a timer thread and takes it off again around other
 * output. run() wakes every kEvery and calls draw(), which formats status_text() and records the
 * width in shown_; clear() and around() rely on that width. The mutex guards shown_ and stopping_
 * and is held while the callbacks run, so neither the fraction function nor around()'s write may
 * call back into the same StatusLine. Without a thread shown_ stays 0, and around() just runs the
 * write.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include <parprimes/text.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace parprimes::segsieve_cli {

bool status_shown(StatusMode mode) {
  if (mode != StatusMode::automatic) return mode == StatusMode::on;
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

std::string status_text(const char* program, double fraction, double elapsed_seconds, double from) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  from = std::clamp(from, 0.0, fraction);
  char text[128];
  if (fraction <= from) {
    std::snprintf(text, sizeof text, "%s: %.1f%% done, time left unknown", program, 100 * fraction);
    return text;
  }
  // Only work done since `from` sets the pace: from 0.5 to 0.6 in 10 s leaves 10 * 0.4 / 0.1 = 40
  // s.
  const double left = elapsed_seconds * (1 - fraction) / (fraction - from);
  std::snprintf(text, sizeof text, "%s: %.1f%% done, %s left", program, 100 * fraction,
                parprimes::text::clock_time(left).c_str());
  return text;
}

StatusLine::StatusLine(bool shown, const char* program, std::function<double()> fraction,
                       double from)
    : program_(program),
      fraction_(std::move(fraction)),
      from_(from),
      started_(std::chrono::steady_clock::now()) {
  if (shown) thread_ = std::thread([this] { run(); });
}

StatusLine::~StatusLine() {
  finish();
}

void StatusLine::run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kEvery, [this] { return stopping_; })) draw();
}

void StatusLine::draw() {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
  std::string line = status_text(program_, fraction_(), elapsed.count(), from_);
  // A shorter line than the last covers the rest of it with spaces.
  const size_t length = line.size();
  if (length < shown_) line.append(shown_ - length, ' ');
  // The width without padding, since the padded cells are already blank.
  shown_ = length;
  std::fputc('\r', stderr);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void StatusLine::clear() {
  if (shown_ == 0) return;
  // Not operator+ on "\r": GCC 12 warns (-Wrestrict) on it.
  std::string blank(shown_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
  shown_ = 0;
}

void StatusLine::around(const std::function<void()>& write) {
  const std::lock_guard lock(mutex_);
  const bool drawn = shown_ > 0;
  clear();
  write();
  // Once stopping_ is set, a redraw could outlive finish()'s last clear().
  if (drawn && !stopping_) draw();
}

void StatusLine::abandon() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    clear();
  }
  wake_.notify_all();
}

void StatusLine::finish() {
  // Without a thread, never started or already joined, nothing is left to clear.
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  const std::lock_guard lock(mutex_);
  clear();
}

}  // namespace parprimes::segsieve_cli
