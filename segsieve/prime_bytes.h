/// @file  prime_bytes.h
/// @brief Reads the wheel-30 bit array of the sieving primes byte by byte, ascending: from a
///        caller's array where it reaches (the primes a Sieve keeps), and beyond it from a
///        window of `kWindowBytes` that it sieves again on demand with the kept primes. So a
///        Sieve may keep only the primes up to 2^16 and still serve every sieving prime below
///        2^32, at the cost of sieving the larger ones once per pass instead of holding them
///        (143 MB near 2^64). Each reader has its own window and sieve; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pages.h"

namespace parprimes::segsieve {

class SegmentSieve;

class PrimeBytes {
 public:
  /// Bytes sieved at once beyond the kept array.
  static constexpr uint64_t kWindowBytes = uint64_t{1} << 18;
  /// A kept array that is to be read past its end must hold every prime up to this, the last
  /// number of the byte of isqrt(2^32 - 1) = 65535: its bytes are then whole (a byte cut at a
  /// root lacks the primes above the root), and they hold every prime a window needs.
  static constexpr uint64_t kKeptRoot = 65535 / 30 * 30 + 29;

  /// `kept`: bit j of byte i for the number 30 i + kResidue[j], from byte 0.
  explicit PrimeBytes(std::span<const uint8_t> kept);
  ~PrimeBytes();
  PrimeBytes(const PrimeBytes&) = delete;
  PrimeBytes& operator=(const PrimeBytes&) = delete;

  /// Byte `byte` of the bit array, for any byte up to (2^32 - 1) / 30. Ascending reads are
  /// cheap; a read before the current window sieves that window again.
  uint8_t operator[](uint64_t byte) {
    if (byte < kept_.size()) return kept_[byte];
    if (byte - window_first_ >= window_.size() || byte < window_first_) refill(byte);
    return window_[byte - window_first_];
  }

 private:
  void refill(uint64_t byte);

  std::span<const uint8_t> kept_;
  std::unique_ptr<SegmentSieve> sieve_;  // made on the first read beyond kept_
  std::vector<uint8_t, PageAllocator<uint8_t>> window_;
  uint64_t window_first_ = 0;
};

}  // namespace parprimes::segsieve
