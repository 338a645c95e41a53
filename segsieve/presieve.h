/// @file  presieve.h
/// @brief The pre-sieve: the multiples of the primes 7 to 101 crossed off once into eight
///        patterns, one per group of primes (presieve.cpp: 364 KB in all, none above 64 KiB),
///        byte i of a pattern standing for every byte congruent to i modulo its length. A
///        segment gets them ANDed together in one pass; those primes are never sieved again.
///        The bytes 0 to 3 (numbers up to 119), where the pre-sieved primes crossed off
///        themselves, come out exact.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parprimes::segsieve {

/// The largest prime the patterns cross off; sieving starts at the next prime, 103.
inline constexpr uint32_t kLargestPresieved = 101;

/// Fills seg[0, len) with the pre-sieved bytes for absolute bytes first_byte, first_byte + 1, ...
void presieve(uint8_t* seg, size_t len, uint64_t first_byte);

}  // namespace parprimes::segsieve
