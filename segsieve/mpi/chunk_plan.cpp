#include "chunk_plan.h"

#include <algorithm>
#include <stdexcept>

#include <parprimes/segsieve.h>

namespace parprimes::segsieve_mpi {

std::optional<uint64_t> NumberChunks::chunk_count(uint64_t start, uint64_t stop,
                                                  uint64_t length) noexcept {
  if (start > stop) return 0;
  length = std::max<uint64_t>(length, 1);
  // (stop - start) / length + 1 chunks: the quotient is 2^64 - 1 only for the whole range in
  // chunks of one number, whose count, 2^64, has no 64-bit value.
  const uint64_t whole_chunks_before_last = (stop - start) / length;
  if (whole_chunks_before_last == UINT64_MAX) return std::nullopt;
  return whole_chunks_before_last + 1;
}

NumberChunks::NumberChunks(uint64_t start, uint64_t stop, uint64_t length)
    : start_(start), stop_(stop), length_(std::max<uint64_t>(length, 1)) {
  const std::optional<uint64_t> count = chunk_count(start, stop, length_);
  if (!count) throw std::length_error("more than 2^64 - 1 chunks");
  count_ = *count;
}

Chunk NumberChunks::chunk(uint64_t index) const noexcept {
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

uint64_t slice_length(uint64_t length, uint64_t stop, int threads, uint64_t slices) {
  length = std::max<uint64_t>(length, 1);
  slices = std::max<uint64_t>(slices, 1);
  const uint64_t floor_length =
      std::max(kMinSlicePerThread * static_cast<uint64_t>(std::max(threads, 1)),
               kSlicePerRoot * segsieve::isqrt(stop));
  // length / slices rounded up, without forming length + slices - 1 (which may wrap).
  const uint64_t share = length / slices + (length % slices != 0 ? 1 : 0);
  return std::min(length, std::max(share, floor_length));
}

uint64_t slice_within(uint64_t slice, double numbers_per_second, int threads) {
  if (!(numbers_per_second > 0)) return slice;
  const double timed = numbers_per_second * kSliceSeconds;
  const uint64_t floor_length = kMinSlicePerThread * static_cast<uint64_t>(std::max(threads, 1));
  // Compared as doubles first: a pace past 2^64 numbers per slice leaves the slice as it is.
  if (timed >= static_cast<double>(slice)) return slice;
  return std::min(slice, std::max(static_cast<uint64_t>(timed), floor_length));
}

}  // namespace parprimes::segsieve_mpi
