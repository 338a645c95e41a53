// A rank's work loop (rank_work.h), without MPI: a fake dealer hands out the chunk indices in an
// order of its own, and what the loop tallies and reports per chunk is checked against the
// engine's own count of each chunk and against known values (primesieve's), over slices that
// cut chunks anywhere, chunks of one number, a slice past the chunk's end at 2^64 - 1, and a
// rank dealt nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "chunk_plan.h"
#include "rank_work.h"
#include <parprimes/segsieve.h>

namespace {

namespace ss = parprimes::segsieve;
using parprimes::segsieve_mpi::Chunk;
using parprimes::segsieve_mpi::Clock;
using parprimes::segsieve_mpi::NumberChunks;
using parprimes::segsieve_mpi::RankWork;
using parprimes::segsieve_mpi::Tally;

constexpr uint64_t kMax = UINT64_MAX;
constexpr uint64_t kMostSlices = 100000;  // far more than any case here asks for

// What the loop reported through its callbacks.
struct Seen {
  std::map<uint64_t, ss::CountSum> finished;  // by chunk index
  uint64_t repeated = 0;                      // chunks finished more than once
  uint64_t slices = 0;                        // calls of `between`
  uint64_t engine_calls = 0;                  // calls of `slice`
  bool first_pace_unknown = false;            // the first slice was asked with pace 0
};

// The work loop over `chunks`, dealt in `order` by a fake dealer, in slices of `slice` numbers.
Tally run_work(const NumberChunks& chunks, uint64_t stop, bool sum, int threads,
               const std::vector<uint64_t>& order, uint64_t slice, Seen& seen) {
  size_t dealt = 0;
  const RankWork w{stop,
                   sum,
                   threads,
                   chunks,
                   [&](double pace) {
                     if (seen.engine_calls++ == 0) seen.first_pace_unknown = pace == 0;
                     // A loop that never reaches its chunk's end fails here instead of hanging.
                     if (seen.engine_calls > kMostSlices) throw std::runtime_error("no end");
                     return slice;
                   },
                   [&]() -> std::optional<uint64_t> {
                     if (dealt == order.size()) return std::nullopt;
                     return order[dealt++];
                   },
                   [&] { ++seen.slices; },
                   [&](uint64_t index, uint64_t count, uint64_t chunk_sum) {
                     if (!seen.finished.emplace(index, ss::CountSum{count, chunk_sum}).second)
                       ++seen.repeated;
                   }};
  return parprimes::segsieve_mpi::work(w, Clock::now());
}

// The chunk indices 0 .. count - 1 in a shuffled order, as ranks competing for them take them.
std::vector<uint64_t> shuffled(uint64_t count) {
  std::vector<uint64_t> order(count);
  for (uint64_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(20261218));
  return order;
}

// Every chunk dealt is counted once, whole, however the slices cut it and in whatever order it
// comes; the tally adds them up. Each chunk against the engine's one call over it, the totals
// against the known count and sum (0 for the sum without --sum).
TEST(SegsieveMpiRankWork, CountsEveryChunkDealtOnceWhateverTheSlices) {
  struct Case {
    uint64_t start, stop, length, slice;
    int threads;
    bool sum;
    uint64_t count, total;  // of [start, stop]: primesieve's
  };
  const Case cases[] = {
      // Chunks and slices that end inside wheel bytes, the last chunk shorter.
      {0, 1000000, 30 * 1000 + 7, 4099, 2, true, 78498, 37550402023},
      {0, 1000000, 30 * 1000 + 7, 4099, 1, false, 78498, 0},
      // A slice as long as the chunk and one past it: one engine call per chunk.
      {999000000, 1000000000, 100000, 100000, 2, true, 47957, 47933028806917},
      {999000000, 1000000000, 100000, kMax, 3, true, 47957, 47933028806917},
      // Chunks of one number, each its own engine call; 2, 3 and 5 are below the wheel.
      {0, 100, 1, 1, 1, true, 25, 1060},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "[" << c.start << ", " << c.stop << "] length " << c.length << " slice "
                 << c.slice << " threads " << c.threads << (c.sum ? " sum" : ""));
    const NumberChunks chunks(c.start, c.stop, c.length);
    Seen seen;
    const Tally tally =
        run_work(chunks, c.stop, c.sum, c.threads, shuffled(chunks.count()), c.slice, seen);
    EXPECT_EQ(tally.count, c.count);
    EXPECT_EQ(tally.sum, c.total);
    EXPECT_EQ(tally.chunks, chunks.count());
    EXPECT_EQ(tally.index_sum, chunks.count() * (chunks.count() - 1) / 2);
    EXPECT_EQ(seen.repeated, 0u);
    EXPECT_EQ(seen.slices, seen.engine_calls);
    EXPECT_TRUE(seen.first_pace_unknown);
    ASSERT_EQ(seen.finished.size(), chunks.count());
    uint64_t slices = 0;
    for (const auto& [index, found] : seen.finished) {
      const Chunk chunk = chunks.chunk(index);
      const ss::CountSum expected = ss::count_sum(chunk.first, chunk.last, 1);
      EXPECT_EQ(found, (ss::CountSum{expected.count, c.sum ? expected.sum : 0})) << index;
      slices += (chunk.last - chunk.first) / c.slice + 1;
    }
    EXPECT_EQ(seen.slices, slices) << "one engine call per slice";
  }
}

// At the top of 64 bits a slice longer than what is left of its chunk ends at the chunk's last
// number instead of wrapping past it: the last chunk's first slice would pass 2^64 - 1 (21
// primes in [2^64 - 1000, 2^64 - 1]). Each engine call there positions every prime below 2^32.
TEST(SegsieveMpiRankWork, LargeASliceEndsAtItsChunksEndAtTwoToThe64) {
  const NumberChunks chunks(kMax - 999, kMax, 400);  // 400, 400 and 200 numbers
  Seen seen;
  const Tally tally = run_work(chunks, kMax, true, 2, {2, 0, 1}, 300, seen);
  EXPECT_EQ(tally.count, 21u);
  EXPECT_EQ(tally.sum, 18446744073709541123u);
  EXPECT_EQ(tally.chunks, 3u);
  EXPECT_EQ(seen.finished.size(), 3u);
  EXPECT_EQ(seen.slices, 5u);
}

// A rank dealt no chunk counts nothing and spends no time in the engine (it builds no state).
TEST(SegsieveMpiRankWork, ARankDealtNothingCountsNothing) {
  const NumberChunks chunks(0, kMax, kMax / 4);
  Seen seen;
  const Tally tally = run_work(chunks, kMax, true, 2, {}, kMax, seen);
  EXPECT_EQ(tally.count, 0u);
  EXPECT_EQ(tally.chunks, 0u);
  EXPECT_EQ(tally.busy, 0.0);
  EXPECT_EQ(seen.engine_calls, 0u);
  EXPECT_TRUE(seen.finished.empty());
}

}  // namespace
