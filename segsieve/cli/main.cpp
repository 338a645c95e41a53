// segsieve: counts, sums or prints the primes of [START, STOP] with the segsieve engine.
// Parse (options.cpp), run (here), print (prime_writer.cpp) are kept apart.
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <pthread.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "options.h"
#include "prime_writer.h"
#include "progress.h"
#include "tuplet_printer.h"
#include <parprimes/segsieve.h>

namespace {

using parprimes::segsieve_cli::Options;
using parprimes::segsieve_cli::PrimeWriter;
using parprimes::segsieve_cli::StatusLine;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void error(const std::string& message) {
  std::fprintf(stderr, "segsieve: %s\n", message.c_str());
}

// Tries the OpenMP team of `threads` before the engine needs it, since libgomp ends the
// process itself (exit 1, "libgomp: Thread creation failed") when it cannot create a thread:
// the threads are started as POSIX threads with the default attributes (libgomp's, unless
// OMP_STACKSIZE is set), all alive at once, and a failure is returned as its reason. They
// allocate nothing, so they leave no malloc arena behind. With `early_team` the runtime's
// team is then started too, and libgomp keeps its idle threads for the engine's regions: the
// engine's large allocations (the sieving state near 2^64) then come after the threads'
// stacks, so that memory missing under an address-space cap is the engine's std::bad_alloc,
// not libgomp's exit. (An idle team spins a few milliseconds of processor time, so it is
// started early only where the run costs far more.) Returns "" when the threads started.
std::string start_team(int threads, bool early_team) {
  const int team = std::min(threads, omp_get_thread_limit());
  if (team <= 1) return "";
  std::vector<pthread_t> tried;
  tried.reserve(static_cast<size_t>(team - 1));
  // The threads wait for `released` under the mutex, so all are alive at once.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool released = false;
  } gate;
  int failure = 0;
  while (tried.size() + 1 < static_cast<size_t>(team)) {
    pthread_t thread;
    failure = pthread_create(
        &thread, nullptr,
        [](void* arg) -> void* {
          Gate& g = *static_cast<Gate*>(arg);
          std::unique_lock lock(g.mutex);
          g.opened.wait(lock, [&g] { return g.released; });
          return nullptr;
        },
        &gate);
    if (failure != 0) break;
    tried.push_back(thread);
  }
  {
    const std::lock_guard lock(gate.mutex);
    gate.released = true;
  }
  gate.opened.notify_all();
  for (const pthread_t thread : tried) pthread_join(thread, nullptr);
  if (failure != 0) return std::strerror(failure);
  if (early_team) {
    std::atomic<int> started{0};
#pragma omp parallel num_threads(team)
    started.fetch_add(1, std::memory_order_relaxed);  // a region with a body: never elided
  }
  return "";
}

// What SIGINT or SIGTERM must tidy before the process ends: the lines printed so far written
// out, the status line cleared. Set by run() for as long as they live.
struct Interruption {
  std::mutex mutex;
  PrimeWriter* writer = nullptr;
  StatusLine* status = nullptr;
  bool status_around_writer = false;  // the writer draws around the line (one terminal)
};

Interruption& interruption() {
  static Interruption shared;
  return shared;
}

// Makes `writer` and `status` the ones a signal tidies, until the end of the scope.
class TidiedOnSignal {
 public:
  TidiedOnSignal(PrimeWriter* writer, StatusLine* status, bool status_around_writer) {
    Interruption& i = interruption();
    const std::lock_guard lock(i.mutex);
    previous_ = {i.writer, i.status, i.status_around_writer};
    i.writer = writer;
    i.status = status;
    i.status_around_writer = status_around_writer;
  }
  ~TidiedOnSignal() {
    Interruption& i = interruption();
    const std::lock_guard lock(i.mutex);
    std::tie(i.writer, i.status, i.status_around_writer) = previous_;
  }
  TidiedOnSignal(const TidiedOnSignal&) = delete;
  TidiedOnSignal& operator=(const TidiedOnSignal&) = delete;

 private:
  std::tuple<PrimeWriter*, StatusLine*, bool> previous_;
};

#ifndef _WIN32
// The signals that end a run early: SIGINT and SIGTERM, less any the parent left ignored
// (a background job of a shell ignores SIGINT, and so does segsieve then).
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    if (sigaction(signo, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
      sigaddset(&set, signo);
  }
  return set;
}

// The thread that takes the ending signals (blocked in every other thread): it writes out the
// lines buffered so far (whole lines: it waits for the batch being appended, 2 s at most),
// clears the status line, and ends the process by the signal's default action, so that the
// parent sees it killed by that signal (a shell's status 128 + signo).
void* take_ending_signals(void* arg) {
  const sigset_t set = *static_cast<const sigset_t*>(arg);
  int signo = 0;
  while (sigwait(&set, &signo) != 0) {
  }
  Interruption& i = interruption();
  const std::lock_guard lock(i.mutex);  // held to the end: nothing is unregistered meanwhile
  std::unique_lock<std::mutex> output;
  if (i.writer != nullptr) output = i.writer->flush_and_hold(std::chrono::seconds(2));
  // A writer stuck in a write may hold the line's lock too (it draws around it).
  if (i.status != nullptr && (output.owns_lock() || !i.status_around_writer)) i.status->abandon();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signo, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signo);
  _exit(128 + signo);  // not reached: the default action ends the process
}

