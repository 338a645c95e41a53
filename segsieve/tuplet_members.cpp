#include "tuplet_members.h"

#include <array>
#include <bit>

#include "extract.h"
#include "tuplets.h"
#include "wheel.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve {
namespace {

// The start bits of the k-tuplets in word w, 2 < k: within a byte, as for the count.
template <int K>
[[gnu::always_inline]] inline uint64_t starts_within_bytes(uint64_t w) {
  uint64_t run = w;
  for (int m = 1; m < K; ++m) run &= w >> m;
  return run & every_byte(kTupletStartBits[K]);
}

// The start bits of the twins in word w, `next` being the word after it (29 and 31 may lie in
// two words).
[[gnu::always_inline]] inline uint64_t twin_starts(uint64_t w, uint64_t next) {
  return w & (w >> 1 | next << 63) & every_byte(kTupletStartBits[2]);
}

// The bits of the k-tuplets that start in word w, k > 2: within a byte, as for the count.
template <int K>
[[gnu::always_inline]] inline uint64_t members_within_bytes(uint64_t w) {
  const uint64_t starts = starts_within_bytes<K>(w);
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
    const uint64_t starts = twin_starts(w, next);
    members |= starts | starts << 1 | (prev >> 63 & w & 1);
  }
  if (kinds & tuplet_kind(3)) members |= members_within_bytes<3>(w);
  if (kinds & tuplet_kind(4)) members |= members_within_bytes<4>(w);
  if (kinds & tuplet_kind(5)) members |= members_within_bytes<5>(w);
  if (kinds & tuplet_kind(6)) members |= members_within_bytes<6>(w);
  return members;
}

}  // namespace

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

void append_tuplet_starts(const uint8_t* seg, uint64_t len, uint64_t first_byte, unsigned kinds,
                          std::vector<uint64_t>& out) {
  const uint64_t words = (len + 7) / 8;
  // The twins alone, by far the densest kind asked for on its own, without the loop over kinds.
  const bool twins_alone = kinds == tuplet_kind(2);
  uint64_t w = load_word(seg);
  for (uint64_t i = 0; i < words; ++i) {
    // After the last word the next is read as 0: its last byte's 29 is the caller's.
    const uint64_t next = i + 1 < words ? load_word(seg + 8 * (i + 1)) : 0;
    std::array<uint64_t, 7> starts{};
    if (kinds & tuplet_kind(1)) starts[1] = w;
    if (kinds & tuplet_kind(2)) starts[2] = twin_starts(w, next);
    if (kinds & tuplet_kind(3)) starts[3] = starts_within_bytes<3>(w);
    if (kinds & tuplet_kind(4)) starts[4] = starts_within_bytes<4>(w);
    if (kinds & tuplet_kind(5)) starts[5] = starts_within_bytes<5>(w);
    if (kinds & tuplet_kind(6)) starts[6] = starts_within_bytes<6>(w);
    uint64_t any = starts[1] | starts[2] | starts[3] | starts[4] | starts[5] | starts[6];
    if (kinds & tuplet_kind(2) && i + 1 == words)
      any &= ~(uint64_t{1} << (8 * ((len - 1) % 8) + 7));
    const uint64_t base = 30 * (first_byte + 8 * i);
    while (any != 0) {
      const auto bit = static_cast<uint32_t>(std::countr_zero(any));
      unsigned set = tuplet_kind(2);
      if (!twins_alone) {
        set = 0;
        for (int k = 1; k <= 6; ++k)
          set |= static_cast<unsigned>(starts[static_cast<size_t>(k)] >> bit & 1) << (k - 1);
      }
      out.push_back(base + kWordBitValue[bit]);
      out.push_back(set);
      any &= any - 1;
    }
    w = next;
  }
}

}  // namespace parprimes::segsieve
