/// @file  presieve.h
/// @brief The pre-sieve: the multiples of the primes 7 to 71 crossed off once into five
///        patterns (7 11 13 17 19: 323323 bytes; 23 29 31; 37 41 43; 47 53 59; 61 67 71),
///        byte i of a pattern standing for every byte congruent to i modulo its length. A
///        segment gets the first copied in at its offset and the others ANDed in; those
///        primes are never sieved again. The bytes 0 to 2 (numbers up to 89), where the
///        pre-sieved primes crossed off themselves, come out exact (1 not prime, 49 and 77
///        composite, every other number prime).
#pragma once

#include <cstddef>
#include <cstdint>

namespace parprimes::segsieve {

/// The largest prime the pattern crosses off; sieving starts at the next prime, 73.
inline constexpr uint32_t kLargestPresieved = 71;

/// Fills seg[0, len) with the pre-sieved bytes for absolute bytes first_byte, first_byte + 1, ...
void presieve(uint8_t* seg, size_t len, uint64_t first_byte);

}  // namespace parprimes::segsieve