// Blocks the ending signals in this thread (and so in every thread it starts from now on) and
// starts the thread that takes them, with a small stack. Where that thread cannot be had the
// signals keep their default action.
void take_ending_signals() {
  static sigset_t set = ending_signals();
  sigset_t old;
  if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0) return;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const size_t stack = std::max(static_cast<size_t>(PTHREAD_STACK_MIN), size_t{64 * 1024});
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, take_ending_signals, &set) != 0)
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
}
#endif

// Whether standard output and standard error are both terminals (taken as the same one).
bool output_on_the_status_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0 && _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
#endif
}

// The counts of -c: the count alone for one kind, else a labelled line per kind.
std::string tuplet_lines(const parprimes::segsieve::TupletCounts& counts, unsigned kinds) {
  static constexpr std::array<const char*, 6> kLabels = {
      "Primes",          "Twin primes", "Prime triplets", "Prime quadruplets", "Prime quintuplets",
      "Prime sextuplets"};
  const bool one = std::has_single_bit(kinds);
  std::string text;
  for (int k = 1; k <= 6; ++k) {
    if ((kinds & parprimes::segsieve::tuplet_kind(k)) == 0) continue;
    const auto i = static_cast<size_t>(k - 1);
    text += (one ? "" : std::string(kLabels[i]) + ": ") + std::to_string(counts[i]) + "\n";
  }
  return text;
}

// -n: the nth prime, with the engine's progress through its count up to the estimate, the bulk
// of the search (set up once, so the fraction only grows).
int run_nth(const Options& options) {
  namespace engine = parprimes::segsieve;
  const bool shown = parprimes::segsieve_cli::status_shown(options.status);
  engine::Progress progress;
  parprimes::segsieve_cli::StatusLine status(shown, "segsieve", [&]() -> double {
    const uint64_t total = progress.total.load(std::memory_order_relaxed);
    if (total == 0) return 0;
    return static_cast<double>(progress.done.load(std::memory_order_relaxed)) /
           static_cast<double>(total);
  });
  uint64_t prime = 0;
  try {
    prime = engine::nth_prime(options.nth_n, options.start, options.threads,
                              shown ? &progress : nullptr);
  } catch (const std::out_of_range& e) {
    status.finish();
    error(e.what());
    return kExitUsage;
  }
  status.finish();
  if (const std::string reason =
          parprimes::segsieve_cli::write_stdout(std::to_string(prime) + "\n");
      !reason.empty()) {
    error("cannot write the prime: " + reason);
    return kExitFailure;
  }
  return 0;
}

// -p: the primes or tuplets printed; the status line's progress is the last prime handed out.
int run_print(const Options& options) {
  namespace engine = parprimes::segsieve;
  const bool shown = parprimes::segsieve_cli::status_shown(options.status);
  std::atomic<uint64_t> walked{options.start};
  StatusLine status(shown, "segsieve", [&]() -> double {
    if (options.start >= options.stop) return 0;
    return static_cast<double>(walked.load(std::memory_order_relaxed) - options.start) /
           static_cast<double>(options.stop - options.start);
  });
  const TidiedOnSignal status_tidied(nullptr, &status, false);
  // Lines written to the terminal the status line is on first clear it.
  const bool around = shown && output_on_the_status_terminal();
  PrimeWriter writer(around ? &status : nullptr);
  parprimes::segsieve_cli::TupletPrinter tuplets(writer);
  const TidiedOnSignal writer_tidied(&writer, &status, around);
  const bool primes_only = options.print_kinds == engine::tuplet_kind(1);
  // A batch of tuplets is pairs (first number, kinds): its last pair's number is the progress.
  const size_t last = primes_only ? 1 : 2;
  const auto sink = [&](std::span<const uint64_t> batch) {
    if (shown) walked.store(batch[batch.size() - last], std::memory_order_relaxed);
    const auto lock = writer.batch();
    return primes_only ? writer.write(batch) : tuplets.write(batch);
  };
  if (primes_only)
    engine::walk(options.start, options.stop, options.threads, sink);
  else
    engine::walk_tuplets(options.start, options.stop, options.print_kinds, options.threads, sink);
  const bool written = writer.finish();
  status.finish();
  if (!written) {
    error("cannot write the primes: " + writer.error());
    return kExitFailure;
  }
  return 0;
}

