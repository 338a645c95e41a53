/// @file  kernels.h
/// @brief The engine's loops over a finished segment's bits, each in one form per instruction
///        set (cpu_features.h): portable, AVX2 and AVX-512. Every form gives the same result,
///        bit for bit; the caller passes the set, active_isa() in the engine, and must not pass
///        one the machine lacks (a set this build cannot target runs the portable form).
///        A segment is seg[0, len) with seg[len, len rounded up to 8) zero (extract.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu_features.h"

namespace parprimes::segsieve::kernels {

/// The set bits of seg[0, len).
uint64_t count_bits(Isa isa, const uint8_t* seg, uint64_t len);

/// The sum modulo 2^64 of the numbers of the set bits of seg[0, len), the bytes standing for
/// first_byte, first_byte + 1, ...
uint64_t sum_bits(Isa isa, const uint8_t* seg, uint64_t len, uint64_t first_byte);

/// Adds to counts[k] the k-tuplets (k = 2 to 6, bit k - 1 of `kinds`) that start in the words
/// of seg[0, 8 words), the word after the last read as zero (tuplets.h).
void count_tuplets(Isa isa, const uint8_t* seg, uint64_t words, unsigned kinds,
                   std::array<uint64_t, 7>& counts);

/// The pre-sieve's patterns (presieve.cpp).
inline constexpr size_t kPatterns = 16;
using PatternSources = std::array<const uint8_t*, kPatterns>;

/// dst[k] = src[0][k] & ... & src[kPatterns - 1][k] for k in [0, n): the pre-sieve's combine.
void and_patterns(Isa isa, uint8_t* dst, const PatternSources& src, size_t n);

/// Writes the numbers of the set bits of seg[0, len), the bytes standing for first_byte,
/// first_byte + 1, ..., to out ascending; returns their number. Writes nothing past them.
uint64_t extract_to(Isa isa, const uint8_t* seg, uint64_t len, uint64_t first_byte, uint64_t* out);

/// The index (0 to 63) of the k-th set bit of word, k from 0; word has more than k set bits.
uint32_t select_bit(Isa isa, uint64_t word, uint32_t k);

}  // namespace parprimes::segsieve::kernels
