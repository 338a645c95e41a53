/// @file  test_switches.h
/// @brief For the tests of segsieve_mpi only: the environment variables that make the shipped
///        program misbehave on purpose, so that segsieve_mpi_test, which runs the program as
///        a user does, can show how a job copes. Not for users, and not in --help. The program
///        reads them once, at start (TestSwitches::from_environment); nothing else reads them.
///   - PARPRIMES_TEST_SLOW_RANK=N: rank N pauses kSlowRankPause after each of its chunks, so
///     that a test can show that a slower rank takes fewer chunks and the job still counts right.
///   - PARPRIMES_TEST_EXIT_AFTER=K: rank 0 ends at once (status 1, as if killed) after K
///     journal lines of this run, so that a test can resume a job cut short.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace parprimes::segsieve_mpi {

inline constexpr const char* kSlowRankVariable = "PARPRIMES_TEST_SLOW_RANK";
inline constexpr auto kSlowRankPause = std::chrono::milliseconds(20);
inline constexpr const char* kExitAfterVariable = "PARPRIMES_TEST_EXIT_AFTER";

struct TestSwitches {
  std::string slow_rank;    // PARPRIMES_TEST_SLOW_RANK as given; "" when unset
  uint64_t exit_after = 0;  // PARPRIMES_TEST_EXIT_AFTER's line count; 0: never

  /// The switches the environment sets now.
  static TestSwitches from_environment();

  /// The pause after each chunk for `rank`: kSlowRankPause for the slow rank, else none.
  std::chrono::milliseconds pause_of(int rank) const;
};

}  // namespace parprimes::segsieve_mpi
