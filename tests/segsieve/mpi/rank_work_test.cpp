// A rank's work loop (rank_work.h), without MPI: a fake dealer hands out the chunk indices in an
// order of its own, and what the loop tallies and reports per chunk is checked against the
// engine's own count of each chunk and against known values (primesieve's), over slices that
// cut chunks anywhere, chunks of one number, a slice past the chunk's end at 2^64 - 1, and a
// rank dealt nothing; the k-tuplets of chunks and slices that cut them, adding up to the
// engine's count of the whole interval.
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
#include "tuplet_edges.h"
#include <parprimes/segsieve.h>

namespace {

namespace ss = parprimes::segsieve;
using parprimes::segsieve_mpi::Chunk;
using parprimes::segsieve_mpi::ChunkResult;
using parprimes::segsieve_mpi::Clock;
using parprimes::segsieve_mpi::NumberChunks;
using parprimes::segsieve_mpi::RankWork;
using parprimes::segsieve_mpi::Tally;

constexpr uint64_t kMax = UINT64_MAX;
constexpr uint64_t kMostSlices = 100000;  // far more than any case here asks for

// What the loop reported through its callbacks.
struct Seen {
  std::map<uint64_t, ChunkResult> finished;  // by chunk index
  uint64_t repeated = 0;                     // chunks finished more than once
  uint64_t slices = 0;                       // calls of `between`
  uint64_t engine_calls = 0;                 // calls of `slice`
  bool first_pace_unknown = false;           // the first slice was asked with pace 0
};

// The work loop over `chunks`, dealt in `order` by a fake dealer, in slices of `slice` numbers;
// with `kinds`, counting those k-tuplets.
Tally run_work(const NumberChunks& chunks, uint64_t stop, bool sum, int threads,
               const std::vector<uint64_t>& order, uint64_t slice, Seen& seen, unsigned kinds = 0) {
  size_t dealt = 0;
  const RankWork w{stop,
                   sum,
                   kinds,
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
                   [&](uint64_t index, const ChunkResult& found) {
                     if (!seen.finished.emplace(index, found).second) ++seen.repeated;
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
    EXPECT_EQ(tally.found, (ChunkResult{c.count, c.total}));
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
      EXPECT_EQ(found, (ChunkResult{expected.count, c.sum ? expected.sum : 0})) << index;
      slices += (chunk.last - chunk.first) / c.slice + 1;
    }
    EXPECT_EQ(seen.slices, slices) << "one engine call per slice";
  }
}

// With -c each chunk counts the k-tuplets that start in it, however its edges and its
// slices' edges cut them: the chunks add up to the engine's count of the whole interval, and
// each chunk's counts are the engine's count of the chunk reaching kWidestSpan past its end
// less the tuplets of that reach alone (those start in the next chunk). Chunks of one number
// (every tuplet across edges), chunks and slices shorter than a tuplet, edges in a wheel
// byte, and sextuplets (16057 .. 16073, 1e9 + ...) cut by slices.
TEST(SegsieveMpiRankWork, TupletsOfTheChunksAddUpToTheWholeInterval) {
  struct Case {
    uint64_t start, stop, length, slice;
    int threads;
    unsigned kinds;
  };
  const unsigned all = ss::kAllTupletKinds;
  const unsigned twins_sextuplets = ss::tuplet_kind(2) | ss::tuplet_kind(6);
  const Case cases[] = {
      {0, 2000, 1, 1, 1, all},
      {0, 2000, 7, 3, 1, all & ~1u},
      {3, 20000, 31, 16, 1, all},
      {16000, 16100, 5, 2, 1, twins_sextuplets},
      {0, 1000000, 30 * 1000 + 7, 4099, 2, all},
      {1'000'000'000, 1'002'000'000, 99991, 10007, 2, all & ~1u},
      {(uint64_t{1} << 32) - 500'000, (uint64_t{1} << 32) + 500'000, 100003, 100003, 3, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.start << ", " << c.stop << "] length " << c.length
                                      << " slice " << c.slice << " kinds " << c.kinds);
    const NumberChunks chunks(c.start, c.stop, c.length);
    Seen seen;
    const Tally tally = run_work(chunks, c.stop, false, c.threads, shuffled(chunks.count()),
                                 c.slice, seen, c.kinds);
    const ss::TupletCounts whole = ss::count_tuplets(c.start, c.stop, c.kinds, 1);
    for (int k = 1; k <= 6; ++k)
      EXPECT_EQ(tally.found.of_kind(k), whole[static_cast<size_t>(k - 1)]) << k;
    EXPECT_NE(whole[1] + whole[5], 0u);
    EXPECT_EQ(tally.found.sum, 0u);
    EXPECT_EQ(tally.chunks, chunks.count());
    EXPECT_EQ(seen.repeated, 0u);
    ASSERT_EQ(seen.finished.size(), chunks.count());
    for (const auto& [index, found] : seen.finished) {
      const Chunk chunk = chunks.chunk(index);
      const uint64_t reach =
          chunk.last + std::min(parprimes::segsieve_mpi::kWidestSpan, c.stop - chunk.last);
      const ss::TupletCounts extended = ss::count_tuplets(chunk.first, reach, c.kinds, 1);
      const ss::TupletCounts next = reach > chunk.last
                                        ? ss::count_tuplets(chunk.last + 1, reach, c.kinds, 1)
                                        : ss::TupletCounts{};
      for (int k = 1; k <= 6; ++k) {
        const auto i = static_cast<size_t>(k - 1);
        ASSERT_EQ(found.of_kind(k), extended[i] - next[i]) << index << " k " << k;
      }
    }
  }
}

// At the top of 64 bits a slice longer than what is left of its chunk ends at the chunk's last
// number instead of wrapping past it: the last chunk's first slice would pass 2^64 - 1 (21
// primes in [2^64 - 1000, 2^64 - 1]). Each engine call there positions every prime below 2^32.
TEST(SegsieveMpiRankWork, LargeASliceEndsAtItsChunksEndAtTwoToThe64) {
  const NumberChunks chunks(kMax - 999, kMax, 400);  // 400, 400 and 200 numbers
  Seen seen;
  const Tally tally = run_work(chunks, kMax, true, 2, {2, 0, 1}, 300, seen);
  EXPECT_EQ(tally.found, (ChunkResult{21, 18446744073709541123u}));
  EXPECT_EQ(tally.chunks, 3u);
  EXPECT_EQ(seen.finished.size(), 3u);
  EXPECT_EQ(seen.slices, 5u);
}

// A rank dealt no chunk counts nothing and spends no time in the engine (it builds no state).
TEST(SegsieveMpiRankWork, ARankDealtNothingCountsNothing) {
  const NumberChunks chunks(0, kMax, kMax / 4);
  Seen seen;
  const Tally tally = run_work(chunks, kMax, true, 2, {}, kMax, seen);
  EXPECT_EQ(tally.found, ChunkResult{});
  EXPECT_EQ(tally.chunks, 0u);
  EXPECT_EQ(tally.busy, 0.0);
  EXPECT_EQ(seen.engine_calls, 0u);
  EXPECT_TRUE(seen.finished.empty());
}

}  // namespace
