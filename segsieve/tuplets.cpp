#include "tuplets.h"

#include <bit>
#include <span>

#include "check.h"
#include "cpu_features.h"
#include "kernels.h"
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

}  // namespace

void TupletCounter::add(const uint8_t* seg, uint64_t len) {
  PARPRIMES_ASSERT(len > 0);
  if ((kinds_ & 1u << 1) && in_run_) counts_[2] += twins_across(run_last_, seg[0]);
  if (!in_run_) run_first_ = seg[0];
  in_run_ = true;
  run_last_ = seg[len - 1];
  kernels::count_tuplets(active_isa(), seg, (len + 7) / 8, kinds_, counts_);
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
