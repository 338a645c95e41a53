#include "extract.h"

#include <array>
#include <bit>

#include "cpu_features.h"
#include "wheel.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve {
namespace {

uint64_t popcount_words(const uint8_t* seg, uint64_t len) {
  uint64_t n = 0;
  for (uint64_t k = 0; k < len; k += 8)
    n += static_cast<uint64_t>(std::popcount(load_word(seg + k)));
  return n;
}

#ifdef PARPRIMES_HAVE_TARGET_POPCNT
// The same loop with the POPCNT instruction, which a generic x86-64 build may not assume.
PARPRIMES_TARGET_POPCNT uint64_t popcount_words_popcnt(const uint8_t* seg, uint64_t len) {
  uint64_t n = 0;
  for (uint64_t k = 0; k < len; k += 8)
    n += static_cast<uint64_t>(std::popcount(load_word(seg + k)));
  return n;
}
#endif

// Sum of the numbers of the set bits of a byte, as offsets from 30 * byte index.
constexpr std::array<uint16_t, 256> kByteSum = [] {
  std::array<uint16_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t j = 0; j < 8; ++j)
      if (v >> j & 1) t[v] = static_cast<uint16_t>(t[v] + wheel::kResidue[j]);
  return t;
}();

// The number of bit k of a 64-bit word, as an offset from 30 * (the word's first byte).
constexpr std::array<uint32_t, 64> kWordBitValue = [] {
  std::array<uint32_t, 64> t{};
  for (uint32_t k = 0; k < 64; ++k) t[k] = 30 * (k / 8) + wheel::kResidue[k % 8];
  return t;
}();

}  // namespace

uint64_t count_primes(const uint8_t* seg, uint64_t len) {
#ifdef PARPRIMES_HAVE_TARGET_POPCNT
  if (has_popcnt()) return popcount_words_popcnt(seg, len);
#endif
  return popcount_words(seg, len);
}

uint64_t sum_primes(const uint8_t* seg, uint64_t len, uint64_t first_byte) {
  uint64_t sum = 0;
  uint64_t weighted = 0;  // sum of byte index times its primes
  for (uint64_t k = 0; k < len; ++k) {
    const uint8_t v = seg[k];
    weighted += (first_byte + k) * static_cast<uint64_t>(std::popcount(v));
    sum += kByteSum[v];
  }
  return sum + 30 * weighted;
}

uint64_t extract_to(const uint8_t* seg, uint64_t len, uint64_t first_byte, uint64_t* out) {
  uint64_t* dst = out;
  for (uint64_t k = 0; k < len; k += 8) {
    uint64_t word = load_word(seg + k);
    const uint64_t base = 30 * (first_byte + k);
    while (word != 0) {
      *dst++ = base + kWordBitValue[static_cast<uint32_t>(std::countr_zero(word))];
      word &= word - 1;
    }
  }
  return static_cast<uint64_t>(dst - out);
}

void extract(const uint8_t* seg, uint64_t len, uint64_t first_byte, std::vector<uint64_t>& out) {
  const size_t old = out.size();
  out.resize(old + count_primes(seg, len));
  extract_to(seg, len, first_byte, out.data() + old);
}

}  // namespace parprimes::segsieve
