#include "measure/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <parprimes/process.h>

namespace parprimes::report {
namespace {

std::atomic<int> received{0};

// Temporary file names, kept where a signal handler can read them without allocating.
constexpr int kMaxTemporaryFiles = 8;
constexpr size_t kMaxPathLength = 4096;
char temporary_files[kMaxTemporaryFiles][kMaxPathLength];
std::atomic<bool> temporary_in_use[kMaxTemporaryFiles];

void remove_temporary_files() noexcept {
  for (int i = 0; i < kMaxTemporaryFiles; ++i)
    if (temporary_in_use[i].load()) unlink(temporary_files[i]);
}

extern "C" void on_signal(int signal) {
  parprimes::kill_running_children();
  int none = 0;
  if (received.compare_exchange_strong(none, signal)) return;
  // A second signal: the user will not wait for the current run to end.
  remove_temporary_files();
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

bool track_temporary_file(const std::string& path) {
  if (path.size() >= kMaxPathLength) return false;
  for (int i = 0; i < kMaxTemporaryFiles; ++i) {
    if (temporary_in_use[i].load()) continue;
    std::memcpy(temporary_files[i], path.c_str(), path.size() + 1);
    temporary_in_use[i].store(true);
    return true;
  }
  return false;
}

void untrack_temporary_file(const std::string& path) {
  for (int i = 0; i < kMaxTemporaryFiles; ++i)
    if (temporary_in_use[i].load() && path == temporary_files[i]) temporary_in_use[i].store(false);
}

}  // namespace parprimes::report
