/// @file  wheel.h
/// @brief The modulo-30 wheel shared by every part of the engine. Byte i of a sieve holds the
///        8 numbers 30 i + kResidue[j] (j = 0..7, bit j), the numbers coprime to 30; a set bit
///        means "not crossed off". A sieving prime p = 30 q + kResidue[a] crosses off its
///        multiples p m with m coprime to 30, m = 30 k + kResidue[b]: that multiple lies in
///        byte k p + q kResidue[b] + kCarry[a][b], at bit kBit[a][b]. Stepping from one such
///        multiple to the next (b -> b + 1, or b = 7 -> k + 1, b = 0) moves
///        q kGap[b] + kGapCarry[a][b] bytes, at most 6 q + 29.
#pragma once

#include <array>
#include <cstdint>

namespace parprimes::segsieve::wheel {

inline constexpr std::array<uint32_t, 8> kResidue = {1, 7, 11, 13, 17, 19, 23, 29};
/// kResidue[b + 1] - kResidue[b], with kResidue[8] = 31 (the next block's 1).
inline constexpr std::array<uint32_t, 8> kGap = {6, 4, 2, 4, 2, 4, 6, 2};
/// The primes below 7, which the wheel leaves out: each operation adds those of its interval.
inline constexpr std::array<uint64_t, 3> kPrimesBelow7 = {2, 3, 5};

/// The index of residue r (0..29) among kResidue, or 8 when r is not coprime to 30.
constexpr uint32_t residue_index(uint32_t r) {
  for (uint32_t j = 0; j < 8; ++j)
    if (kResidue[j] == r) return j;
  return 8;
}

/// The index of the smallest residue coprime to 30 that is >= r (r = 0..29; 29 is the last).
constexpr uint32_t next_index(uint32_t r) {
  for (uint32_t j = 0; j < 8; ++j)
    if (kResidue[j] >= r) return j;
  return 8;
}

struct Tables {
  uint8_t carry[8][8] = {};      // floor(kResidue[a] kResidue[b] / 30)
  uint8_t gap_carry[8][8] = {};  // carry[a][b + 1] - carry[a][b], across the block for b = 7
  uint8_t bit[8][8] = {};        // bit index of (kResidue[a] kResidue[b]) mod 30
  uint8_t clear[8][8] = {};      // ~(1 << bit[a][b])
};

constexpr Tables make_tables() {
  Tables t;
  for (uint32_t a = 0; a < 8; ++a) {
    for (uint32_t b = 0; b < 8; ++b) {
      const uint32_t product = kResidue[a] * kResidue[b];
      t.carry[a][b] = static_cast<uint8_t>(product / 30);
      t.bit[a][b] = static_cast<uint8_t>(residue_index(product % 30));
      t.clear[a][b] = static_cast<uint8_t>(~(1u << t.bit[a][b]));
    }
    for (uint32_t b = 0; b < 7; ++b)
      t.gap_carry[a][b] = static_cast<uint8_t>(t.carry[a][b + 1] - t.carry[a][b]);
    // From (k, 7) to (k + 1, 0): p + q (1 - 29) + carry[a][0] - carry[a][7] bytes, of which
    // q kGap[7] = 2 q is the q part and kResidue[a] + carry[a][0] - carry[a][7] the rest.
    t.gap_carry[a][7] = static_cast<uint8_t>(kResidue[a] + t.carry[a][0] - t.carry[a][7]);
  }
  return t;
}

inline constexpr Tables kTables = make_tables();

/// A sieving prime's position: the byte of its next multiple and which multiple it is (b).
struct Position {
  uint64_t byte;
  uint32_t b;
};

/// next_index for every r = 0..29, looked up on the positioning path (one per sieving prime).
inline constexpr std::array<uint8_t, 30> kNextIndex = [] {
  std::array<uint8_t, 30> t{};
  for (uint32_t r = 0; r < 30; ++r) t[r] = static_cast<uint8_t>(next_index(r));
  return t;
}();

/// The first multiple p m of p = 30 q + kResidue[a] with m coprime to 30, m >= p, and
/// p m >= 30 * from_byte. No step wraps: the byte index stays below 2^64 / 30 + p.
/// The smallest multiplier m >= p with p m >= 30 * from_byte, for p = 30 q + kResidue[a].
inline uint64_t first_multiplier(uint64_t q, uint32_t a, uint64_t from_byte) {
  const uint64_t p = 30 * q + kResidue[a];
  const uint64_t from = from_byte * 30;  // <= the caller's start, so no wrap
  const uint64_t m = from / p + (from % p != 0 ? 1 : 0);
  return m < p ? p : m;
}

inline Position first_multiple(uint64_t q, uint32_t a, uint64_t from_byte) {
  const uint64_t p = 30 * q + kResidue[a];
  const uint64_t m = first_multiplier(q, a, from_byte);
  const uint64_t k = m / 30;
  const uint32_t b = kNextIndex[m % 30];
  return {k * p + q * kResidue[b] + kTables.carry[a][b], b};
}

/// The modulo-210 wheel for the large sieving primes (the bucket sieve): their multiples p m
/// with m coprime to 210 as well, 48 of every 210 instead of 56, so a seventh fewer crossings
/// and bucket entries. With m = 210 k + k210::kResidue[b], p m lies in byte
/// 7 p k + q kResidue[b] + carry[a][b] of the wheel-30 sieve; a step to the next multiple moves
/// q kGap[b] + gap_carry[a][b] bytes, at most 10 q + 203.
namespace k210 {

inline constexpr uint32_t kSize = 48;

inline constexpr std::array<uint8_t, kSize> kResidue = [] {
  std::array<uint8_t, kSize> r{};
  uint32_t n = 0;
  for (uint32_t m = 1; m < 210; ++m)
    if (m % 2 != 0 && m % 3 != 0 && m % 5 != 0 && m % 7 != 0) r[n++] = static_cast<uint8_t>(m);
  return r;
}();

/// kResidue[b + 1] - kResidue[b], with kResidue[48] = 211 (the next turn's 1).
inline constexpr std::array<uint8_t, kSize> kGap = [] {
  std::array<uint8_t, kSize> g{};
  for (uint32_t b = 0; b < kSize; ++b)
    g[b] = static_cast<uint8_t>((b + 1 < kSize ? kResidue[b + 1] : 211) - kResidue[b]);
  return g;
}();

struct Tables {
  uint8_t carry[8][kSize] = {};      // floor(wheel::kResidue[a] kResidue[b] / 30)
  uint8_t gap_carry[8][kSize] = {};  // carry[a][b + 1] - carry[a][b]; across the turn for 47
  uint8_t clear[8][kSize] = {};      // ~(1 << bit[a][b])
  uint8_t bit[8][kSize] = {};        // bit index of (wheel::kResidue[a] kResidue[b]) mod 30
};

constexpr Tables make_tables() {
  Tables t;
  for (uint32_t a = 0; a < 8; ++a) {
    const uint32_t r = wheel::kResidue[a];
    for (uint32_t b = 0; b < kSize; ++b) {
      const uint32_t product = r * kResidue[b];
      t.carry[a][b] = static_cast<uint8_t>(product / 30);
      t.bit[a][b] = static_cast<uint8_t>(residue_index(product % 30));
      t.clear[a][b] = static_cast<uint8_t>(~(1u << t.bit[a][b]));
    }
    for (uint32_t b = 0; b + 1 < kSize; ++b)
      t.gap_carry[a][b] = static_cast<uint8_t>(t.carry[a][b + 1] - t.carry[a][b]);
    // From (k, 47) to (k + 1, 0): q (211 - 209) bytes and 7 r + carry[a][0] - carry[a][47].
    t.gap_carry[a][kSize - 1] = static_cast<uint8_t>(7 * r + t.carry[a][0] - t.carry[a][kSize - 1]);
  }
  return t;
}

inline constexpr Tables kTables = make_tables();

/// One step of a prime of class a at wheel index b, looked up as a whole by the index
/// a * kSize + b: the bit its multiple clears, the step to the next multiple (q gap + carry
/// bytes) and what to add to the index for the next multiple's (1, or back to b = 0).
struct Step {
  uint8_t clear;
  uint8_t gap;
  uint8_t carry;
  int8_t next;
};

inline constexpr std::array<Step, 8 * kSize> kSteps = [] {
  std::array<Step, 8 * kSize> t{};
  for (uint32_t a = 0; a < 8; ++a)
    for (uint32_t b = 0; b < kSize; ++b)
      t[a * kSize + b] = {kTables.clear[a][b], kGap[b], kTables.gap_carry[a][b],
                          static_cast<int8_t>(b + 1 < kSize ? 1 : 1 - static_cast<int>(kSize))};
  return t;
}();

/// The index of the smallest residue coprime to 210 that is >= r, for r = 0..209.
inline constexpr std::array<uint8_t, 210> kNextIndex = [] {
  std::array<uint8_t, 210> t{};
  for (uint32_t r = 0; r < 210; ++r) {
    uint32_t b = 0;
    while (kResidue[b] < r) ++b;
    t[r] = static_cast<uint8_t>(b);
  }
  return t;
}();

/// The first multiple p m of p = 30 q + wheel::kResidue[a] with m coprime to 210, m >= p and
/// p m >= 30 * from_byte; b indexes k210::kResidue.
inline Position first_multiple(uint64_t q, uint32_t a, uint64_t from_byte) {
  const uint64_t p = 30 * q + wheel::kResidue[a];
  const uint64_t m = first_multiplier(q, a, from_byte);
  const uint64_t k = m / 210;
  const uint32_t b = kNextIndex[m % 210];
  return {7 * k * p + q * kResidue[b] + kTables.carry[a][b], b};
}

}  // namespace k210

}  // namespace parprimes::segsieve::wheel
