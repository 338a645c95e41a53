#include "presieve.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "cpu_features.h"
#include "kernels.h"
#include "pages.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// Groups of primes whose products are the pattern periods (in bytes): byte i of a pattern
// stands for every byte congruent to i modulo its period. Sixteen groups of two or three primes
// keep every period below 14 KiB and all of them 144 KB.
constexpr std::array<std::array<uint32_t, 3>, 16> kGroups = {{
    {7, 23, 47},
    {11, 31, 37},
    {13, 17, 61},
    {19, 113, 1},
    {29, 157, 1},
    {41, 83, 1},
    {43, 73, 1},
    {53, 163, 1},
    {59, 101, 1},
    {67, 149, 1},
    {71, 109, 1},
    {79, 139, 1},
    {89, 151, 1},
    {97, 137, 1},
    {103, 127, 1},
    {107, 131, 1},
}};
constexpr size_t kCount = kGroups.size();

// The groups hold every prime from 7 to kLargestPresieved once, and nothing else.
constexpr bool groups_hold_the_presieved_primes() {
  uint32_t held = 0;
  for (const auto& group : kGroups)
    for (const uint32_t p : group) held += p != 1;
  uint32_t primes = 0;
  for (uint32_t n = 7; n <= kLargestPresieved; ++n) {
    bool prime = true;
    for (uint32_t d = 2; d * d <= n; ++d) prime = prime && n % d != 0;
    if (!prime) continue;
    ++primes;
    uint32_t found = 0;
    for (const auto& group : kGroups)
      for (const uint32_t p : group) found += p == n;
    if (found != 1) return false;
  }
  return held == primes;
}
static_assert(groups_hold_the_presieved_primes());

// The segment is combined kBlock bytes at a time; each pattern is stored with the kBlock bytes
// that follow its period, so a block reads it without wrapping around.
constexpr size_t kBlock = 16 * 1024;

// The exact bytes (bit j: 30 b + kResidue[j] is prime) of the numbers up to the largest
// pre-sieved prime's byte, where the pattern crossed off the pre-sieved primes themselves.
constexpr size_t kExactBytes = kLargestPresieved / 30 + 1;
constexpr std::array<uint8_t, kExactBytes> kFirstBytes = [] {
  std::array<uint8_t, kExactBytes> bytes{};
  for (uint32_t b = 0; b < kExactBytes; ++b) {
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t n = 30 * b + wheel::kResidue[j];
      bool prime = n > 1;
      for (uint32_t d = 2; d * d <= n; ++d) prime = prime && n % d != 0;
      if (prime) bytes[b] = static_cast<uint8_t>(bytes[b] | 1u << j);
    }
  }
  return bytes;
}();

constexpr uint64_t period(const std::array<uint32_t, 3>& primes) {
  uint64_t product = 1;
  for (const uint32_t p : primes) product *= p;
  return product;
}

// Writes the pattern of a group to bytes, from its byte 0 on (any length: it repeats).
void make_pattern(const std::array<uint32_t, 3>& primes, std::span<uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.end(), uint8_t{0xFF});
  for (const uint32_t prime : primes) {
    if (prime == 1) continue;
    // A prime p coprime to 30 crosses off the same bits in every p bytes (30 p numbers):
    // a tile made from its odd multiples p, 3p, ..., 29p, repeated to about 4 KiB so that
    // ANDing it over the pattern runs in long vectorisable spans (the period is a multiple
    // of p, so every span starts on a tile boundary). This builds the patterns in a
    // fraction of a millisecond, against about 10 ms stepping through every multiple.
    std::vector<uint8_t> tile(prime * ((4096 + prime - 1) / prime), 0xFF);
    for (uint32_t n = prime; n < 30 * prime; n += 2 * prime) {
      const uint32_t j = wheel::residue_index(n % 30);
      if (j < 8)
        for (size_t at = n / 30; at < tile.size(); at += prime)
          tile[at] &= static_cast<uint8_t>(~(1u << j));
    }
    for (size_t at = 0; at < bytes.size(); at += tile.size()) {
      const size_t n = std::min(tile.size(), bytes.size() - at);
      uint8_t* __restrict dst = bytes.data() + at;
      const uint8_t* __restrict src = tile.data();
      for (size_t k = 0; k < n; ++k) dst[k] &= src[k];
    }
  }
}

// The patterns, one after another in one buffer of 400 KB (each its period and kBlock more).
struct Patterns {
  std::vector<uint8_t, PageAllocator<uint8_t>> bytes;
  std::array<const uint8_t*, kCount> start{};
  std::array<size_t, kCount> period{};
};

// Built once on first use (thread-safe static initialisation), then only read.
const Patterns& patterns() {
  static const Patterns all = [] {
    Patterns p;
    size_t total = 0;
    for (const auto& g : kGroups) total += period(g) + kBlock;
    p.bytes.resize(total);
    size_t at = 0;
    for (size_t g = 0; g < kCount; ++g) {
      const size_t length = period(kGroups[g]) + kBlock;
      make_pattern(kGroups[g], std::span<uint8_t>(p.bytes.data() + at, length));
      p.start[g] = p.bytes.data() + at;
      p.period[g] = period(kGroups[g]);
      at += length;
    }
    return p;
  }();
  return all;
}

using Sources = kernels::PatternSources;
static_assert(kCount == kernels::kPatterns);

}  // namespace

void presieve(uint8_t* seg, size_t len, uint64_t first_byte) {
  const Patterns& all = patterns();
  const Isa isa = active_isa();
  std::array<size_t, kCount> offset{};
  for (size_t g = 0; g < kCount; ++g) offset[g] = static_cast<size_t>(first_byte % all.period[g]);
  for (size_t done = 0; done < len;) {
    const size_t n = std::min(kBlock, len - done);
    Sources src{};
    for (size_t g = 0; g < kCount; ++g) src[g] = all.start[g] + offset[g];
    kernels::and_patterns(isa, seg + done, src, n);
    done += n;
    for (size_t g = 0; g < kCount; ++g) offset[g] = (offset[g] + n) % all.period[g];
  }
  // No sieving prime (167 and up) has a multiple in the exact bytes (numbers up to 179).
  for (uint64_t b = first_byte; b < kExactBytes && b - first_byte < len; ++b)
    seg[b - first_byte] = kFirstBytes[b];
}

}  // namespace parprimes::segsieve
