/// @file  rank_work.h
/// @brief What one rank of segsieve_mpi does with the chunks it is dealt, without MPI: counts
///        every chunk that `next` hands out (an index of the job's NumberChunks) with the
///        engine and its OpenMP threads, in slices of the numbers `slice` asks for, and tallies
///        the results. The driver supplies the hand-out: rank 0 takes its chunks from the
///        dealer and answers the other ranks in `between`, after each slice; another rank asks
///        rank 0 and reports each chunk through `finished` (chunk_dealer.h).
///
/// The engine's state (a Sieve for the job's stop) is built at the first chunk, so a rank that
/// gets none builds none, and serves every later chunk. A slice ends at its chunk's last
/// number without forming first + slice, so nothing wraps up to 2^64 - 1. Without `sum` only
/// the count is taken (the engine then counts bits rather than adding primes). With `kinds`
/// each slice counts the k-tuplets that start in it (tuplet_edges.h), so that a chunk's
/// counts, and the job's, are exact however the chunks and slices cut the tuplets. An
/// exception of the engine or of a callback reaches work()'s caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "chunk_plan.h"
#include "chunk_result.h"

namespace parprimes::segsieve_mpi {

using Clock = std::chrono::steady_clock;

/// What one rank did. The first three fields are summed over the ranks in one reduction.
struct Tally {
  ChunkResult found;       // the primes (and their sum) or the tuplets of its chunks
  uint64_t chunks = 0;     // chunks counted
  uint64_t index_sum = 0;  // the sum of their indices modulo 2^64
  double busy = 0;         // seconds spent in the engine (building its state, counting)
  double done = 0;         // seconds from the start to the end of its last chunk
};

/// How a rank works through its chunks.
struct RankWork {
  uint64_t stop = 0;   // the job's last number: the engine's state serves every chunk up to it
  bool sum = false;    // take the sum of the primes too
  unsigned kinds = 0;  // 0: the primes; else the k-tuplets of these kinds (segsieve::tuplet_kind)
  int threads = 1;     // the engine's team for each call
  const NumberChunks& chunks;
  std::function<uint64_t(double)> slice;          // numbers for the next engine call, given the
                                                  // last one's numbers per second (0: none yet)
  std::function<std::optional<uint64_t>()> next;  // the rank's next chunk, none when done
  std::function<void()> between;                  // after each slice (may be empty)
  std::function<void(uint64_t, const ChunkResult&)> finished;  // a chunk's index and result
  std::chrono::milliseconds pause{0};  // after each chunk (the test-only slow rank)
};

/// Counts every chunk that w.next hands out; `started` is the job's start, for Tally::done.
Tally work(const RankWork& w, Clock::time_point started);

}  // namespace parprimes::segsieve_mpi
