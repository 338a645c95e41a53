/// @file  chunk_dealer.h
/// @brief The chunk hand-out of segsieve_mpi. Rank 0 deals the chunk indices 0, 1, 2, ...
///        one at a time to whichever rank asks next, itself included, so that a faster rank
///        takes more chunks and all ranks run dry together. Every index below the plan's
///        count goes to exactly one rank, but those a journal (journal.h) already holds: the
///        dealer skips them, dealing the others in the same order.
///
/// No thread of its own: only each rank's main thread calls MPI (MPI_THREAD_FUNNELED), so
/// that the hand-out never polls on a core that a rank's sieving threads use (Open MPI binds
/// a rank to one core when it starts one or two ranks).
///   - Rank r's first chunk is chunk r, without a message, so that every rank builds its
///     sieving state on real work from the start (a second near 2^64) and none waits for
///     rank 0 to build its own before answering; a rank r >= count has none and never asks.
///   - Rank 0 counts each of its chunks in slices (chunk_plan.h, slice_length), a quarter of
///     a chunk each and no more than about 0.2 s of sieving (slice_within), and between two
///     slices answers every request that has arrived (MPI_Test, never waiting). Near the end, when
///     the others no longer ask ahead (below), its slices are a 32nd of a chunk, so that a rank
///     that has run dry waits little for its answer. Once its own chunks are done it answers the
///     last requests, sleeping in the kernel between polls (from 20 us up to 1 ms while nothing
///     arrives).
///   - Another rank asks rank 0 with one empty message and receives a grant of two 64-bit
///     numbers: its next index (or kNoChunk: "none left") and how many chunks are still
///     undealt. While at least kPrefetchPerRank chunks per rank are undealt, it asks for its
///     next chunk as soon as it starts the one just granted, so that rank 0's answer, which
///     may come as late as rank 0's next slice, arrives while it sieves. Near the end it asks
///     only once its chunk is done, so that no rank holds a chunk back while another runs
///     dry: all ranks finish within about one chunk of each other. While it waits for a
///     grant it sleeps in the kernel between polls, as rank 0 does.
///   - After each chunk another rank sends rank 0 its result (the index and the ChunkResult:
///     eight 64-bit numbers, ChunkRequester::report), which rank 0 takes with the requests and
///     hands to its callback (the journal, the progress line); finish() waits for every one.
/// Point-to-point messages, never a counter in an MPI window: over TCP Open MPI's one-sided
/// operations progress only inside the target's own MPI calls.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "chunk_result.h"

namespace parprimes::segsieve_mpi {

/// While this many undealt chunks per rank are left, a rank asks for its next chunk ahead.
inline constexpr uint64_t kPrefetchPerRank = 2;
/// Rank 0's slices per chunk while the others ask ahead, and near the end.
inline constexpr uint64_t kSlicesPerChunk = 4;
inline constexpr uint64_t kEndSlicesPerChunk = 32;

/// "No chunk": past every index of a plan (at most 2^64 - 1 chunks, indices below 2^64 - 1).
inline constexpr uint64_t kNoChunk = UINT64_MAX;

/// Whether the ranks ask ahead with `undealt` chunks left to deal among `ranks` ranks.
constexpr bool asks_ahead(uint64_t undealt, int ranks) {
  return undealt >= kPrefetchPerRank * static_cast<uint64_t>(ranks);
}

/// Rank 0's side: the counter, and the answers to the other ranks. Main thread only.
class ChunkDealer {
 public:
  /// Receives another rank's chunk result: its index and what it found.
  using ResultSink = std::function<void(uint64_t, const ChunkResult&)>;

  /// Deals the indices below `chunks` but those in `skipped` (ascending, each below chunks).
  ChunkDealer(MPI_Comm comm, uint64_t chunks, std::vector<uint64_t> skipped, ResultSink sink);
  ChunkDealer(const ChunkDealer&) = delete;
  ChunkDealer& operator=(const ChunkDealer&) = delete;

  /// Each rank's first chunk (rank r's is element r), kNoChunk for a rank that has none: rank 0
  /// sends these to the others before any work.
  const std::vector<uint64_t>& firsts() const noexcept { return firsts_; }
  /// The chunks to deal in all, the skipped ones left out.
  uint64_t todo() const noexcept { return todo_; }

  /// The next chunk for rank 0's own work; nothing once every chunk is dealt.
  std::optional<uint64_t> take();
  /// Answers every request that has arrived; never waits.
  void answer();
  /// Rank 0's slices per chunk now: kSlicesPerChunk while the others ask ahead, else
  /// kEndSlicesPerChunk.
  uint64_t slices_per_chunk() const;
  /// After rank 0's own last chunk: answers until every other rank has been told that the
  /// chunks are gone and has sent every result, sleeping between polls.
  void finish();

 private:
  void post_receive();
  void post_result_receive();
  bool take_results();
  uint64_t pop();  // the next index to deal, kNoChunk when none is left

  MPI_Comm comm_;
  uint64_t chunks_;
  std::vector<uint64_t> skipped_;
  size_t skip_at_ = 0;  // skipped_[skip_at_] is the next skipped index at or past next_
  ResultSink sink_;
  int ranks_ = 1;
  uint64_t todo_ = 0;
  uint64_t undealt_ = 0;
  std::vector<uint64_t> firsts_;
  bool first_taken_ = false;
  uint64_t next_ = 0;     // the next candidate index to deal
  int unfinished_ = 0;    // other ranks not yet told that the chunks are gone
  uint64_t own_ = 0;      // chunks rank 0 took
  uint64_t results_ = 0;  // results received from the other ranks
  MPI_Request request_ = MPI_REQUEST_NULL;
  MPI_Request result_request_ = MPI_REQUEST_NULL;
  uint64_t result_[1 + ChunkResult::kWords] = {};  // the index, then the result
};

/// Another rank's side: asks rank 0 for chunk after chunk. Main thread only.
class ChunkRequester {
 public:
  /// `todo`: the chunks rank 0 deals in all; `first`: this rank's first (ChunkDealer::firsts).
  ChunkRequester(MPI_Comm comm, uint64_t todo, uint64_t first);
  ChunkRequester(const ChunkRequester&) = delete;
  ChunkRequester& operator=(const ChunkRequester&) = delete;

  /// The next chunk; nothing once every chunk is dealt (then it asks no more).
  std::optional<uint64_t> next();
  /// Sends rank 0 the result of a chunk just counted.
  void report(uint64_t index, const ChunkResult& result);

 private:
  void ask();

  MPI_Comm comm_;
  uint64_t todo_;
  uint64_t first_;
  int ranks_ = 1;
  bool first_taken_ = false;
  uint64_t grant_[2] = {0, 0};  // index, undealt chunks
  MPI_Request request_ = MPI_REQUEST_NULL;
  bool asked_ = false;  // a request is out and its grant not yet received
};

}  // namespace parprimes::segsieve_mpi
