// segsieve_mpi's chunk plan: the chunks tile the interval exactly, also where the last chunk
// ends at 2^64 - 1; the default length gives every rank enough chunks to balance and none
// too short to pay for its hand-out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chunk_plan.h"

namespace {

using parprimes::segsieve_mpi::ChunkPlan;
using parprimes::segsieve_mpi::default_chunk_length;

constexpr uint64_t kMax = UINT64_MAX;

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
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.stop) + " by " +
                 std::to_string(c.length));
    const ChunkPlan plan(c.start, c.stop, c.length);
    ASSERT_EQ(plan.count(), c.chunks);
    uint64_t next = c.start;
    for (uint64_t i = 0; i < plan.count(); ++i) {
      const auto chunk = plan.chunk(i);
      EXPECT_EQ(chunk.first, next);
      EXPECT_LE(chunk.first, chunk.last);
      EXPECT_LE(chunk.last - chunk.first, c.length - 1);
      if (i + 1 < plan.count()) {
        EXPECT_EQ(chunk.last - chunk.first, c.length - 1);
      }
      next = chunk.last + 1;  // wraps to 0 only after the chunk that ends at 2^64 - 1
    }
    if (plan.count() > 0) {
      EXPECT_EQ(plan.chunk(plan.count() - 1).last, c.stop);
    }
  }
}

TEST(ChunkPlan, DefaultLengthBalancesLongIntervalsAndBoundsShortOnes) {
  using parprimes::segsieve_mpi::kChunkAlign;
  using parprimes::segsieve_mpi::kChunksPerRank;
  // Long intervals: between half and all of kChunksPerRank chunks per rank.
  for (const uint64_t ranks : {1u, 2u, 5u, 4096u}) {
    for (const uint64_t stop : {uint64_t{100'000'000'000'000}, kMax}) {
      const uint64_t length = default_chunk_length(0, stop, static_cast<int>(ranks), 1);
      const ChunkPlan plan(0, stop, length);
      SCOPED_TRACE(std::to_string(ranks) + " ranks to " + std::to_string(stop));
      EXPECT_EQ(length % kChunkAlign, 0u);
      EXPECT_LE(plan.count(), ranks * kChunksPerRank);
      EXPECT_GE(plan.count(), ranks * kChunksPerRank / 2);
    }
  }
  // Short ones: one chunk, however many ranks; more threads ask for longer chunks.
  EXPECT_EQ(ChunkPlan(0, 10'000'000, default_chunk_length(0, 10'000'000, 5, 1)).count(), 1u);
  EXPECT_GT(default_chunk_length(0, 1'000'000'000, 1, 4),
            default_chunk_length(0, 1'000'000'000, 1, 1));
  // Near 2^64 a chunk must pay for placing 2^32 / ln 2^32 sieving primes at its start.
  EXPECT_GE(default_chunk_length(kMax - 1'000'000'000'000, kMax, 1000, 1),
            parprimes::segsieve_mpi::kChunkPerRoot * UINT32_MAX);
}

}  // namespace
