#include "tuplet_edges.h"

#include <algorithm>
#include <array>
#include <span>

namespace parprimes::segsieve_mpi {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::array<uint64_t, 12> kBases = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<Wide>(a) * b % m);
}

uint64_t pow_mod(uint64_t base, uint64_t exponent, uint64_t m) {
  uint64_t result = 1;
  base %= m;
  for (; exponent > 0; exponent >>= 1) {
    if ((exponent & 1) != 0) result = mul_mod(result, base, m);
    base = mul_mod(base, base, m);
  }
  return result;
}

// Whether odd n > 37 is a strong probable prime to `base`, n - 1 being d 2^s with d odd.
bool strong_probable_prime(uint64_t n, uint64_t d, int s, uint64_t base) {
  uint64_t x = pow_mod(base, d, n);
  if (x == 1 || x == n - 1) return true;
  for (int r = 1; r < s; ++r) {
    x = mul_mod(x, x, n);
    if (x == n - 1) return true;
  }
  return false;
}

// The offsets of each k-tuplet pattern from its first member (segsieve.h), k = 2 to 6.
struct Pattern {
  int k;
  std::array<uint64_t, 6> offsets;  // the first k
  uint64_t span() const { return offsets[static_cast<size_t>(k - 1)]; }
};
constexpr std::array<Pattern, 7> kPatterns = {{
    {2, {0, 2}},
    {3, {0, 2, 6}},
    {3, {0, 4, 6}},
    {4, {0, 2, 6, 8}},
    {5, {0, 2, 6, 8, 12}},
    {5, {0, 4, 6, 10, 12}},
    {6, {0, 4, 6, 10, 12, 16}},
}};

}  // namespace

bool is_prime(uint64_t n) noexcept {
  for (const uint64_t p : kBases) {
    if (n == p) return true;
    if (n % p == 0) return false;
  }
  if (n < 41 * 41) return n > 1;
  uint64_t d = n - 1;
  int s = 0;
  for (; (d & 1) == 0; d >>= 1) ++s;
  return std::all_of(kBases.begin(), kBases.end(),
                     [&](uint64_t base) { return strong_probable_prime(n, d, s, base); });
}

segsieve::TupletCounts tuplets_across(uint64_t first, uint64_t last, uint64_t stop,
                                      unsigned kinds) noexcept {
  segsieve::TupletCounts counts{};
  if (last == stop) return counts;  // nothing past the interval's end is counted
  // The numbers a crossing tuplet can hold, within [first, stop]: from the earliest start of
  // one that ends past last (last + 1 - kWidestSpan) to the furthest end of one that starts
  // by last (last + kWidestSpan); their primality a bit each.
  const uint64_t low = std::max(first, last >= kWidestSpan - 1 ? last - (kWidestSpan - 1) : 0);
  const uint64_t high = last + std::min(kWidestSpan, stop - last);
  uint64_t prime = 0;  // bit i: whether low + i is prime
  for (uint64_t n = low;; ++n) {
    if (is_prime(n)) prime |= uint64_t{1} << (n - low);
    if (n == high) break;
  }
  for (const Pattern& pattern : kPatterns) {
    if ((kinds & segsieve::tuplet_kind(pattern.k)) == 0) continue;
    const uint64_t span = pattern.span();
    const auto members = std::span(pattern.offsets).first(static_cast<size_t>(pattern.k));
    for (uint64_t p = low; p <= last; ++p) {
      // It crosses: it ends past last, and within stop.
      if (span <= last - p || span > high - p) continue;
      const bool all = std::all_of(members.begin(), members.end(),
                                   [&](uint64_t o) { return (prime >> (p + o - low) & 1) != 0; });
      if (all) ++counts[static_cast<size_t>(pattern.k - 1)];
    }
  }
  return counts;
}

}  // namespace parprimes::segsieve_mpi
