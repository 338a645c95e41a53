/// @file  extract.h
/// @brief From a finished segment's bits to what a call asks for: the count of its primes,
///        their sum, or the primes themselves in ascending order. A segment is seg[0, len)
///        standing for the absolute wheel bytes first_byte, first_byte + 1, ... (byte i, bit
///        j: 30 i + wheel::kResidue[j]), with seg[len, len rounded up to 8) zero, as
///        SegmentSieve hands it out.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wheel.h"

namespace parprimes::segsieve {

/// Eight bytes of a segment as one word, byte b in bits 8 b to 8 b + 7: the word loops of the
/// count, the sum and the tuplet counter read a segment this way.
inline uint64_t load_word(const uint8_t* p) {
  static_assert(std::endian::native == std::endian::little, "bit 8 b + j is bit j of byte b");
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

/// The number of bit k of a word (load_word), as an offset from 30 * (the word's first byte):
/// at most 30 * 7 + 29 = 239, so a byte.
inline constexpr std::array<uint8_t, 64> kWordBitValue = [] {
  std::array<uint8_t, 64> t{};
  for (uint32_t k = 0; k < 64; ++k)
    t[k] = static_cast<uint8_t>(30 * (k / 8) + wheel::kResidue[k % 8]);
  return t;
}();

/// `bits` in every byte of a word: the word loops' masks of wheel bits.
constexpr uint64_t every_byte(uint8_t bits) {
  return bits * 0x0101010101010101u;
}

/// The number of set bits: the segment's primes.
uint64_t count_primes(const uint8_t* seg, uint64_t len);

/// The sum of the segment's primes modulo 2^64.
uint64_t sum_primes(const uint8_t* seg, uint64_t len, uint64_t first_byte);

/// Writes the segment's primes to out[0], out[1], ..., ascending; returns their number.
uint64_t extract_to(const uint8_t* seg, uint64_t len, uint64_t first_byte, uint64_t* out);

/// Appends the segment's primes to out, ascending.
void extract(const uint8_t* seg, uint64_t len, uint64_t first_byte, std::vector<uint64_t>& out);

}  // namespace parprimes::segsieve
