/*
 * Runs the one pair asked for, then derives the figures that need all its rows together.
 */
#include "pairs.h"

namespace parprimes::report {

PairResult run_pair(PairId id, const RunContext& context) {
  PairResult result;
  switch (id) {
    case PairId::generator:
      result = run_generator(context);
      break;
    case PairId::trial:
      result = run_trial(context);
      break;
    case PairId::sieve:
      result = run_sieve(context);
      break;
    case PairId::counting:
      result = run_counting(context);
      break;
    case PairId::schedules:
      result = run_schedules(context);
      break;
  }
  // Has to follow the run: a row's speed-up divides its series' baseline median by its own.
  compute_speedups(result);
  mark_contention(result, context.logical_cores, context.options.repeat);
  return result;
}

}  // namespace parprimes::report