// The count (of primes, with their sum, or of tuplets) in one call, with the engine's progress
// when the status line is shown.
int run_count(const Options& options) {
  namespace engine = parprimes::segsieve;
  const bool shown = parprimes::segsieve_cli::status_shown(options.status);
  engine::Progress progress;
  StatusLine status(shown, "segsieve", [&]() -> double {
    const uint64_t total = progress.total.load(std::memory_order_relaxed);
    if (total == 0) return 0;
    return static_cast<double>(progress.done.load(std::memory_order_relaxed)) /
           static_cast<double>(total);
  });
  const TidiedOnSignal status_tidied(nullptr, &status, false);
  std::string line;
  {
    const engine::Sieve sieve(options.stop, options.threads, engine::SievingPrimes::resieved);
    engine::Progress* const report = shown ? &progress : nullptr;
    if (options.count_kinds != 0 && options.count_kinds != engine::tuplet_kind(1)) {
      line = tuplet_lines(sieve.count_tuplets(options.start, options.stop, options.count_kinds,
                                              options.threads, report),
                          options.count_kinds);
    } else if (options.sum) {
      const engine::CountSum cs =
          sieve.count_sum(options.start, options.stop, options.threads, report);
      line = std::to_string(cs.count) + " " + std::to_string(cs.sum) + "\n";
    } else {
      line =
          std::to_string(sieve.count(options.start, options.stop, options.threads, report)) + "\n";
    }
  }
  status.finish();
  if (const std::string reason = parprimes::segsieve_cli::write_stdout(line); !reason.empty()) {
    error("cannot write the count: " + reason);
    return kExitFailure;
  }
  return 0;
}

int run(const Options& options, int cores) {
  // From 2^60 on the sieving primes (2^30 and more) take a large part of a second to make
  // and position, and their state tens of MB or more (hundreds near 2^64).
  const bool large_state = options.stop >= uint64_t{1} << 60;
  if (const std::string reason = start_team(options.threads, large_state); !reason.empty()) {
    error("cannot start " + std::to_string(options.threads) + " threads: " + reason);
    return kExitFailure;
  }
  // More threads than cores run as asked (the count is the same), once they could start.
  if (const std::string note = parprimes::segsieve_cli::threads_note(options.threads, cores);
      !note.empty())
    error(note);
  if (options.nth) return run_nth(options);
  if (options.print) return run_print(options);
  return run_count(options);
}

// Writes the help or the version; a failed write is an error (status 1), as for a count.
int show(const std::string& text, const char* what) {
  if (const std::string reason = parprimes::segsieve_cli::write_stdout(text); !reason.empty()) {
    error(std::string("cannot write the ") + what + ": " + reason);
    return kExitFailure;
  }
  return 0;
}

// --stats: the seconds in each phase of the sieve, summed over its threads, with each phase's
// share, then the numbers sieved per thread-second.
void print_stats(double wall_seconds) {
  using parprimes::segsieve::Phase;
  const parprimes::segsieve::PhaseTimes times = parprimes::segsieve::phase_times();
  double total = 0;
  for (const double s : times.seconds) total += s;
  std::fprintf(stderr, "%-24s %9s %7s\n", "phase", "seconds", "share");
  for (size_t k = 0; k < times.seconds.size(); ++k) {
    const double s = times.seconds[k];
    std::fprintf(stderr, "%-24s %9.3f %6.1f%%\n",
                 parprimes::segsieve::phase_name(static_cast<Phase>(k)), s,
                 total > 0 ? 100 * s / total : 0.0);
  }
  std::fprintf(stderr, "%-24s %9.3f  (wall %.3f s)\n", "thread seconds", total, wall_seconds);
  if (total > 0)
    std::fprintf(stderr, "%-24s %9.3g  (%.3g a thread-second)\n", "numbers sieved",
                 static_cast<double>(times.numbers), static_cast<double>(times.numbers) / total);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes as everywhere: a line ends with a line feed alone.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::string isa_warning =
      parprimes::segsieve_cli::isa_warning(parprimes::segsieve_cli::Program::segsieve);
  if (!isa_warning.empty()) std::fputs(isa_warning.c_str(), stderr);
  const int cores = std::max(1, omp_get_num_procs());
  Options options;
  try {
    options = parprimes::segsieve_cli::parse_options({argv + 1, argv + argc}, cores);
  } catch (const parprimes::segsieve_cli::UsageError& e) {
    error(e.what());
    std::fputs(
        parprimes::segsieve_cli::usage_hint(parprimes::segsieve_cli::Program::segsieve).c_str(),
        stderr);
    return kExitUsage;
  }
  if (options.help) return show(parprimes::segsieve_cli::help_text(cores), "help");
  if (options.version)
    return show(parprimes::segsieve_cli::version_line(parprimes::segsieve_cli::Program::segsieve),
                "version");
  if (options.cpu_info)
    return show(parprimes::segsieve_cli::cpu_info_text(options), "processor report");
  // -s: every call of the engine from here on sieves in segments of that length.
  if (options.segment_kib != 0) parprimes::segsieve::set_segment_bytes(options.segment_kib << 10);
#ifndef _WIN32
  take_ending_signals();
#endif
  parprimes::segsieve::collect_phase_times(options.stats);
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  try {
    status = run(options, cores);
  } catch (const std::bad_alloc&) {
    error("out of memory");
    return kExitFailure;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
  if (options.time) std::fprintf(stderr, "%.3f s\n", elapsed.count());
  if (options.stats) print_stats(elapsed.count());
  return status;
}
