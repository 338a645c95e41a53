// The counting pair, in-process: OpenMPCounter's serial count against its OpenMP count over
// the thread list, and PrimeCaculate's serial count against its parallel count, which always
// runs 8 threads. Both parallel counts set the OpenMP thread count of this process as a side
// effect; it is put back after every call, outside the timed region.
#include <omp.h>

#include <string>

#include "OpenMPCounter.h"
#include "PrimeCaculate.h"
#include "check/differences.h"
#include "check/oracle.h"
#include "check/row_check.h"
#include "measure/machine.h"
#include "measure/measure.h"
#include "pairs/child_runs.h"
#include "pairs/pairs.h"

namespace parprimes::report {
namespace {

// caculate_prime_parallel's fixed team.
constexpr int kTallyThreads = 8;

}  // namespace

void run_counting(const RunContext& context, PairResult& pair) {
  const uint64_t bound = context.options.bounds.at(PairId::counting);
  const int n = static_cast<int>(bound);  // the catalogue keeps the bound within int
  const int default_team = omp_get_max_threads();
  const auto oracle = reference_prime_count(context, bound);

  // One row: `count` is timed alone; its result is checked against pi(x) and against the
  // series' serial count (the serial row's warm-up result).
  auto counted_row = [&](const std::string& series, const std::string& form, int threads,
                         bool baseline, int& serial_count, auto count) {
    // In the pair before it is timed: a signal that stops it keeps its runs.
    Row& row = pair.rows.emplace_back(new_row(series, form, threads, baseline));
    if (!baseline) row.threads_granted = openmp_team(threads);
    RowChecker checker{pair, row, bound};
    bool warmed_up = false;
    measure_row(row, context.options.warmup, context.options.repeat, context.progress, [&] {
      int result = 0;
      const double seconds = time_call([&] { result = count(); });
      omp_set_num_threads(default_team);
      if (baseline && !warmed_up) serial_count = result;
      warmed_up = true;
      const auto value = static_cast<uint64_t>(result < 0 ? 0 : result);
      if (result < 0) checker.fail(series, "a negative count " + std::to_string(result));
      checker.check_count(oracle, value);
      if (const auto d = count_difference(static_cast<uint64_t>(serial_count), value))
        checker.fail(series, *d);
      return seconds;
    });
    append(row.warnings, timing_warnings(row.timing, kShortestInProcess));
  };

  int counter_serial = 0;
  counted_row("countPrimeSerial", "countPrimeSerial", 1, true, counter_serial,
              [n] { return OpenMPCounter::countPrimeSerial(n); });
  for (const int t : context.options.threads)
    counted_row("countPrimeSerial", "countPrimeParallelOpenMP", t, false, counter_serial,
                [n, t] { return OpenMPCounter::countPrimeParallelOpenMP(n, t); });

  const PrimeCaculate tally;
  int tally_serial = 0;
  counted_row("caculate_prime_serial", "caculate_prime_serial", 1, true, tally_serial,
              [&tally, n] { return tally.caculate_prime_serial(n); });
  counted_row("caculate_prime_serial", "caculate_prime_parallel", kTallyThreads, false,
              tally_serial, [&tally, n] { return tally.caculate_prime_parallel(n); });

  pair.check =
      "every count of countPrimeParallelOpenMP compared with countPrimeSerial's, every "
      "count of caculate_prime_parallel with caculate_prime_serial's, and all with " +
      (oracle ? "pi(" + std::to_string(bound) + ") = " + std::to_string(oracle->count) + " (" +
                    oracle->source + ")"
              : "nothing else: no known value of pi(x) for this bound");
}

}  // namespace parprimes::report
