/*
 * Turns the report's progress into one redrawn terminal line with an estimate of the time left.
 * planned_work gives each pair an expected cost in serial runs, and plan stores those costs and
 * starts the clocks. After that, begin_pair opens a pair, show names a run and fixes its cost, and
 * run_done adds that cost and reads the time. draw passes these tallies to remaining_seconds and
 * the result to progress_line. plan has to come before the first begin_pair, since it zeroes all
 * tallies, and each run's show before its run_done.
 */
#include "output/progress_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "measure/interrupt.h"
#include <parprimes/text.h>

namespace parprimes::report {
namespace {

// Asked again at each draw, so a resized terminal is followed. A COLUMNS that is not a positive
// number falls through to 80.
size_t terminal_width() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 80;
}

}  // namespace

std::string progress_line(const ProgressState& state, size_t width) {
  const std::string times =
      " (" + text::clock_time(state.elapsed) +
      (state.remaining ? ", ~" + text::clock_time(*state.remaining) + " left" : "") + ")";
  const std::string counter =
      std::to_string(state.pair_index) + "/" + std::to_string(state.pair_count);
  // A width of 0 must not wrap around in the unsigned subtraction.
  const size_t room = width > 1 ? width - 1 : 0;
  // The whole line; else without the pair's name; else with the row cut short. The times
  // matter most once the line is short, so they stay to the last.
  std::string line = "[" + counter + " " + state.pair + "] " + state.what + times;
  if (line.size() <= room) return line;
  const std::string head = "[" + counter + "] ";
  line = head + state.what + times;
  if (line.size() <= room) return line;
  // The 4 is the three dots and at least one character of the row. With room 39, a head of 6 and
  // times of 20, the row keeps 39 - 6 - 3 - 20 = 10 characters.
  if (room >= head.size() + 4 + times.size())
    return head + state.what.substr(0, room - head.size() - 3 - times.size()) + "..." + times;
  return line.substr(0, room);
}

bool progress_fits(int out_fd, int err_fd) {
  struct stat err {}, out {};
  if (isatty(err_fd) != 1 || fstat(err_fd, &err) != 0) return false;
  if (fstat(out_fd, &out) != 0) return true;  // closed: nothing to interleave with
  if (isatty(out_fd) == 1) return out.st_rdev == err.st_rdev;
  return !S_ISFIFO(out.st_mode) && !S_ISSOCK(out.st_mode) && !S_ISCHR(out.st_mode);
}

double run_work(int count, int logical_cores) {
  // Four threads on 8 cores cost 0.25 and 16 cost 0.125; the lower bound of 1 prevents a division
  // by zero.
  return 1.0 / std::max(1, std::min(count, logical_cores));
}

std::vector<double> planned_work(const Options& options, int logical_cores) {
  std::vector<double> work;
  for (const PairId id : options.pairs) {
    const PairInfo& info = pair_info(id);
    double rows = info.fixed_rows;
    for (const int count : id == PairId::distributed ? options.ranks : options.threads)
      rows += info.rows_per_thread_count * run_work(count, logical_cores);
    // With 1 fixed row, 2 rows per count and threads 1, 2, 4 on 4 cores, rows is 1 + 2 * 1.75 =
    // 4.5; 3 repeats and 1 warm-up make it 18.
    work.push_back(rows * (options.repeat + options.warmup));
  }
  return work;
}

std::optional<double> remaining_seconds(const std::vector<double>& pair_work, size_t current,
                                        double pair_done, double pair_seconds, double total_done,
                                        double total_seconds) {
  if (total_done <= 0 || current >= pair_work.size()) return std::nullopt;
  const double overall_rate = total_seconds / total_done;
  const double pair_rate = pair_done > 0 ? pair_seconds / pair_done : overall_rate;
  // A pair that did more than planned counts as 0 left, not less. For work {5, 6, 2} in the second
  // pair, with 3 done in 6 s and 8 in all in 24 s, this gives 3 * 2 s, and the last pair adds 2 *
  // 3 s: 12 s.
  double left = std::max(0.0, pair_work[current] - pair_done) * pair_rate;
  for (size_t k = current + 1; k < pair_work.size(); ++k) left += pair_work[k] * overall_rate;
  return left;
}

ProgressLine::ProgressLine() : enabled_(progress_fits(STDOUT_FILENO, STDERR_FILENO)) {}

void ProgressLine::plan(std::vector<double> pair_work, int logical_cores) {
  pair_work_ = std::move(pair_work);
  logical_cores_ = logical_cores;
  pair_done_ = total_done_ = pair_seconds_ = total_seconds_ = 0;
  start_ = pair_start_ = std::chrono::steady_clock::now();
}

void ProgressLine::begin_pair(int index, int count, std::string_view name) {
  state_.pair_index = index;
  state_.pair_count = count;
  state_.pair = name;
  pair_done_ = 0;
  pair_seconds_ = 0;
  pair_start_ = std::chrono::steady_clock::now();
}

void ProgressLine::show(std::string_view form, int count, bool ranks, int run, int runs) {
  // Set even when no line is drawn, because run_done adds it to the tallies either way.
  run_work_ = run_work(count, logical_cores_);
  if (!enabled_) return;
  const std::string which = run == 0 ? std::string("warm-up")
                                     : "run " + std::to_string(run) + " of " + std::to_string(runs);
  const std::string unit = ranks ? (count == 1 ? " rank: " : " ranks: ")
                                 : (count == 1 ? " thread: " : " threads: ");
  show(std::string(form) + ", " + std::to_string(count) + unit + which);
}

void ProgressLine::show(std::string_view what) {
  if (!enabled_) return;
  state_.what = what;
  draw();
}

void ProgressLine::run_done() {
  const auto now = std::chrono::steady_clock::now();
  pair_done_ += run_work_;
  total_done_ += run_work_;
  // Measured from the pair's start, not summed over runs, so time spent between runs also counts
  // in the rate.
  pair_seconds_ = std::chrono::duration<double>(now - pair_start_).count();
  total_seconds_ = std::chrono::duration<double>(now - start_).count();
}

void ProgressLine::draw() {
  state_.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Before the first begin_pair the index is 0, and the cast of -1 gives a huge position that
  // remaining_seconds answers with no estimate.
  state_.remaining = remaining_seconds(pair_work_, static_cast<size_t>(state_.pair_index - 1),
                                       pair_done_, pair_seconds_, total_done_, total_seconds_);
  // Carriage return and erase-line keep the progress on one line of the terminal.
  const std::string line = progress_line(state_, terminal_width());
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
  note_progress_line(true);
}

void ProgressLine::clear() {
  // With nothing on screen this writes nothing, so repeated calls do no harm; the next show draws
  // the line again.
  if (!enabled_ || !shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  note_progress_line(false);
}

}  // namespace parprimes::report
