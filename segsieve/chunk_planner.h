/// @file  chunk_planner.h
/// @brief How the engine cuts the bytes of an interval (byte i: the numbers 30 i + 1 .. 30 i + 29
///        coprime to 30) into chunks of whole segments for a team. Each chunk costs a set-up
///        (every sieving prime up to the chunk's square root positioned at its start, one
///        division each, about isqrt(stop) / ln(isqrt(stop)) of them), so a chunk is kept long
///        against that: at least `min_chunk_bytes(stop)`, which grows with isqrt(stop). Chunks
///        are handed out dynamically, so a plan has many per thread where the interval allows.
///
///   - `plan_count`: equal chunks, up to 64 per thread (the last ones end together), none below
///     min_chunk_bytes, except one per thread where each is still at least isqrt(stop) / 8
///     bytes (its sieving then outweighs its set-up); a shorter interval with many sieving
///     primes is one chunk, whose set-up the team shares (Sieve::count_sum), not one per
///     thread that each position every prime again;
///   - `plan_walk`: an ordered walk's chunks grow by rounds of one per thread (one segment each
///     in the first round, then two, four, ...) up to the walk's chunk length, so the first
///     primes reach the caller after about one segment's work whatever the team;
///   - `plan_fixed`: chunks of a given length.
/// Every plan covers [first, last] exactly, in order, without gaps or overlaps, for every
/// interval up to 2^64 - 1 (no length is computed as stop - start + 1 in numbers).
#pragma once

#include <cstdint>

namespace parprimes::segsieve {

struct ChunkPlan {
  uint64_t first = 0, last = 0;           // absolute bytes of the interval, inclusive
  uint8_t first_mask = 0, last_mask = 0;  // bits of the first and last byte inside it
  uint64_t stop = 0;                      // the interval's last number
  uint64_t segment = 0;                   // bytes of a segment; chunks are whole segments
  uint64_t team = 1;                      // threads a round of growing chunks is for
  uint64_t growth_rounds = 0;             // rounds of growing chunks before the even ones
  uint64_t chunk_bytes = 0;               // bytes of every later chunk (the last may be less)
  uint64_t chunks = 0;

  uint64_t chunk_first(uint64_t c) const;
  uint64_t chunk_last(uint64_t c) const;
  /// The square root of the chunk's last number: its sieving primes go up to there.
  uint64_t chunk_root(uint64_t c) const;
  uint8_t chunk_first_mask(uint64_t c) const { return c == 0 ? first_mask : 0xFF; }
  uint8_t chunk_last_mask(uint64_t c) const { return c + 1 == chunks ? last_mask : 0xFF; }
};

/// The shortest chunk worth its set-up when counting up to stop: a whole number of segments,
/// at least one, and at least 8 isqrt(stop) bytes (a few percent of set-up).
uint64_t min_chunk_bytes(uint64_t stop, uint64_t segment);

/// Plans for [start, stop] with 7 <= stop, start <= stop; segment a power of two.
ChunkPlan plan_count(uint64_t start, uint64_t stop, uint64_t team, uint64_t segment);
ChunkPlan plan_walk(uint64_t start, uint64_t stop, uint64_t team, uint64_t segment,
                    uint64_t chunk_bytes);
ChunkPlan plan_fixed(uint64_t start, uint64_t stop, uint64_t chunk_bytes, uint64_t segment);

}  // namespace parprimes::segsieve
