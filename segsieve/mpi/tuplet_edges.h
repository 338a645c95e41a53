/// @file  tuplet_edges.h
/// @brief The k-tuplets of one piece of a job (a chunk, or a slice of one), counted so that
///        the pieces add up to the whole interval's count however it is cut. The engine counts
///        the tuplets of an interval that have every member in it (parprimes/segsieve.h), so
///        a tuplet whose members straddle the edge between two pieces lies in neither.
///
/// Invariant: a piece [first, last] of the job [start, stop] counts the tuplets whose first
/// member lies in [first, last] and whose every member is at most stop: the engine's count of
/// [first, last], plus the tuplets that start in it and end past last (at most kWidestSpan
/// past it). Every tuplet of [start, stop] starts in exactly one piece, so the pieces' counts
/// add up to the engine's count of [start, stop], for chunks of any length (one number too),
/// rank 0's slices included. Primes (k = 1) never cross an edge.
///
/// The tuplets across an edge are found from the primality of the 32 numbers around it, by
/// a Miller-Rabin test with the first twelve primes as bases, exact below 3.3 * 10^24: a few
/// microseconds per edge, where an engine call over those numbers places every sieving prime
/// (38 ms near 10^16, 0.8 s near 2^64). No MPI here.
#pragma once

#include <cstdint>

#include <parprimes/segsieve.h>

namespace parprimes::segsieve_mpi {

/// The span of the widest tuplet: a sextuplet's, p to p + 16.
inline constexpr uint64_t kWidestSpan = 16;

/// Whether n is prime, for every 64-bit n.
bool is_prime(uint64_t n) noexcept;

/// For each k of `kinds` (a set of segsieve::tuplet_kind(k)), the k-tuplets whose first member
/// lies in [first, last] and whose last member lies in [last + 1, stop]; requires
/// first <= last <= stop. Counts at [k - 1]; 0 for the primes (k = 1) and kinds not asked.
segsieve::TupletCounts tuplets_across(uint64_t first, uint64_t last, uint64_t stop,
                                      unsigned kinds) noexcept;

}  // namespace parprimes::segsieve_mpi
