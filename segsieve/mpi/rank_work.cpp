#include "rank_work.h"

#include <algorithm>
#include <thread>

#include "tuplet_edges.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve_mpi {
namespace {

double seconds_since(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

Tally work(const RankWork& w, Clock::time_point started) {
  Tally tally;
  std::optional<segsieve::Sieve> sieve;
  double pace = 0;  // numbers per second of the last engine call
  while (const std::optional<uint64_t> index = w.next()) {
    const Chunk chunk = w.chunks.chunk(*index);
    uint64_t first = chunk.first;
    ChunkResult found;
    for (;;) {
      const uint64_t slice = w.slice(pace);
      // Ends at chunk.last without forming first + slice, which may wrap near 2^64.
      const uint64_t last = first + std::min(slice - 1, chunk.last - first);
      const auto began = Clock::now();
      if (!sieve) sieve.emplace(w.stop, w.threads);
      if (w.kinds != 0) {
        // The slice's own tuplets, and those that start in it and end past it.
        const segsieve::TupletCounts inside = sieve->count_tuplets(first, last, w.kinds, w.threads);
        const segsieve::TupletCounts across = tuplets_across(first, last, w.stop, w.kinds);
        for (int k = 1; k <= 6; ++k) {
          const auto i = static_cast<size_t>(k - 1);
          found.of_kind(k) += inside[i] + across[i];
        }
      } else if (w.sum) {
        const segsieve::CountSum cs = sieve->count_sum(first, last, w.threads);
        found.count += cs.count;
        found.sum += cs.sum;
      } else {
        found.count += sieve->count(first, last, w.threads);
      }
      const double took = seconds_since(began);
      tally.busy += took;
      if (took > 0) pace = (static_cast<double>(last - first) + 1) / took;
      if (w.between) w.between();
      if (last == chunk.last) break;
      first = last + 1;
    }
    tally.found += found;
    tally.chunks += 1;
    tally.index_sum += *index;
    if (w.finished) w.finished(*index, found);
    tally.done = seconds_since(started);
    // The test-only pause, a millisecond at a time with rank 0 answering in between, as a
    // rank 0 slowed by a busy neighbour would between its slices.
    for (auto paused = std::chrono::milliseconds(0); paused < w.pause; ++paused) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (w.between) w.between();
    }
  }
  return tally;
}

}  // namespace parprimes::segsieve_mpi
