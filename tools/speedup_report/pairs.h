/// @file  pairs.h
/// @brief How each pair runs: its rows (serial form first, then each parallel form at each
///        thread count), timed by measure_runs, with every run's result checked against the
///        serial form's and the counts against pi(x). A disagreement is recorded in the
///        PairResult (rows marked unverified, one message each); it never stops the report.
///        A program that cannot be started throws std::system_error.
#pragma once

#include <string>

#include "catalogue.h"
#include "options.h"
#include "progress.h"
#include "report.h"

namespace parprimes::report {

struct RunContext {
  const Options& options;
  std::string programs_dir;  ///< where the spawned programs are
  Progress& progress;
};

PairResult run_pair(PairId id, const RunContext& context);

// One per pair; run_pair dispatches.
PairResult run_generator(const RunContext& context);    // spawned_pairs.cpp
PairResult run_schedules(const RunContext& context);    // spawned_pairs.cpp
PairResult run_trial(const RunContext& context);        // finder_pairs.cpp
PairResult run_sieve(const RunContext& context);        // finder_pairs.cpp
PairResult run_counting(const RunContext& context);     // counting_pair.cpp
PairResult run_distributed(const RunContext& context);  // distributed_pair.cpp

/// Why the distributed pair cannot run here (segsieve_mpi not built, no mpirun on PATH), or
/// empty when it can. The report leaves the pair out with this one-line note.
std::string distributed_pair_unavailable(const std::string& programs_dir);

}  // namespace parprimes::report
