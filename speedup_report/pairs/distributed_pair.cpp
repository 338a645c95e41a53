// The distributed pair: the serial engine (segsieve -t 1 --sum) against segsieve_mpi under
// mpirun with one thread per rank, for each rank count of --ranks. Each run is the whole
// command, mpirun's start-up included, spawned like the generator pair; every run's count and
// sum must equal the serial run's, and the count pi(bound) where it is known. Every run also
// reports its own time (--time: segsieve_mpi's from the moment every rank is up), and each
// row's note gives their median and the speed-up by them, so that the rows show what the
// ranks gain apart from what mpirun's start-up costs (0.4 s to 0.8 s a job, against a serial
// run of about a second at the default bound).
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check/oracle.h"
#include "check/row_check.h"
#include "measure/machine.h"
#include "measure/measure.h"
#include "measure/stats.h"
#include "pairs/child_runs.h"
#include "pairs/pairs.h"

namespace parprimes::report {
namespace {

// Open MPI runs as root only when told so; --bind-to none leaves each rank free to run on any
// core, as the serial engine's thread is, and --oversubscribe allows more ranks than cores.
// In an AddressSanitizer build the ranks run without LeakSanitizer: Open MPI keeps
// allocations to the end, in components it unloads (no effect in other builds).
const std::vector<std::string> kMpiEnv = {
    "OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "ASAN_OPTIONS=detect_leaks=0"};

// How an mpirun run ended: ending()'s words and, after an exit status, the first line of
// its standard error as it is (mpirun's own message comes first).
std::string mpi_ending(const ProcessResult& run) {
  if (run.term_signal != 0 || run.err.empty()) return ending(run);
  return ending(run) + ": " + run.err.substr(0, run.err.find('\n'));
}

// The seconds a run's --time reports, its last line of standard error ("1.234 s").
std::optional<double> own_seconds(const std::string& err) {
  std::string text = err;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  double seconds = 0;
  char unit[2] = {};
  if (std::sscanf(text.c_str() + start, "%lf %1s", &seconds, unit) != 2 || unit[0] != 's' ||
      seconds < 0)
    return std::nullopt;
  return seconds;
}

}  // namespace

std::string distributed_pair_unavailable(const std::string& programs_dir) {
  if (access((programs_dir + "/segsieve_mpi").c_str(), X_OK) != 0)
    return "segsieve_mpi was not built (install libopenmpi-dev openmpi-bin, then rebuild)";
  if (find_on_path("mpirun").empty()) return "mpirun is not on PATH (install openmpi-bin)";
  return "";
}

void run_distributed(const RunContext& context, PairResult& pair) {
  const uint64_t bound = context.options.bounds.at(PairId::distributed);
  const std::string serial_path = context.programs_dir + "/segsieve";
  const std::string mpi_path = context.programs_dir + "/segsieve_mpi";
  const std::string mpirun = find_on_path("mpirun");
  pair.check_bound = bound;

  pair.rows.push_back(new_row("segsieve", "segsieve -t 1", 1, true));
  for (const int r : context.options.ranks) {
    pair.rows.push_back(new_row("segsieve", "segsieve_mpi", r, false));
    pair.rows.back().ranks = true;
  }

  const auto oracle = reference_prime_count(context, bound);
  std::string reference;                           // the serial run's "COUNT SUM\n"
  std::vector<std::optional<double>> own_medians;  // per row, of its timed runs' --time
  for (Row& row : pair.rows) {
    std::string path = serial_path;
    std::vector<std::string> args = {std::to_string(bound), "-t", "1", "--sum", "--time"};
    std::vector<std::string> env;
    if (!row.baseline) {
      path = mpirun;
      args.insert(args.begin(), {"--bind-to", "none", "--oversubscribe", "-np",
                                 std::to_string(row.threads), mpi_path});
      env = kMpiEnv;
    }
    RowChecker checker{pair, row, bound};
    ChildWatch watch;
    std::vector<double> own;  // every run's --time, the warm-up's first
    bool own_missing = false;
    measure_row(row, context.options.warmup, context.options.repeat, context.progress, [&] {
      const ProcessResult run = context.runner.run(path, args, env);
      watch.note(run);
      if (!run.exited_with(0)) {
        checker.fail("a clean run", mpi_ending(run));
        return run.seconds;
      }
      if (const auto seconds = own_seconds(run.err))
        own.push_back(*seconds);
      else
        own_missing = true;
      if (row.baseline && reference.empty()) reference = run.out;
      if (run.out != reference) {
        checker.fail("segsieve -t 1", "printed '" + run.out.substr(0, 60) +
                                          "', segsieve -t 1 printed '" + reference.substr(0, 60) +
                                          "'");
      } else if (oracle) {
        // The serial run is checked like the others: a row whose count is not pi(bound) is
        // not verified, whatever it agrees with.
        unsigned long long count = 0;
        if (std::sscanf(run.out.c_str(), "%llu", &count) != 1)
          checker.fail(std::string("pi(x) (") + oracle->source + ")",
                       "printed '" + run.out.substr(0, 60) + "', no count");
        else
          checker.check_count(oracle, count);
      }
      return run.seconds;
    });
    watch.add_warnings(row);
    append(row.warnings, timing_warnings(row.timing, kShortestSpawned));
    // The warm-up's own time is left out, as its whole time is.
    if (!own_missing && own.size() > 1) {
      own.erase(own.begin());
      own_medians.push_back(summarize(own).median);
    } else {
      own_medians.push_back(std::nullopt);
    }
  }
  // Each row's own time, and for the ranks the speed-up by it.
  // (A serial own time of 0 stands for none: no speed-up by it.)
  const double serial_own = pair.rows[0].verified ? own_medians[0].value_or(0) : 0;
  for (size_t i = 0; i < pair.rows.size(); ++i) {
    Row& row = pair.rows[i];
    if (!row.verified || !own_medians[i]) continue;
    std::string note = "own --time " + format_seconds(*own_medians[i]);
    if (!row.baseline && serial_own > 0 && *own_medians[i] > 0) {
      char by[48];
      std::snprintf(by, sizeof by, ", speed-up %.2f by it", serial_own / *own_medians[i]);
      note += by;
    }
    row.warnings.push_back(note);
  }
  // The launcher's start-up: the -np 1 run does the serial run's work under mpirun.
  for (Row& row : pair.rows) {
    if (row.baseline || row.threads != 1 || pair.rows[0].timing.median <= 0) continue;
    char note[96];
    std::snprintf(note, sizeof note, "mpirun start-up ~%+.2f s",
                  row.timing.median - pair.rows[0].timing.median);
    row.warnings.emplace_back(note);
  }

  pair.check =
      "every run's count and sum (segsieve's --sum) compared with segsieve -t 1's" +
      std::string(oracle ? ", the count with pi(" + std::to_string(bound) +
                               ") = " + std::to_string(oracle->count) + " (" + oracle->source + ")"
                         : "") +
      "; ranks are timed as whole mpirun runs with one thread each, so the -np 1 row shows "
      "what the launcher's start-up costs; each row's note gives the median of its runs' own "
      "--time (segsieve_mpi's from every rank up, without the start-up) and the speed-up by "
      "it";
}

}  // namespace parprimes::report
