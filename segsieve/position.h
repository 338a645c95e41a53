/// @file  position.h
/// @brief Positions large sieving primes at a chunk's start, many at a time: for each prime
///        p = 30 q + kResidue[a], its first multiple p m with m coprime to 210, m >= p and
///        p m >= 30 first (wheel::k210::first_multiple), as its byte less `first` and its
///        modulo-210 wheel index. One form per instruction set (cpu_features.h), each giving
///        what the portable one gives; the AVX-512 form takes 8 primes a step, the quotient
///        by p from a double division corrected by its remainder, where the scalar form
///        spends most of its time on one integer division and the index arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"

namespace parprimes::segsieve {

/// The least p the batch forms take: their quotients, below 2^64 / p = 2^48, come exact from
/// a double division within one step (a double holds 53 bits).
inline constexpr uint64_t kLeastBatchPrime = uint64_t{1} << 16;

/// For k in [0, n): the prime 30 q[k] + kResidue[a[k]] (at least kLeastBatchPrime, below 2^32)
/// at the chunk from byte `first`: rel[k] = the byte of its first multiple less first,
/// b[k] = its modulo-210 wheel index. The caller passes active_isa() or a lower set.
void position_batch(Isa isa, const uint32_t* q, const uint32_t* a, size_t n, uint64_t first,
                    uint64_t* rel, uint32_t* b);

}  // namespace parprimes::segsieve
