/// @file  presieve.h
/// @brief The pre-sieve: the multiples of the primes 7 to 163 crossed off once into sixteen
///        patterns, one per group of primes (presieve.cpp: 144 KB in all, none above 14 KiB),
///        byte i of a pattern standing for every byte congruent to i modulo its length. A
///        segment gets them ANDed together in one pass; those primes are never sieved again.
///        The bytes 0 to 5 (numbers up to 179), where the pre-sieved primes crossed off
///        themselves, come out exact. The wide instruction sets (cpu_features.h) AND 32 or 64
///        bytes a step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parprimes::segsieve {

/// The largest prime the patterns cross off; sieving starts at the next prime, 167.
inline constexpr uint32_t kLargestPresieved = 163;

/// Fills seg[0, len) with the pre-sieved bytes for absolute bytes first_byte, first_byte + 1, ...
void presieve(uint8_t* seg, size_t len, uint64_t first_byte);

}  // namespace parprimes::segsieve
