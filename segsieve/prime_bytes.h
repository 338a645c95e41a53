/// @file  prime_bytes.h
/// @brief Reads the wheel-30 bit array of the sieving primes byte by byte, ascending: from a
///        caller's array where it reaches (the primes a Sieve keeps), and beyond it from a
///        window of `kWindowBytes` that it sieves again on demand with the kept primes. So a
///        Sieve may keep only the primes up to 2^16 and still serve every sieving prime below
///        2^32, at the cost of sieving the larger ones once per pass instead of holding them
///        (143 MB near 2^64). Each reader has its own window and sieve; not thread-safe.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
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

  /// Calls fn(byte, a) for every prime 30 byte + kResidue[a] of the bytes [from, to), ascending.
  /// Reads eight bytes at a time: the loop over a word's set bits ends once per word, not once
  /// per byte (a mispredicted branch when a byte's count of primes varies as it does).
  template <class Fn>
  void for_each_prime(uint64_t from, uint64_t to, Fn&& fn) {
    static_assert(std::endian::native == std::endian::little, "bit 8 k + j is bit j of byte k");
    while (from < to) {
      const std::span<const uint8_t> run = contiguous(from, to);
      const uint8_t* const data = run.data();
      const uint64_t n = run.size();
      uint64_t k = 0;
      for (; k + 8 <= n; k += 8) {
        uint64_t word;
        std::memcpy(&word, data + k, 8);
        for (; word != 0; word &= word - 1) {
          const auto j = static_cast<uint32_t>(std::countr_zero(word));
          fn(from + k + j / 8, j % 8);
        }
      }
      for (; k < n; ++k)
        for (uint32_t m = data[k]; m != 0; m &= m - 1)
          fn(from + k, static_cast<uint32_t>(std::countr_zero(m)));
      from += n;
    }
  }

 private:
  void refill(uint64_t byte);
  // The bytes from `from` on, before `to`, that lie in one piece (the kept array or a window).
  std::span<const uint8_t> contiguous(uint64_t from, uint64_t to);

  std::span<const uint8_t> kept_;
  std::unique_ptr<SegmentSieve> sieve_;  // made on the first read beyond kept_
  std::vector<uint8_t, PageAllocator<uint8_t>> window_;
  uint64_t window_first_ = 0;
};

}  // namespace parprimes::segsieve
