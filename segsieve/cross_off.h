/// @file  cross_off.h
/// @brief The crossing-off loops for one sieving prime over one segment, by size class:
///        `cross_small` for primes with many multiples per segment (8 multiples a round,
///        unrolled over the wheel), `cross_step` for primes with few (one multiple a step).
///        (The bucket sieve has a loop of its own, over the modulo-210 wheel.) Both take the
///        prime's state (byte of the next multiple relative to the segment, wheel index b), cross
///        off every multiple below `len`, and leave the state at the first multiple at or past
///        `len`.
#pragma once

#include <cstdint>

#include "wheel.h"

namespace parprimes::segsieve {

/// One multiple at a time, for any prime: a few multiples per segment.
template <uint32_t A>
inline uint64_t cross_step(uint8_t* seg, uint64_t len, uint64_t q, uint64_t i, uint32_t& b) {
  using wheel::kTables;
  while (i < len) {
    seg[i] &= kTables.clear[A][b];
    i += q * wheel::kGap[b] + kTables.gap_carry[A][b];
    b = (b + 1) & 7;
  }
  return i;
}

/// Many multiples per segment: steps to the start of a block of 8 multiples (b = 0), then
/// crosses off whole blocks of 8 with fixed offsets (a block spans fewer than p bytes) while a
/// block starts below `len`. The last block may reach past `len`: seg must have p bytes of
/// spill room there, whose crossings belong to the next segment (SegmentSieve carries them
/// over). The state is left at the first block start at or past len (b = 0), or, when len
/// comes before the first block start, at the first multiple past len.
template <uint32_t A>
inline uint64_t cross_small(uint8_t* seg, uint64_t len, uint64_t q, uint64_t i, uint32_t& b) {
  using wheel::kResidue;
  using wheel::kTables;
  while (b != 0 && i < len) {
    seg[i] &= kTables.clear[A][b];
    i += q * wheel::kGap[b] + kTables.gap_carry[A][b];
    b = (b + 1) & 7;
  }
  if (i >= len) return i;
  // Offsets of the 8 multiples of a block from its first (b = 0) multiple.
  constexpr auto c = kTables.carry[A];
  const uint64_t o1 = q * 6 + (c[1] - c[0]);
  const uint64_t o2 = q * 10 + (c[2] - c[0]);
  const uint64_t o3 = q * 12 + (c[3] - c[0]);
  const uint64_t o4 = q * 16 + (c[4] - c[0]);
  const uint64_t o5 = q * 18 + (c[5] - c[0]);
  const uint64_t o6 = q * 22 + (c[6] - c[0]);
  const uint64_t o7 = q * 28 + (c[7] - c[0]);
  const uint64_t p = 30 * q + kResidue[A];
  uint8_t* s = seg + i;
  uint8_t* const end = seg + len;
  do {
    s[0] &= kTables.clear[A][0];
    s[o1] &= kTables.clear[A][1];
    s[o2] &= kTables.clear[A][2];
    s[o3] &= kTables.clear[A][3];
    s[o4] &= kTables.clear[A][4];
    s[o5] &= kTables.clear[A][5];
    s[o6] &= kTables.clear[A][6];
    s[o7] &= kTables.clear[A][7];
    s += p;
  } while (s < end);
  return static_cast<uint64_t>(s - seg);
}

}  // namespace parprimes::segsieve
