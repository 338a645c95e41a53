// segsieve_mpi's chunk plan: the chunks tile the interval exactly, also where the last chunk
// ends at 2^64 - 1 and where the count itself reaches the top of 64 bits; a plan whose count
// would not fit is refused rather than wrapped; the default length gives every rank enough
// chunks to balance and none too short to pay for its hand-out; rank 0's slices stay within
// their chunk and above their own bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chunk_plan.h"

namespace {

using parprimes::segsieve_mpi::default_chunk_length;
using parprimes::segsieve_mpi::NumberChunks;

constexpr uint64_t kMax = UINT64_MAX;

// floor(sqrt(n)), by bisection: the test's own, to check the plan's bounds against.
uint64_t isqrt(uint64_t n) {
  uint64_t low = 0;
  uint64_t high = uint64_t{1} << 32;  // isqrt(n) < 2^32 for every 64-bit n
  while (high - low > 1) {
    const uint64_t mid = low + (high - low) / 2;
    if (mid * mid <= n) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

// Every chunk where the plan has few, else the first and last few: each starts where the one
// before ended, all but the last are `length` long, and the last ends at stop. With many
// chunks, the middle ones are start + i * length by the plan's definition, checked by the
// last chunk's start.
void expect_tiles(const NumberChunks& plan, uint64_t start, uint64_t stop, uint64_t length) {
  const uint64_t count = plan.count();
  if (count == 0) {
    EXPECT_GT(start, stop);
    return;
  }
  std::vector<uint64_t> indices;
  for (uint64_t i = 0; i < count && i < 64; ++i) indices.push_back(i);
  for (uint64_t i = count > 128 ? count - 64 : 64; i < count; ++i) indices.push_back(i);
  for (const uint64_t i : indices) {
    const auto chunk = plan.chunk(i);
    SCOPED_TRACE("chunk " + std::to_string(i));
    EXPECT_LE(chunk.first, chunk.last);
    if (i == 0) {
      EXPECT_EQ(chunk.first, start);
    } else {
      EXPECT_EQ(chunk.first, plan.chunk(i - 1).last + 1);
    }
    if (i + 1 < count) {
      EXPECT_EQ(chunk.last - chunk.first, length - 1);
    } else {
      EXPECT_LE(chunk.last - chunk.first, length - 1);
      EXPECT_EQ(chunk.last, stop);
    }
  }
  EXPECT_EQ(plan.chunk(count - 1).first - start, (count - 1) * length);
}

struct PlanCase {
  uint64_t start;
  uint64_t stop;
  uint64_t length;
  uint64_t chunks;
};

TEST(ChunkPlan, ChunksTileTheIntervalWithoutWrapping) {
  const std::vector<PlanCase> cases = {
      {0, 0, 1, 1},
      {5, 4, 10, 0},
      {kMax, kMax, 7, 1},
      {kMax, kMax, 1, 1},
      {0, 99, 10, 10},
      {0, 100, 10, 11},
      {7, 36, 30, 1},
      {7, 37, 30, 2},
      {kMax - 10, kMax, 3, 4},
      {kMax - 10, kMax, kMax, 1},
      {0, kMax, kMax, 2},
      {0, kMax, uint64_t{1} << 63, 2},
      {1, kMax, uint64_t{1} << 63, 2},
      {0, kMax, (uint64_t{1} << 63) - 1, 3},
      // The most chunks a plan can have: 2^64 - 1 of them.
      {1, kMax, 1, kMax},
      {0, kMax - 1, 1, kMax},
      {0, kMax, 2, uint64_t{1} << 63},
      {0, kMax, 3, 6'148'914'691'236'517'206},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.stop) + " by " +
                 std::to_string(c.length));
    const NumberChunks plan(c.start, c.stop, c.length);
    ASSERT_EQ(plan.count(), c.chunks);
    EXPECT_EQ(NumberChunks::chunk_count(c.start, c.stop, c.length), c.chunks);
    expect_tiles(plan, c.start, c.stop, c.length);
  }
}

// The whole 64-bit range in chunks of one number is 2^64 chunks: no count, never 0.
TEST(ChunkPlan, ACountBeyond64BitsIsRefusedNotWrapped) {
  EXPECT_EQ(NumberChunks::chunk_count(0, kMax, 1), std::nullopt);
  EXPECT_EQ(NumberChunks::chunk_count(0, kMax, 0), std::nullopt);  // a length of 0 counts as 1
  EXPECT_THROW(NumberChunks(0, kMax, 1), std::length_error);
}

TEST(ChunkPlan, DefaultLengthBalancesLongIntervalsAndBoundsShortOnes) {
  using parprimes::segsieve_mpi::kChunkAlign;
  using parprimes::segsieve_mpi::kChunksPerRank;
  // Long intervals: between half and all of kChunksPerRank chunks per rank.
  for (const uint64_t ranks : {1u, 2u, 5u, 4096u}) {
    for (const uint64_t stop : {uint64_t{100'000'000'000'000}, kMax}) {
      const uint64_t length = default_chunk_length(0, stop, static_cast<int>(ranks), 1);
      const NumberChunks plan(0, stop, length);
      SCOPED_TRACE(std::to_string(ranks) + " ranks to " + std::to_string(stop));
      EXPECT_EQ(length % kChunkAlign, 0u);
      EXPECT_LE(plan.count(), ranks * kChunksPerRank);
      EXPECT_GE(plan.count(), ranks * kChunksPerRank / 2);
    }
  }
  // Short ones: one chunk, however many ranks; more threads ask for longer chunks.
  EXPECT_EQ(NumberChunks(0, 10'000'000, default_chunk_length(0, 10'000'000, 5, 1)).count(), 1u);
  EXPECT_GT(default_chunk_length(0, 1'000'000'000, 1, 4),
            default_chunk_length(0, 1'000'000'000, 1, 1));
  // Near 2^64 a chunk must pay for placing 2^32 / ln 2^32 sieving primes at its start.
  EXPECT_GE(default_chunk_length(kMax - 1'000'000'000'000, kMax, 1000, 1),
            parprimes::segsieve_mpi::kChunkPerRoot * UINT32_MAX);
}

// Every size class, from a few numbers to the whole range, at several rank and thread counts:
// the default plan tiles the interval, its length never falls below the set-up bound (per
// thread, and per sieving prime to place), and it has at least one chunk.
TEST(ChunkPlan, DefaultPlanOfEverySizeClassTilesAndKeepsTheSetUpBound) {
  using parprimes::segsieve_mpi::kChunkPerRoot;
  using parprimes::segsieve_mpi::kMinChunkPerThread;
  struct Span {
    uint64_t start;
    uint64_t stop;
  };
  const std::vector<Span> spans = {
      {0, 1000}, {0, 100'000'000'000}, {kMax - 1'000'000'000'000, kMax}, {kMax - 100, kMax},
      {0, kMax},
  };
  for (const Span& s : spans) {
    for (const int ranks : {1, 2, 3, 4096}) {
      for (const int threads : {1, 8}) {
        SCOPED_TRACE(std::to_string(s.start) + ".." + std::to_string(s.stop) + ", " +
                     std::to_string(ranks) + " ranks of " + std::to_string(threads));
        const uint64_t length = default_chunk_length(s.start, s.stop, ranks, threads);
        EXPECT_GE(length, kMinChunkPerThread * static_cast<uint64_t>(threads));
        EXPECT_GE(length, kChunkPerRoot * isqrt(s.stop));
        const NumberChunks plan(s.start, s.stop, length);
        EXPECT_GE(plan.count(), 1u);
        expect_tiles(plan, s.start, s.stop, length);
      }
    }
  }
}

// Rank 0's slices: a share of the chunk, no longer than it, no shorter than their bound where
// the chunk allows, for every size class of chunk.
TEST(ChunkPlan, SlicesAreAShareOfTheChunkAboveTheirBound) {
  using parprimes::segsieve_mpi::kMinSlicePerThread;
  using parprimes::segsieve_mpi::kSlicePerRoot;
  using parprimes::segsieve_mpi::slice_length;
  struct Case {
    uint64_t length;
    uint64_t stop;
    int threads;
    uint64_t slices;
  };
  const std::vector<Case> cases = {
      {1, 100, 1, 4},
      {1'000'000, 100'000'000, 1, 4},
      {1'562'500'000, 100'000'000'000, 1, 4},
      {1'562'500'000, 100'000'000'000, 1, 32},
      {1'562'500'000, 100'000'000'000, 4, 32},
      {64 * uint64_t{UINT32_MAX}, kMax, 1, 4},
      {kMax, kMax, 1, 4},
      {kMax, kMax, 1024, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " to " + std::to_string(c.stop) + " in " +
                 std::to_string(c.slices));
    const uint64_t slice = slice_length(c.length, c.stop, c.threads, c.slices);
    EXPECT_GE(slice, 1u);
    EXPECT_LE(slice, c.length);
    EXPECT_GE(slice, c.length / c.slices);
    const uint64_t bound = std::max(kMinSlicePerThread * static_cast<uint64_t>(c.threads),
                                    kSlicePerRoot * isqrt(c.stop));
    EXPECT_GE(slice, std::min(c.length, bound));
    // The slices of one chunk: at most `slices` of them once the bound is met.
    if (slice > bound) {
      EXPECT_LE((c.length - 1) / slice + 1, c.slices);
    }
  }
}

// Rank 0's slices cut to about kSliceSeconds at the last slice's pace, but never below the
// per-thread floor nor above the slice they start from; no pace known leaves it as it is.
TEST(SliceWithin, CutsASliceToItsTimeButKeepsTheFloor) {
  using parprimes::segsieve_mpi::kMinSlicePerThread;
  using parprimes::segsieve_mpi::kSliceSeconds;
  using parprimes::segsieve_mpi::slice_within;
  const uint64_t big = uint64_t{1} << 40;
  struct Case {
    uint64_t slice;
    double pace;
    int threads;
    uint64_t want;
  };
  const std::vector<Case> cases = {
      {big, 0, 1, big},                                  // first slice: no pace yet
      {big, 1e10, 1, static_cast<uint64_t>(1e10 * kSliceSeconds)},
      {big, 1e10, 4, static_cast<uint64_t>(1e10 * kSliceSeconds)},
      {big, 1e3, 2, 2 * kMinSlicePerThread},             // slow: the floor holds
      {1000, 1e3, 2, 1000},                              // never longer than given
      {big, 1e30, 1, big},                               // a pace past 2^64 per slice
      {UINT64_MAX, 1e19, 1, static_cast<uint64_t>(1e19 * kSliceSeconds)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slice) + " at " + std::to_string(c.pace));
    EXPECT_EQ(slice_within(c.slice, c.pace, c.threads), c.want);
  }
}

}  // namespace
