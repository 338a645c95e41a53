#include "presieve.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "wheel.h"

namespace parprimes::segsieve {
namespace {

constexpr uint32_t kPeriod = 7 * 11 * 13 * 17 * 19;

// Built once on first use (thread-safe static initialisation), then only read.
const std::vector<uint8_t>& pattern() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> p(kPeriod, 0xFF);
    for (const uint32_t prime : {7u, 11u, 13u, 17u, 19u}) {
      // Every number n = 30 i + r (r coprime to 30) of the period with prime | n.
      for (uint64_t n = prime; n < 30ull * kPeriod; n += 2 * prime) {
        const uint32_t j = wheel::residue_index(static_cast<uint32_t>(n % 30));
        if (j < 8) p[n / 30] &= static_cast<uint8_t>(~(1u << j));
      }
    }
    return p;
  }();
  return bytes;
}

}  // namespace

void presieve(uint8_t* seg, size_t len, uint64_t first_byte) {
  const uint8_t* const p = pattern().data();
  size_t offset = static_cast<size_t>(first_byte % kPeriod);
  while (len > 0) {
    const size_t n = std::min<size_t>(len, kPeriod - offset);
    std::memcpy(seg, p + offset, n);
    seg += n;
    len -= n;
    offset = 0;
  }
}

}  // namespace parprimes::segsieve
