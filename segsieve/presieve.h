/// @file  presieve.h
/// @brief The pre-sieve: the multiples of 7, 11, 13, 17 and 19 crossed off once into a
///        pattern of 7 * 11 * 13 * 17 * 19 = 323323 bytes (byte i of the pattern stands for
///        every byte congruent to i), copied into each segment at its offset. Those five
///        primes are never sieved again; their own bits in byte 0 are set back by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parprimes::segsieve {

/// The largest prime the pattern crosses off; sieving starts at the next prime, 23.
inline constexpr uint32_t kLargestPresieved = 19;

/// Fills seg[0, len) with the pattern for absolute bytes first_byte, first_byte + 1, ...
void presieve(uint8_t* seg, size_t len, uint64_t first_byte);

}  // namespace parprimes::segsieve
