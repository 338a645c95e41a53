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

// Groups of primes whose products are the pattern periods (in bytes): the first is copied,
// the others are ANDed in. Every byte index i of a pattern stands for all bytes = i mod period.
constexpr std::array<std::array<uint32_t, 5>, 7> kGroups = {{
    {7, 11, 13, 17, 19},  // 323323 bytes
    {23, 29, 31, 1, 1},   // 20677
    {37, 41, 43, 1, 1},   // 65231
    {47, 53, 59, 1, 1},   // 146969
    {61, 67, 71, 1, 1},   // 290177
    {73, 79, 83, 1, 1},   // 478661
    {89, 97, 101, 1, 1},  // 871933
}};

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

constexpr uint64_t period(const std::array<uint32_t, 5>& primes) {
  uint64_t product = 1;
  for (const uint32_t p : primes) product *= p;
  return product;
}

// Writes the pattern of a group to bytes[0, period).
void make_pattern(const std::array<uint32_t, 5>& primes, std::span<uint8_t> bytes) {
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

// The seven patterns, one after another in one buffer: about 2.2 MB, mapped as huge pages
// where the system has them, which makes first use several milliseconds cheaper (a few
// page faults instead of over 500) and keeps them in a couple of TLB entries.
struct Patterns {
  std::vector<uint8_t, PageAllocator<uint8_t>> bytes;
  std::array<std::span<const uint8_t>, kGroups.size()> group;
};

// Built once on first use (thread-safe static initialisation), then only read.
const Patterns& patterns() {
  static const Patterns all = [] {
    Patterns p;
    size_t total = 0;
    for (const auto& g : kGroups) total += period(g);
    p.bytes.resize(total);
    size_t at = 0;
    for (size_t g = 0; g < kGroups.size(); ++g) {
      const std::span<uint8_t> bytes(p.bytes.data() + at, period(kGroups[g]));
      make_pattern(kGroups[g], bytes);
      p.group[g] = bytes;
      at += bytes.size();
    }
    return p;
  }();
  return all;
}

}  // namespace

void presieve(uint8_t* seg, size_t len, uint64_t first_byte) {
  const auto& all = patterns().group;
  constexpr size_t kCount = kGroups.size();
  static_assert(kCount == 7, "the loop below ANDs seven patterns");
  std::array<const uint8_t*, kCount> src{};
  std::array<size_t, kCount> left{};  // bytes of each pattern before it wraps
  for (size_t g = 0; g < kCount; ++g) {
    const size_t offset = static_cast<size_t>(first_byte % all[g].size());
    src[g] = all[g].data() + offset;
    left[g] = all[g].size() - offset;
  }
  // One pass over the segment ANDs the patterns together, a span at a time up to the next
  // place where one of them wraps around, 32 or 64 bytes a step where the machine can.
  const Isa isa = active_isa();
  uint8_t* dst = seg;
  size_t rest = len;
  while (rest > 0) {
    const size_t n = std::min(rest, *std::min_element(left.begin(), left.end()));
    kernels::and_seven(isa, dst, src, n);
    dst += n;
    rest -= n;
    for (size_t k = 0; k < kCount; ++k) {
      src[k] += n;
      left[k] -= n;
      if (left[k] == 0) {
        src[k] = all[k].data();
        left[k] = all[k].size();
      }
    }
  }
  // No sieving prime (103 and up) has a multiple in the exact bytes (numbers up to 119).
  for (uint64_t b = first_byte; b < kExactBytes && b - first_byte < len; ++b)
    seg[b - first_byte] = kFirstBytes[b];
}

}  // namespace parprimes::segsieve
