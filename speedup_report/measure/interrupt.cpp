#include "measure/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <parprimes/files.h>
#include <parprimes/process.h>

namespace parprimes::report {
namespace {

std::atomic<int> received{0};

extern "C" void on_signal(int signal) {
  parprimes::kill_running_children();
  int none = 0;
  if (received.compare_exchange_strong(none, signal)) return;
  // A second signal: the user will not wait for the current run to end.
  parprimes::files::remove_temporary_files();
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

void stop_if_interrupted() {
  if (const int s = interrupt_signal(); s != 0) throw Interrupted(s);
}

}  // namespace parprimes::report
