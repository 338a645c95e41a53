/// @file  chunk_loop.h
/// @brief The engine's thread loop: a team of OpenMP threads, each with a SegmentSieve of its
///        own, takes the chunks of a plan (chunk_planner.h) one at a time from a shared
///        counter until none is left, so a thread that finishes early takes more. The first
///        exception thrown by a chunk stops the others from taking new ones and reaches the
///        caller.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "chunk_planner.h"
#include "first_error.h"
#include "segment_sieve.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve {

/// The team a call asks for: `threads`, or the runtime's default for 0; throws
/// std::invalid_argument outside 0..kMaxThreads.
inline int team_size(int threads) {
  if (threads < 0 || threads > kMaxThreads)
    throw std::invalid_argument("segsieve: threads must be 0 (the default team) to 1024");
  return threads == 0 ? std::max(1, omp_get_max_threads()) : threads;
}

/// Runs body(sieve, thread, chunk) for every chunk of `plan` on a team of `team` (thread: the
/// team member's index, for per-thread results), each thread's sieve of the plan's segment
/// length; on the calling thread alone where the team or the plan is one.
template <class Body>
void for_each_chunk(const ChunkPlan& plan, int team, Body&& body) {
  const uint64_t chunks = plan.chunks;
  const uint64_t segment = plan.segment;
  if (team == 1 || chunks == 1) {  // no team to start
    SegmentSieve sieve(segment);
    for (uint64_t c = 0; c < chunks; ++c) body(sieve, 0, c);
    return;
  }
  std::atomic<uint64_t> next{0};
  FirstError error;
#pragma omp parallel num_threads(team)
  {
    try {
      SegmentSieve sieve(segment);
      const int thread = omp_get_thread_num();
      for (;;) {
        if (error.failed()) break;
        const uint64_t c = next.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks) break;
        body(sieve, thread, c);
      }
    } catch (...) {
      error.capture();
    }
  }
  error.rethrow_if_failed();
}

}  // namespace parprimes::segsieve
