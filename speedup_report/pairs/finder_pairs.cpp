// The finder pairs, called in-process: trial division, the bin sieve and the segmented sieve.
// Each row's result array is allocated (and its pages touched) before its first run; a timed
// run covers the finder call alone. Every run's result is compared with the serial form's,
// element by element, after the clock has stopped.
#include <omp.h>

#include <optional>
#include <string>
#include <vector>

#include "check/differences.h"
#include "check/oracle.h"
#include "check/row_check.h"
#include "measure/machine.h"
#include "measure/measure.h"
#include "pairs/child_runs.h"
#include "pairs/pairs.h"
#include <parprimes/segmented_finders.h>
#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

#if PARPRIMES_HAVE_PRIMESIEVE
#include <primesieve.h>
#endif

namespace parprimes::report {
namespace {

using Finder = void (*)(uint64_t, uint64_t*, uint64_t*);

struct FinderForm {
  const char* name;
  Finder finder;
  bool openmp = false;  ///< its team comes from the OpenMP runtime, not from POSIX threads
};

// The textbook parallel finders always run two threads (two POSIX threads or an OpenMP region
// of two); the segmented one runs the OpenMP team it is given, over the thread list.
constexpr int kFinderThreads = 2;

// Sets this thread's OpenMP team size for a scope: the segmented finder runs the runtime's
// default team, which the row's thread count sets.
class TeamSize {
 public:
  explicit TeamSize(int threads) : previous_(omp_get_max_threads()) {
    omp_set_num_threads(threads);
  }
  ~TeamSize() { omp_set_num_threads(previous_); }
  TeamSize(const TeamSize&) = delete;
  TeamSize& operator=(const TeamSize&) = delete;

 private:
  int previous_;
};

// Returns the pi(x) the runs were checked against, for the peer's rows.
std::optional<OracleCount> run_finders(const RunContext& context, PairResult& pair, PairId id,
                                       FinderForm serial, const std::vector<FinderForm>& parallel,
                                       const std::vector<int>& thread_counts) {
  const uint64_t bound = context.options.bounds.at(id);

  const auto capacity = static_cast<size_t>(prime_count_upper_bound(bound));
  std::vector<uint64_t> reference(capacity);
  std::vector<uint64_t> buffer(capacity);
  uint64_t reference_size = 0;
  const auto oracle = reference_prime_count(context, bound);

  // Runs `form` into `buffer` and checks the result; the first failure of a row is kept.
  // The row is in the pair before it is timed: a signal that stops it keeps its runs.
  auto timed_row = [&](const FinderForm& form, int threads, bool baseline) {
    Row& row = pair.rows.emplace_back(new_row(serial.name, form.name, threads, baseline));
    if (form.openmp) row.threads_granted = openmp_team(threads);
    RowChecker checker{pair, row, bound};
    bool warmed_up = false;
    measure_row(row, context.options.warmup, context.options.repeat, context.progress, [&] {
      uint64_t size = 0;
      const TeamSize team(threads);
      const double seconds = time_call([&] { form.finder(bound, &size, buffer.data()); });
      if (size > capacity) {
        checker.fail("its result array", "wrote " + std::to_string(size) +
                                             " primes into room for " + std::to_string(capacity));
        size = capacity;
      }
      const std::span<const uint64_t> result(buffer.data(), static_cast<size_t>(size));
      if (baseline && !warmed_up) {
        // The serial form's warm-up result is what every later run is compared with.
        std::copy(result.begin(), result.end(), reference.begin());
        reference_size = size;
      }
      warmed_up = true;
      checker.check_count(oracle, size);
      const std::span<const uint64_t> expected(reference.data(),
                                               static_cast<size_t>(reference_size));
      if (const auto d = first_difference(expected, result)) checker.fail(serial.name, *d);
      return seconds;
    });
    append(row.warnings, timing_warnings(row.timing, kShortestInProcess));
  };

  timed_row(serial, 1, true);
  for (const FinderForm& form : parallel)
    for (const int threads : thread_counts) timed_row(form, threads, false);

  std::string names;
  for (const FinderForm& form : parallel)
    names += (names.empty() ? "" : " and ") + std::string(form.name);
  pair.check = "every run of " + names + " compared with " + serial.name +
               "'s primes element by element; every count compared with " +
               (oracle ? "pi(" + std::to_string(bound) + ") = " + std::to_string(oracle->count) +
                             " (" + oracle->source + ")"
                       : "nothing: no known value of pi(x) for this bound");
  return oracle;
}

// Debian's primesieve counting the primes up to the bound at each thread count: a peer for
// scale, shown beside the pair but never a baseline (no speed-up is computed from it). It
// counts where the finders also store every prime, so it has less to do.
void add_primesieve_peer(const RunContext& context, PairResult& pair,
                         const std::optional<OracleCount>& oracle) {
#if PARPRIMES_HAVE_PRIMESIEVE
  const uint64_t bound = pair.bound;
  for (const int threads : context.options.threads) {
    Row& row =
        pair.rows.emplace_back(new_row(kPeerSeries, "primesieve count (peer)", threads, false));
    row.comparable = false;
    RowChecker checker{pair, row, bound};
    measure_row(row, context.options.warmup, context.options.repeat, context.progress, [&] {
      primesieve_set_num_threads(threads);
      uint64_t count = 0;
      const double seconds = time_call([&] { count = primesieve_count_primes(0, bound); });
      if (oracle && count != oracle->count)
        checker.fail_with("primesieve counted " + std::to_string(count) + " primes up to " +
                          std::to_string(bound) + ", pi(x) is " + std::to_string(oracle->count));
      return seconds;
    });
    append(row.warnings, timing_warnings(row.timing, kShortestInProcess));
    row.warnings.push_back("a peer for scale: primesieve counting only");
  }
  pair.check +=
      "; primesieve's rows are a peer for scale: it counts, where the finders store "
      "every prime";
#else
  (void)context;
  (void)pair;
  (void)oracle;
#endif
}

}  // namespace

void run_trial(const RunContext& context, PairResult& pair) {
  run_finders(context, pair, PairId::trial, {"find_primes_single_naive", find_primes_single_naive},
              {{"find_primes_multi_naive", find_primes_multi_naive},
               {"find_primes_open_mp_naive", find_primes_open_mp_naive, true}},
              {kFinderThreads});
}

void run_sieve(const RunContext& context, PairResult& pair) {
  run_finders(context, pair, PairId::sieve,
              {"find_primes_single_filter", find_primes_single_filter},
              {{"find_primes_multi_filter", find_primes_multi_filter},
               {"find_primes_open_mp_filter", find_primes_open_mp_filter, true}},
              {kFinderThreads});
}

void run_segmented(const RunContext& context, PairResult& pair) {
  const auto oracle =
      run_finders(context, pair, PairId::segmented,
                  {"find_primes_single_segmented", find_primes_single_segmented},
                  {{"find_primes_open_mp_segmented", find_primes_open_mp_segmented, true}},
                  context.options.threads);
  add_primesieve_peer(context, pair, oracle);
}

}  // namespace parprimes::report
