// segsieve: counts, sums or prints the primes of [START, STOP] with the segsieve engine.
// Parse (options.cpp), run (here), print (prime_writer.cpp) are kept apart.
#include <omp.h>
#include <parprimes_version.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "options.h"
#include "prime_writer.h"
#include "progress.h"
#include "tuplet_printer.h"
#include <parprimes/segsieve.h>

namespace {

using parprimes::segsieve_cli::Options;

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

int run(const Options& options) {
  namespace engine = parprimes::segsieve;
  // From 2^60 on the sieving primes (2^30 and more) take a large part of a second to make
  // and position, and their state tens of MB or more (hundreds near 2^64).
  const bool large_state = options.stop >= uint64_t{1} << 60;
  if (const std::string reason = start_team(options.threads, large_state); !reason.empty()) {
    error("cannot start " + std::to_string(options.threads) + " threads: " + reason);
    return kExitFailure;
  }
  if (options.nth) {
    // --status: the engine's progress through its count up to the estimate, the bulk of the
    // search (set up once, so the fraction only grows).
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
  // --status: a walk's progress is its last prime handed out; a count's, the engine's.
  const bool shown = parprimes::segsieve_cli::status_shown(options.status);
  engine::Progress progress;
  std::atomic<uint64_t> walked{options.start};
  const auto fraction = [&]() -> double {
    if (options.print) {
      if (options.start >= options.stop) return 0;
      return static_cast<double>(walked.load(std::memory_order_relaxed) - options.start) /
             static_cast<double>(options.stop - options.start);
    }
    const uint64_t total = progress.total.load(std::memory_order_relaxed);
    if (total == 0) return 0;
    return static_cast<double>(progress.done.load(std::memory_order_relaxed)) /
           static_cast<double>(total);
  };
  parprimes::segsieve_cli::StatusLine status(shown, "segsieve", fraction);
  if (options.print) {
    parprimes::segsieve_cli::PrimeWriter writer;
    parprimes::segsieve_cli::TupletPrinter tuplets(options.print_kinds, writer);
    const bool primes_only = options.print_kinds == engine::tuplet_kind(1);
    engine::walk(options.start, options.stop, options.threads,
                 [&](std::span<const uint64_t> primes) {
                   if (shown) walked.store(primes.back(), std::memory_order_relaxed);
                   return primes_only ? writer.write(primes) : tuplets.write(primes);
                 });
    const bool written = (primes_only || tuplets.finish()) && writer.finish();
    status.finish();
    if (!written) {
      error("cannot write the primes: " + writer.error());
      return kExitFailure;
    }
    return 0;
  }
  std::string line;
  {
    // The one-call count, with the engine's progress when the line is shown.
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

// Writes the help or the version; a failed write is an error (status 1), as for a count.
int show(const std::string& text, const char* what) {
  if (const std::string reason = parprimes::segsieve_cli::write_stdout(text); !reason.empty()) {
    error(std::string("cannot write the ") + what + ": " + reason);
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes as everywhere: a line ends with a line feed alone.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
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
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  try {
    status = run(options);
  } catch (const std::bad_alloc&) {
    error("out of memory");
    return kExitFailure;
  }
  if (options.time) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    std::fprintf(stderr, "%.3f s\n", elapsed.count());
  }
  return status;
}
