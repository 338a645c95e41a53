#include "tuplets.h"

#include <bit>
#include <span>

#include "check.h"
#include "cpu_features.h"
#include "extract.h"
#include "wheel.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve {
namespace {

// kTupletStartBits from the patterns: for every k, the start bits of the patterns that fit the
// wheel, each pattern's members being the k bits from its start on (the next byte's bit 0
// standing for 31). A tuplet that did not fit that shape would be missed by the word count.
constexpr bool start_bits_follow_from_the_patterns() {
  std::array<uint8_t, 7> found{};
  for (const TupletPattern& pattern : kTupletPatterns) {
    for (uint32_t s = 0; s < 8; ++s) {
      const uint32_t r = wheel::kResidue[s];
      bool fits = true;
      for (int m = 0; m < pattern.k; ++m) {
        const uint32_t n = r + pattern.offsets[static_cast<size_t>(m)];
        if (wheel::residue_index(n % 30) == 8) fits = false;
      }
      if (!fits) continue;
      for (int m = 0; m < pattern.k; ++m) {
        const uint32_t n = r + pattern.offsets[static_cast<size_t>(m)];
        const uint32_t bit = 8 * (n / 30) + wheel::residue_index(n % 30);
        if (bit != s + static_cast<uint32_t>(m)) return false;
      }
      found[static_cast<size_t>(pattern.k)] =
          static_cast<uint8_t>(found[static_cast<size_t>(pattern.k)] | 1u << s);
    }
  }
  return found == kTupletStartBits;
}
static_assert(start_bits_follow_from_the_patterns());

constexpr uint64_t every_byte(uint8_t bits) {
  return bits * 0x0101010101010101u;
}

// The k-tuplets starting in the words of seg[0, words * 8), the next word's bit 0 read as 0
// after the last. Inlined into a popcnt build and a generic one.
template <int K>
[[gnu::always_inline]] inline uint64_t count_words(const uint8_t* seg, uint64_t words) {
  constexpr uint64_t kStarts = every_byte(kTupletStartBits[K]);
  uint64_t n = 0;
  if constexpr (K == 2) {
    uint64_t w = load_word(seg);
    for (uint64_t i = 0; i < words; ++i) {
      const uint64_t next = i + 1 < words ? load_word(seg + 8 * (i + 1)) : 0;
      n += static_cast<uint64_t>(std::popcount(w & (w >> 1 | next << 63) & kStarts));
      w = next;
    }
  } else {
    for (uint64_t i = 0; i < words; ++i) {
      const uint64_t w = load_word(seg + 8 * i);
      uint64_t run = w;
      for (int m = 1; m < K; ++m) run &= w >> m;  // within a byte: no start bit + m passes 7
      n += static_cast<uint64_t>(std::popcount(run & kStarts));
    }
  }
  return n;
}

using Counts = std::array<uint64_t, 7>;

[[gnu::always_inline]] inline void count_all(const uint8_t* seg, uint64_t words, unsigned kinds,
                                             Counts& counts) {
  if (kinds & 1u << 1) counts[2] += count_words<2>(seg, words);
  if (kinds & 1u << 2) counts[3] += count_words<3>(seg, words);
  if (kinds & 1u << 3) counts[4] += count_words<4>(seg, words);
  if (kinds & 1u << 4) counts[5] += count_words<5>(seg, words);
  if (kinds & 1u << 5) counts[6] += count_words<6>(seg, words);
}

void count_generic(const uint8_t* seg, uint64_t words, unsigned kinds, Counts& counts) {
  count_all(seg, words, kinds, counts);
}

#ifdef PARPRIMES_HAVE_TARGET_POPCNT
// The same with the POPCNT instruction, which a generic x86-64 build may not assume.
PARPRIMES_TARGET_POPCNT void count_popcnt(const uint8_t* seg, uint64_t words, unsigned kinds,
                                          Counts& counts) {
  count_all(seg, words, kinds, counts);
}
#endif

void count_segment(const uint8_t* seg, uint64_t words, unsigned kinds, Counts& counts) {
#ifdef PARPRIMES_HAVE_TARGET_POPCNT
  if (has_popcnt()) return count_popcnt(seg, words, kinds, counts);
#endif
  count_generic(seg, words, kinds, counts);
}

}  // namespace

void TupletCounter::add(const uint8_t* seg, uint64_t len) {
  PARPRIMES_ASSERT(len > 0);
  if ((kinds_ & 1u << 1) && in_run_) counts_[2] += twins_across(run_last_, seg[0]);
  if (!in_run_) run_first_ = seg[0];
  in_run_ = true;
  run_last_ = seg[len - 1];
  count_segment(seg, (len + 7) / 8, kinds_, counts_);
}

bool is_tuplet(std::span<const uint64_t> members) noexcept {
  for (const TupletPattern& pattern : kTupletPatterns) {
    if (static_cast<size_t>(pattern.k) != members.size()) continue;
    bool same = true;
    for (size_t m = 1; m < members.size(); ++m)
      if (members[m] - members[0] != pattern.offsets[m]) same = false;
    if (same) return true;
  }
  return false;
}

}  // namespace parprimes::segsieve
