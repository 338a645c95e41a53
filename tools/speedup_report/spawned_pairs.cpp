// The pairs that run as child processes: the generator programs and the scan timers. Each
// run is one posix_spawn with its own OMP_NUM_THREADS. The generator's time is the child's
// wall time; the scan timers' is the time they print, which covers their scan alone.
#include <array>
#include <string>
#include <vector>

#include "compare.h"
#include "measure.h"
#include "oracle.h"
#include "pairs.h"
#include "process.h"
#include "programs.h"

namespace parprimes::report {
namespace {

constexpr int kDynamicScanThreads = 5;  // dynamic_scan_timer's fixed team

std::vector<std::string> team_env(int threads) {
  return {"OMP_NUM_THREADS=" + std::to_string(threads)};
}

// How a run ended, when it did not end well: "exit status 3", "killed by signal 11".
std::string ending(const ProcessResult& run) {
  if (run.term_signal != 0) return "killed by signal " + std::to_string(run.term_signal);
  return "exit status " + std::to_string(run.exit_status);
}

std::string first_line(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.size() > 200 ? line.substr(0, 200) + "..." : line;
}

// Marks `row` unverified with the first message it gets.
struct RowChecker {
  PairResult& pair;
  Row& row;
  uint64_t bound;
  void fail(std::string_view reference, const std::string& difference) {
    if (!row.verified) return;
    row.verified = false;
    pair.failures.push_back(
        disagreement(pair.name, row.form, row.threads, reference, bound, difference));
  }
  // A run that should print nothing (or, with `expect_output`, something) and exit with 0.
  void check_run(const ProcessResult& run, bool expect_output) {
    if (!run.exited_with(0)) {
      fail("a clean run", ending(run) + (run.err.empty() ? "" : ": " + first_line(run.err)));
    } else if (!run.err.empty()) {
      fail("a clean run", "wrote to standard error: " + first_line(run.err));
    } else if (!expect_output && !run.out.empty()) {
      fail("a silent run", "printed " + std::to_string(run.out.size()) + " bytes");
    }
  }
};

Row new_row(std::string series, std::string form, int threads, bool baseline) {
  Row row;
  row.series = std::move(series);
  row.form = std::move(form);
  row.threads = threads;
  row.baseline = baseline;
  row.verified = true;
  return row;
}

}  // namespace

PairResult run_generator(const RunContext& context) {
  const uint64_t bound = context.options.bounds.at(PairId::generator);
  const uint64_t check_bound = std::min(bound, kGeneratorCheckBound);
  const std::string serial_path = context.programs_dir + "/stepgen_serial";
  const std::string omp_path = context.programs_dir + "/stepgen_omp";
  PairResult pair;
  pair.name = "generator";
  pair.bound = bound;
  pair.check_bound = check_bound;

  pair.rows.push_back(new_row("stepgen_serial", "stepgen_serial", 1, true));
  for (const int t : context.options.threads)
    pair.rows.push_back(new_row("stepgen_serial", "stepgen_omp", t, false));

  // The check: the primes printed at the check bound. stepgen_omp prints each superstep's
  // primes in the order its threads find them, so they are compared as sets.
  context.progress.show(pair.name, "checking the printed primes at " + std::to_string(check_bound));
  const auto oracle = oracle_prime_count(check_bound);
  std::vector<uint64_t> serial_primes;
  bool serial_printed = false;  // a reference to compare with
  {
    RowChecker checker{pair, pair.rows[0], check_bound};
    const ProcessResult run = run_process(serial_path, {std::to_string(check_bound)});
    checker.check_run(run, true);
    const auto primes = parse_generator_output(run.out);
    if (!primes) {
      checker.fail("the output format", "printed something other than primes separated by blanks");
    } else {
      serial_primes = *primes;
      serial_printed = true;
      if (oracle) {
        if (const auto d = count_difference(oracle->count, serial_primes.size()))
          checker.fail(std::string("pi(x) (") + oracle->source + ")", *d);
      }
    }
  }
  for (size_t r = 1; r < pair.rows.size(); ++r) {
    RowChecker checker{pair, pair.rows[r], check_bound};
    const ProcessResult run =
        run_process(omp_path, {std::to_string(check_bound)}, team_env(pair.rows[r].threads));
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
    row.timing = measure_runs(context.options.repeat, context.progress,
                              {pair.name, row.form, row.threads}, [&] {
                                const ProcessResult run = run_process(path, args, env);
                                checker.check_run(run, false);
                                return run.seconds;
                              });
    row.warnings = timing_warnings(row.timing, kShortestSpawned);
  }

  pair.check = "the primes stepgen_omp printed at bound " + std::to_string(check_bound) +
               " at every thread count compared as sets with stepgen_serial's, whose count " +
               (oracle ? "is compared with pi(" + std::to_string(check_bound) +
                             ") = " + std::to_string(oracle->count) + " (" + oracle->source + ")"
                       : "has no known value of pi(x) to compare with") +
               "; every timed run with --no-print must print nothing and exit with 0";
  return pair;
}

PairResult run_schedules(const RunContext& context) {
  const uint64_t bound = context.options.bounds.at(PairId::schedules);
  const std::string static_path = context.programs_dir + "/static_scan_timer";
  const std::string dynamic_path = context.programs_dir + "/dynamic_scan_timer";
  PairResult pair;
  pair.name = "schedules";
  pair.bound = bound;
  pair.check_bound = bound;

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
    row.timing = measure_runs(
        context.options.repeat, context.progress, {pair.name, row.form, row.threads}, [&] {
          const ProcessResult run = run_process(path, args, env);
          checker.check_run(run, true);
          const auto seconds = parse_scan_seconds(run.out, prefix);
          if (!seconds) {
            checker.fail("the output format", "printed something other than its time message");
            return run.seconds;
          }
          // A printed time above the child's whole wall time is processor time, not wall time.
          if (*seconds > run.seconds + 2e-3) beyond_wall_time = true;
          return *seconds;
        });
    row.warnings = timing_warnings(row.timing, kShortestPrinted);
    if (beyond_wall_time) row.warnings.push_back("printed time exceeds the process's wall time");
  }

  pair.check =
      "every run must exit with 0 and print exactly its time message, nothing on "
      "standard error (the scan timers print no result to compare)";
  return pair;
}

}  // namespace parprimes::report
