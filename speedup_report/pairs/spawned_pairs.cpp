// The pairs that run as child processes: the generator programs and the scan timers. Each
// run is one child (program_runner.h) with its own OMP_NUM_THREADS. The generator's
// time is the child's wall time to its exit; the scan timers' is the time they print, which
// covers their scan alone. A parallel row's threads are what the OpenMP settings grant,
// lowered to the most threads seen in its runs.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "check/differences.h"
#include "check/oracle.h"
#include "check/row_check.h"
#include "measure/machine.h"
#include "measure/measure.h"
#include "pairs/child_runs.h"
#include "pairs/pairs.h"
#include "pairs/programs.h"

namespace parprimes::report {
namespace {

constexpr int kDynamicScanThreads = 5;  // dynamic_scan_timer's fixed team

std::vector<std::string> team_env(int threads) {
  return {"OMP_NUM_THREADS=" + std::to_string(threads)};
}

// The threads a spawned OpenMP row ran: what the settings grant, lowered to what was seen.
void settle_threads(Row& row, const ChildWatch& watch) {
  if (!row.baseline) row.threads_granted = watch.granted(openmp_team(row.threads));
  watch.add_warnings(row);
}

}  // namespace

void run_generator(const RunContext& context, PairResult& pair) {
  const uint64_t bound = context.options.bounds.at(PairId::generator);
  const uint64_t check_bound = std::min(bound, kGeneratorCheckBound);
  const std::string serial_path = context.programs_dir + "/stepgen_serial";
  const std::string omp_path = context.programs_dir + "/stepgen_omp";
  pair.check_bound = check_bound;

  pair.rows.push_back(new_row("stepgen_serial", "stepgen_serial", 1, true));
  for (const int t : context.options.threads)
    pair.rows.push_back(new_row("stepgen_serial", "stepgen_omp", t, false));

  // The check: the primes printed at the check bound. stepgen_omp prints each superstep's
  // primes in the order its threads find them, so they are compared as sets.
  context.progress.show("checking the printed primes at " + std::to_string(check_bound));
  const auto oracle = reference_prime_count(context, check_bound);
  std::vector<uint64_t> serial_primes;
  bool serial_printed = false;  // a reference to compare with
  {
    RowChecker checker{pair, pair.rows[0], check_bound};
    const ProcessResult run = context.runner.run(serial_path, {std::to_string(check_bound)}, {});
    checker.check_run(run, true);
    const auto primes = parse_generator_output(run.out);
    if (!primes) {
      checker.fail("the output format", "printed something other than primes separated by blanks");
    } else {
      serial_primes = *primes;
      serial_printed = true;
      checker.check_count(oracle, serial_primes.size());
    }
  }
  for (size_t r = 1; r < pair.rows.size(); ++r) {
    RowChecker checker{pair, pair.rows[r], check_bound};
    const ProcessResult run =
        context.runner.run(omp_path, {std::to_string(check_bound)}, team_env(pair.rows[r].threads));
    checker.check_run(run, true);
    const auto primes = parse_generator_output(run.out);
    if (!primes) {
      checker.fail("the output format", "printed something other than primes separated by blanks");
    } else if (!serial_printed) {
      checker.fail("stepgen_serial", "stepgen_serial printed no primes to compare with");
    } else if (const auto d = first_set_difference(serial_primes, *primes)) {
      checker.fail("stepgen_serial", *d);
    }
  }

  // The timed runs print nothing.
  const std::vector<std::string> args{std::to_string(bound), "--no-print"};
  for (Row& row : pair.rows) {
    RowChecker checker{pair, row, bound};
    const std::string& path = row.baseline ? serial_path : omp_path;
    const std::vector<std::string> env =
        row.baseline ? std::vector<std::string>{} : team_env(row.threads);
    ChildWatch watch;
    measure_row(row, context.options.warmup, context.options.repeat, context.progress, [&] {
      const ProcessResult run = context.runner.run(path, args, env);
      checker.check_run(run, false);
      watch.note(run);
      return run.seconds;
    });
    settle_threads(row, watch);
    append(row.warnings, timing_warnings(row.timing, kShortestSpawned));
  }

  pair.check = "the primes stepgen_omp printed at bound " + std::to_string(check_bound) +
               " at every thread count compared as sets with stepgen_serial's, whose count " +
               (oracle ? "is compared with pi(" + std::to_string(check_bound) +
                             ") = " + std::to_string(oracle->count) + " (" + oracle->source + ")"
                       : "has no known value of pi(x) to compare with") +
               "; every timed run with --no-print must print nothing and exit with 0";
}

void run_schedules(const RunContext& context, PairResult& pair) {
  const uint64_t bound = context.options.bounds.at(PairId::schedules);
  const std::string static_path = context.programs_dir + "/static_scan_timer";
  const std::string dynamic_path = context.programs_dir + "/dynamic_scan_timer";

  // static_scan_timer with one thread is the serial form of its own scan.
  pair.rows.push_back(new_row("static_scan_timer", "static_scan_timer", 1, true));
  for (const int t : context.options.threads)
    if (t != 1) pair.rows.push_back(new_row("static_scan_timer", "static_scan_timer", t, false));
  // dynamic_scan_timer tests primality its own way, so no serial form matches it.
  Row dynamic = new_row("dynamic_scan_timer", "dynamic_scan_timer", kDynamicScanThreads, false);
  dynamic.comparable = false;
  pair.rows.push_back(std::move(dynamic));

  const std::vector<std::string> args{std::to_string(bound)};
  for (Row& row : pair.rows) {
    RowChecker checker{pair, row, bound};
    const bool is_static = row.series == "static_scan_timer";
    const std::string& path = is_static ? static_path : dynamic_path;
    const std::string_view prefix = is_static ? kStaticScanPrefix : kDynamicScanPrefix;
    const std::vector<std::string> env =
        is_static ? team_env(row.threads) : std::vector<std::string>{};
    bool beyond_wall_time = false;
    ChildWatch watch;
    measure_row(row, context.options.warmup, context.options.repeat, context.progress, [&] {
      const ProcessResult run = context.runner.run(path, args, env);
      checker.check_run(run, true);
      watch.note(run);
      const auto seconds = parse_scan_seconds(run.out, prefix);
      if (!seconds) {
        checker.fail("the output format", "printed something other than its time message");
        return run.seconds;
      }
      // A printed time above the child's whole wall time is processor time, not wall time.
      if (*seconds > run.seconds + 2e-3) beyond_wall_time = true;
      return *seconds;
    });
    settle_threads(row, watch);
    append(row.warnings, timing_warnings(row.timing, kShortestPrinted));
    if (beyond_wall_time) row.warnings.push_back("printed time exceeds the process's wall time");
  }

  pair.check =
      "every run must exit with 0 and print exactly its time message (the scan timers print no "
      "result to compare)";
}

}  // namespace parprimes::report
