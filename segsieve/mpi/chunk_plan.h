/// @file  chunk_plan.h
/// @brief How segsieve_mpi cuts an interval [start, stop] into chunks, the unit of work that
///        the ranks take one at a time: chunk i is [start + i L, start + (i + 1) L - 1],
///        the last one ending at stop. Every number of the interval lies in exactly one chunk,
///        and no end wraps, up to stop = 2^64 - 1. (With -c every k-tuplet starts in exactly
///        one chunk, which counts it: tuplet_edges.h.) An empty interval (start > stop) has none;
///        any other has at least one. A plan whose chunk count would not fit in 64 bits (the
///        whole range [0, 2^64 - 1] in chunks of one number: 2^64 chunks) cannot be made.
#pragma once

#include <cstdint>
#include <optional>

namespace parprimes::segsieve_mpi {

/// Both ends inclusive.
struct Chunk {
  uint64_t first = 0;
  uint64_t last = 0;
};

/// A job's chunks, in numbers (the engine's own plan, segsieve/chunk_planner.h, cuts an
/// engine call's interval into chunks of wheel bytes for its team).
class NumberChunks {
 public:
  /// The number of chunks of `length` numbers (at least 1) over [start, stop]: 0 when
  /// start > stop, nothing when the count exceeds 2^64 - 1.
  static std::optional<uint64_t> chunk_count(uint64_t start, uint64_t stop,
                                             uint64_t length) noexcept;

  /// Chunks of `length` numbers (at least 1) over [start, stop]. Throws std::length_error
  /// when chunk_count() gives nothing.
  NumberChunks(uint64_t start, uint64_t stop, uint64_t length);

  uint64_t count() const noexcept { return count_; }
  uint64_t length() const noexcept { return length_; }
  /// Chunk `index`, for index < count().
  Chunk chunk(uint64_t index) const noexcept;

 private:
  uint64_t start_ = 0;
  uint64_t stop_ = 0;
  uint64_t length_ = 1;
  uint64_t count_ = 0;
};

/// Numbers per chunk for `ranks` ranks of `threads` threads, chosen so that
///   - every rank gets about kChunksPerRank chunks: a rank that starts the last chunk just as
///     the others run dry leaves them idle for at most one chunk, about 1/kChunksPerRank of
///     the run, so the ranks' busy times stay within a few per cent of each other;
///   - no chunk is shorter than kMinChunkPerThread per thread, nor than kChunkPerRoot times
///     isqrt(stop): each chunk costs one round trip to rank 0 and one division per sieving
///     prime up to isqrt(stop) (placing them at the chunk's start), and both stay below about
///     one per cent of the chunk's sieving at any rank count.
/// The length is a multiple of kChunkAlign, so chunk edges fall on whole bytes of the wheel.
uint64_t default_chunk_length(uint64_t start, uint64_t stop, int ranks, int threads);

/// Numbers per slice: rank 0 counts each of its chunks in slices of this length (the last
/// one shorter), answering the other ranks' requests between slices (chunk_dealer.h). At
/// most `length`; at least length / `slices`, so that rank 0 answers that often per chunk;
/// and at least kMinSlicePerThread per thread and kSlicePerRoot times isqrt(stop) where the
/// chunk allows, so that each engine call's own cost (its buffers, placing the sieving primes
/// at the slice's start) stays small against the slice's sieving.
uint64_t slice_length(uint64_t length, uint64_t stop, int threads, uint64_t slices);

/// A slice cut to about kSliceSeconds of sieving at `numbers_per_second` (the last slice's
/// pace; 0 when not yet known), but not below kMinSlicePerThread per thread: rank 0 answers
/// requests and takes the other ranks' results (for the journal) between its slices, so a
/// result waits at most about that long, however long the chunks (minutes each at 1e16 on
/// many hosts). The set-up per slice then weighs more on rank 0 alone.
uint64_t slice_within(uint64_t slice, double numbers_per_second, int threads);

inline constexpr uint64_t kChunksPerRank = 32;
inline constexpr uint64_t kMinChunkPerThread = uint64_t{1} << 27;
inline constexpr uint64_t kChunkPerRoot = 64;
inline constexpr uint64_t kChunkAlign = 30 << 16;
inline constexpr uint64_t kMinSlicePerThread = uint64_t{1} << 25;
inline constexpr uint64_t kSlicePerRoot = kChunkPerRoot / 4;
inline constexpr double kSliceSeconds = 0.2;

}  // namespace parprimes::segsieve_mpi
