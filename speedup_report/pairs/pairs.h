/// @file  pairs.h
/// @brief How each pair runs: its rows (serial form first, then each parallel form at each
///        thread count), timed by measure_row, with every run's result checked against the
///        serial form's and the counts against pi(x). A disagreement is recorded in the
///        PairResult (rows marked unverified, one message each); it never stops the report.
///        A program that cannot be started throws std::system_error, one past --timeout
///        ChildTimedOut (program_runner.h), and a signal to the report Interrupted
///        (measure/interrupt.h).
///        A new pair is an entry in the catalogue and a run function declared here.
#pragma once

#include <string>

#include "measure/run_progress.h"
#include "model/catalogue.h"
#include "model/report.h"
#include "model/report_options.h"
#include "pairs/program_runner.h"

namespace parprimes::report {

struct RunContext {
  const Options& options;
  std::string programs_dir;  ///< where the spawned programs are
  RunProgress& progress;
  int logical_cores = 1;  ///< decides which rows other processes' load contended
  ProgramRunner& runner;  ///< runs every program a pair spawns
};

/// Runs one pair into `pair` (its name and bound set first), each row with --warmup runs
/// before its timed ones. When a signal stops it, `pair` keeps every row with a timed run,
/// the one it stopped part-way partial (Row::partial), is marked incomplete, and Interrupted
/// goes on to the caller.
void run_pair(PairId id, const RunContext& context, PairResult& pair);

// One per pair; run_pair dispatches. Each adds its rows to `pair` as it goes.
void run_generator(const RunContext& context, PairResult& pair);    // spawned_pairs.cpp
void run_schedules(const RunContext& context, PairResult& pair);    // spawned_pairs.cpp
void run_trial(const RunContext& context, PairResult& pair);        // finder_pairs.cpp
void run_sieve(const RunContext& context, PairResult& pair);        // finder_pairs.cpp
void run_segmented(const RunContext& context, PairResult& pair);    // finder_pairs.cpp
void run_counting(const RunContext& context, PairResult& pair);     // counting_pair.cpp
void run_distributed(const RunContext& context, PairResult& pair);  // distributed_pair.cpp

/// Why the distributed pair cannot run here (segsieve_mpi not built, no mpirun on PATH), or
/// empty when it can. The report leaves the pair out with this one-line note.
std::string distributed_pair_unavailable(const std::string& programs_dir);

}  // namespace parprimes::report
