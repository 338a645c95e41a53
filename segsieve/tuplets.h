/// @file  tuplets.h
/// @brief Counts prime k-tuplets (k = 2 to 6) in the engine's wheel-30 bytes, a word of 8
///        bytes at a time (4 or 8 words a step in the AVX2 and AVX-512 forms, kernels.h).
///
/// A k-tuplet is k primes whose offsets from the first follow one of the admissible patterns
/// of the smallest span (kTupletPatterns). Every such pattern that can start on a
/// number coprime to 30 covers k consecutive bits of the wheel (the numbers between them are
/// multiples of 2, 3 or 5), all in one byte, except the twins (29, 31) that go from bit 7 of
/// a byte to bit 0 of the next. So a byte's tuplets are its runs of k set bits that start at
/// the bits of kStartBits[k]; the count of a word w is popcount(kStartBits[k] in every byte &
/// w & w >> 1 & ... & w >> (k - 1)), with the next word's bit 0 shifted in for the twins.
/// Tuplets with a member below 7 (outside the wheel) are the caller's to add.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace parprimes::segsieve {

/// The admissible patterns of the smallest span for k = 2 to 6: a k-tuplet is k primes
/// p + offsets[0..k). Their members are always consecutive primes: each number between them
/// that the pattern leaves out is even or a multiple of 3 above 3.
struct TupletPattern {
  int k;
  std::array<uint8_t, 6> offsets;
};
inline constexpr std::array<TupletPattern, 7> kTupletPatterns = {{
    {2, {0, 2}},
    {3, {0, 2, 6}},
    {3, {0, 4, 6}},
    {4, {0, 2, 6, 8}},
    {5, {0, 2, 6, 8, 12}},
    {5, {0, 4, 6, 10, 12}},
    {6, {0, 4, 6, 10, 12, 16}},
}};

/// The wheel bits (bit j: the residue wheel::kResidue[j]) where a k-tuplet can start, by k.
inline constexpr std::array<uint8_t, 7> kTupletStartBits = {0, 0, 0x94, 0x1E, 0x04, 0x06, 0x02};

/// The k-tuplets of runs of adjacent bytes, for the kinds asked for (bit k - 1 for each k
/// from 2 to 6). A run is a chunk's bytes, fed segment by segment in order with add(); the
/// twin that crosses from one segment into the next is counted, and the twin from a run's
/// last byte into the next run's first byte is the caller's (twins_across), since runs may be
/// counted on different threads.
class TupletCounter {
 public:
  explicit TupletCounter(unsigned kinds = 0) : kinds_(kinds) {}
  unsigned kinds() const { return kinds_; }

  /// Counts the tuplets that start in seg[0, len) (len > 0; seg[len, len rounded up to 8)
  /// zero), and the twin from the previous add()'s last byte of the same run into seg[0].
  void add(const uint8_t* seg, uint64_t len);

  /// Starts a new run: the next add() has no byte before it.
  void new_run() { in_run_ = false; }

  /// The first and last byte of the current run, for twins_across.
  uint8_t run_first() const { return run_first_; }
  uint8_t run_last() const { return run_last_; }

  /// The count of k-tuplets so far, k = 2 to 6.
  uint64_t count(int k) const { return counts_[static_cast<size_t>(k)]; }
  void add_count(int k, uint64_t n) { counts_[static_cast<size_t>(k)] += n; }

  /// 1 when byte `last`'s 29 and the next byte's 31 are both set (a twin across them).
  static uint64_t twins_across(uint8_t last, uint8_t next) { return (last >> 7) & next & 1u; }

 private:
  unsigned kinds_;
  bool in_run_ = false;
  uint8_t run_first_ = 0, run_last_ = 0;
  std::array<uint64_t, 7> counts_{};
};

}  // namespace parprimes::segsieve
