#include "extract.h"

#include <array>
#include <bit>

#include "cpu_features.h"
#include "kernels.h"
#include "tuplets.h"
#include "wheel.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve {
namespace {

// The number of bit k of a 64-bit word, as an offset from 30 * (the word's first byte).
constexpr std::array<uint32_t, 64> kWordBitValue = [] {
  std::array<uint32_t, 64> t{};
  for (uint32_t k = 0; k < 64; ++k) t[k] = 30 * (k / 8) + wheel::kResidue[k % 8];
  return t;
}();

constexpr uint64_t every_byte(uint8_t bits) {
  return bits * 0x0101010101010101u;
}

// The bits of the k-tuplets that start in word w, k > 2: within a byte, as for the count.
template <int K>
[[gnu::always_inline]] inline uint64_t members_within_bytes(uint64_t w) {
  uint64_t run = w;
  for (int m = 1; m < K; ++m) run &= w >> m;
  const uint64_t starts = run & every_byte(kTupletStartBits[K]);
  uint64_t members = starts;
  for (int m = 1; m < K; ++m) members |= starts << m;
  return members;
}

// The bits of word w that are members of a tuplet of `kinds`, `prev` and `next` being the words
// before and after it (a twin's 29 and 31 may lie in two words).
[[gnu::always_inline]] inline uint64_t member_bits(uint64_t prev, uint64_t w, uint64_t next,
                                                   unsigned kinds) {
  uint64_t members = 0;
  if (kinds & tuplet_kind(2)) {
    const uint64_t starts = w & (w >> 1 | next << 63) & every_byte(kTupletStartBits[2]);
    members |= starts | starts << 1 | (prev >> 63 & w & 1);
  }
  if (kinds & tuplet_kind(3)) members |= members_within_bytes<3>(w);
  if (kinds & tuplet_kind(4)) members |= members_within_bytes<4>(w);
  if (kinds & tuplet_kind(5)) members |= members_within_bytes<5>(w);
  if (kinds & tuplet_kind(6)) members |= members_within_bytes<6>(w);
  return members;
}

}  // namespace

uint64_t count_primes(const uint8_t* seg, uint64_t len) {
  return kernels::count_bits(active_isa(), seg, len);
}

uint64_t sum_primes(const uint8_t* seg, uint64_t len, uint64_t first_byte) {
  return kernels::sum_bits(active_isa(), seg, len, first_byte);
}

uint64_t extract_to(const uint8_t* seg, uint64_t len, uint64_t first_byte, uint64_t* out) {
  return kernels::extract_to(active_isa(), seg, len, first_byte, out);
}

void extract(const uint8_t* seg, uint64_t len, uint64_t first_byte, std::vector<uint64_t>& out) {
  const size_t old = out.size();
  out.resize(old + count_primes(seg, len));
  extract_to(seg, len, first_byte, out.data() + old);
}

void extract_tuplet_members(const uint8_t* seg, uint64_t len, uint64_t first_byte, unsigned kinds,
                            std::vector<uint64_t>& out) {
  const uint64_t words = (len + 7) / 8;
  const bool twins = (kinds & tuplet_kind(2)) != 0;
  // Outside the segment every bit counts as set: a twin with a member there keeps the other.
  uint64_t prev = ~uint64_t{0};
  uint64_t w = load_word(seg);
  for (uint64_t i = 0; i < words; ++i) {
    const uint64_t next = i + 1 < words ? load_word(seg + 8 * (i + 1)) : ~uint64_t{0};
    uint64_t members = member_bits(prev, w, next, kinds);
    // The last byte's 29, which the zero bytes after it would hide.
    if (twins && i + 1 == words) members |= w & uint64_t{1} << (8 * ((len - 1) % 8) + 7);
    if (i == 0 && first_byte == 0) members |= w & 0xFF;
    const uint64_t base = 30 * (first_byte + 8 * i);
    while (members != 0) {
      out.push_back(base + kWordBitValue[static_cast<uint32_t>(std::countr_zero(members))]);
      members &= members - 1;
    }
    prev = w;
    w = next;
  }
}

}  // namespace parprimes::segsieve
