/*
 * Copies two environment settings into a plain value, whose pause is then worked out per rank.
 */
#include "test_switches.h"

#include <cstdlib>

namespace parprimes::segsieve_mpi {

TestSwitches TestSwitches::from_environment() {
  TestSwitches switches;
  if (const char* slow = std::getenv(kSlowRankVariable)) switches.slow_rank = slow;
  // Text that does not start with a number gives 0, the same as unset.
  if (const char* after = std::getenv(kExitAfterVariable))
    switches.exit_after = std::strtoull(after, nullptr, 10);
  return switches;
}

std::chrono::milliseconds TestSwitches::pause_of(int rank) const {
  // Compared as text: "3" matches rank 3, "03" matches none.
  if (slow_rank.empty() || std::to_string(rank) != slow_rank) return std::chrono::milliseconds(0);
  return kSlowRankPause;
}

}  // namespace parprimes::segsieve_mpi
