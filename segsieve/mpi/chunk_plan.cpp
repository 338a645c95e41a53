#include "chunk_plan.h"

#include <algorithm>

#include "segsieve.h"

namespace parprimes::segsieve_mpi {

ChunkPlan::ChunkPlan(uint64_t start, uint64_t stop, uint64_t length)
    : start_(start), stop_(stop), length_(std::max<uint64_t>(length, 1)) {
  if (start_ <= stop_) count_ = (stop_ - start_) / length_ + 1;
}

Chunk ChunkPlan::chunk(uint64_t index) const noexcept {
  // index < count_ keeps index * length_ <= stop_ - start_, so nothing here wraps.
  const uint64_t first = start_ + index * length_;
  return {first, first + std::min(length_ - 1, stop_ - first)};
}

uint64_t default_chunk_length(uint64_t start, uint64_t stop, int ranks, int threads) {
  if (start > stop) return kChunkAlign;
  const uint64_t span = stop - start;  // the interval's size less one: never wraps
  const auto wanted = static_cast<uint64_t>(std::max(ranks, 1)) * kChunksPerRank;
  const uint64_t floor_length =
      std::max(kMinChunkPerThread * static_cast<uint64_t>(std::max(threads, 1)),
               kChunkPerRoot * segsieve::isqrt(stop));
  const uint64_t length = std::max(span / wanted + 1, floor_length);
  if (length > UINT64_MAX - kChunkAlign) return length;  // one chunk: rounding would wrap
  return (length + kChunkAlign - 1) / kChunkAlign * kChunkAlign;
}

}  // namespace parprimes::segsieve_mpi
