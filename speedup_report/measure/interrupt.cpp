#include "measure/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <parprimes/files.h>
#include <parprimes/process.h>

namespace parprimes::report {
namespace {

std::atomic<int> received{0};
std::atomic<bool> progress_line_shown{false};

// What a second signal writes, with write(2) alone: it may come in the middle of any call.
void say_stopped_at_once() {
  constexpr char kErase[] = "\r\033[K";
  constexpr char kStopped[] = "speedup_report: stopped at once by a second signal\n";
  if (progress_line_shown.load()) (void)!write(STDERR_FILENO, kErase, sizeof kErase - 1);
  (void)!write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
}

extern "C" void on_signal(int signal) {
  parprimes::kill_running_children();
  int none = 0;
  if (received.compare_exchange_strong(none, signal)) return;
  // A second signal: the user will not wait for the current run to end.
  parprimes::files::remove_temporary_files();
  say_stopped_at_once();
  _exit(128 + received.load());
}

}  // namespace

Interrupted::Interrupted(int s)
    : std::runtime_error("interrupted by signal " + std::to_string(s)), signal(s) {}

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // A reader that goes away (`| head`) makes writes fail, which ends the report with status 3
  // between runs, instead of killing it in the middle of one and leaving its child running.
  signal(SIGPIPE, SIG_IGN);
}

int interrupt_signal() noexcept {
  return received.load();
}

void note_progress_line(bool shown) noexcept {
  progress_line_shown.store(shown);
}

void stop_if_interrupted() {
  if (const int s = interrupt_signal(); s != 0) throw Interrupted(s);
}

}  // namespace parprimes::report
