// The distributed pair: the serial engine (segsieve -t 1 --sum) against segsieve_mpi under
// mpirun with one thread per rank, for each rank count of --ranks. Each run is the whole
// command, mpirun's start-up included, spawned like the generator pair; every run's count and
// sum must equal the serial run's, and the count pi(bound) where it is known.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/oracle.h"
#include "check/row_check.h"
#include "measure/machine.h"
#include "measure/measure.h"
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
  std::string reference;  // the serial run's "COUNT SUM\n"
  for (Row& row : pair.rows) {
    std::string path = serial_path;
    std::vector<std::string> args = {std::to_string(bound), "-t", "1", "--sum"};
    std::vector<std::string> env;
    if (!row.baseline) {
      path = mpirun;
      args.insert(args.begin(), {"--bind-to", "none", "--oversubscribe", "-np",
                                 std::to_string(row.threads), mpi_path});
      env = kMpiEnv;
    }
    RowChecker checker{pair, row, bound};
    ChildWatch watch;
    measure_row(row, context.options.repeat, context.progress, [&] {
      const ProcessResult run = context.runner.run(path, args, env);
      watch.note(run);
      if (!run.exited_with(0)) {
        checker.fail("a clean run", mpi_ending(run));
        return run.seconds;
      }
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
      "what the launcher's start-up costs";
}

}  // namespace parprimes::report
