#include "presieve.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// Groups of primes whose products are the pattern periods (in bytes): the first is copied,
// the others are ANDed in. Every byte index i of a pattern stands for all bytes = i mod period.
constexpr std::array<std::array<uint32_t, 5>, 5> kGroups = {{
    {7, 11, 13, 17, 19},  // 323323 bytes
    {23, 29, 31, 1, 1},   // 20677
    {37, 41, 43, 1, 1},   // 65231
    {47, 53, 59, 1, 1},   // 146969
    {61, 67, 71, 1, 1},   // 290177
}};

std::vector<uint8_t> make_pattern(const std::array<uint32_t, 5>& primes) {
  uint64_t period = 1;
  for (const uint32_t p : primes) period *= p;
  std::vector<uint8_t> bytes(period, 0xFF);
  for (const uint32_t prime : primes) {
    if (prime == 1) continue;
    // Every odd multiple n of the prime within the period; those coprime to 30 have a bit.
    for (uint64_t n = prime; n < 30 * period; n += 2 * prime) {
      const uint32_t j = wheel::residue_index(static_cast<uint32_t>(n % 30));
      if (j < 8) bytes[n / 30] &= static_cast<uint8_t>(~(1u << j));
    }
  }
  return bytes;
}

// Built once on first use (thread-safe static initialisation), then only read.
const std::array<std::vector<uint8_t>, kGroups.size()>& patterns() {
  static const auto all = [] {
    std::array<std::vector<uint8_t>, kGroups.size()> p;
    for (size_t g = 0; g < kGroups.size(); ++g) p[g] = make_pattern(kGroups[g]);
    return p;
  }();
  return all;
}

void and_into(uint8_t* seg, size_t len, const uint8_t* pattern, size_t period, size_t offset) {
  while (len > 0) {
    const size_t n = std::min(len, period - offset);
    const uint8_t* src = pattern + offset;
    for (size_t k = 0; k < n; ++k) seg[k] &= src[k];
    seg += n;
    len -= n;
    offset = 0;
  }
}

}  // namespace

void presieve(uint8_t* seg, size_t len, uint64_t first_byte) {
  const auto& all = patterns();
  {
    const std::vector<uint8_t>& p = all[0];
    size_t offset = static_cast<size_t>(first_byte % p.size());
    uint8_t* dst = seg;
    size_t left = len;
    while (left > 0) {
      const size_t n = std::min(left, p.size() - offset);
      std::memcpy(dst, p.data() + offset, n);
      dst += n;
      left -= n;
      offset = 0;
    }
  }
  for (size_t g = 1; g < all.size(); ++g) {
    const std::vector<uint8_t>& p = all[g];
    and_into(seg, len, p.data(), p.size(), static_cast<size_t>(first_byte % p.size()));
  }
  // The pre-sieved primes crossed themselves off: bytes 0 to 2 (the numbers up to 89) get
  // their primes back; no sieving prime (73 and up) has a multiple there.
  constexpr std::array<uint8_t, 3> kFirstBytes = {0xFE, 0xDF, 0xEF};
  for (uint64_t b = first_byte; b < 3 && b - first_byte < len; ++b)
    seg[b - first_byte] = kFirstBytes[b];
}

}  // namespace parprimes::segsieve
