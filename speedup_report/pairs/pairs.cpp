#include "pairs/pairs.h"

#include <algorithm>

#include "measure/contention.h"
#include "measure/interrupt.h"
#include "measure/measure.h"

namespace parprimes::report {
namespace {

void dispatch(PairId id, const RunContext& context, PairResult& pair) {
  switch (id) {
    case PairId::generator:
      return run_generator(context, pair);
    case PairId::trial:
      return run_trial(context, pair);
    case PairId::sieve:
      return run_sieve(context, pair);
    case PairId::segmented:
      return run_segmented(context, pair);
    case PairId::counting:
      return run_counting(context, pair);
    case PairId::schedules:
      return run_schedules(context, pair);
    case PairId::distributed:
      return run_distributed(context, pair);
  }
}

void assess(PairResult& pair, const RunContext& context) {
  compute_speedups(pair);
  mark_contention(pair, context.logical_cores, context.options.repeat);
}

}  // namespace

void run_pair(PairId id, const RunContext& context, PairResult& pair) {
  pair.name = std::string(pair_info(id).name);
  pair.bound = context.options.bounds.at(id);
  // Set before the dispatch because run_generator lowers it to its own smaller check bound.
  pair.check_bound = pair.bound;
  try {
    dispatch(id, context, pair);
  } catch (const Interrupted&) {
    // Rows that were set up but never timed go; what was timed stays, marked incomplete, the
    // row the signal stopped part-way with the runs it made (Row::partial).
    std::erase_if(pair.rows, [](const Row& r) { return r.timing.seconds.empty(); });
    pair.incomplete = true;
    // Runs after the erase, so speed-ups are computed only from rows that hold at least one
    // timing.
    assess(pair, context);
    throw;
  }
  assess(pair, context);
}

}  // namespace parprimes::report
