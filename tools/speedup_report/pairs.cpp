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
    case PairId::distributed:
      result = run_distributed(context);
      break;
  }
  compute_speedups(result);
  return result;
}

}  // namespace parprimes::report
