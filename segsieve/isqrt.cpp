/*
 * Corrects a floating-point root to the exact floor in integer steps.
 */
#include "isqrt.h"

#include <algorithm>
#include <cmath>

namespace parprimes::segsieve {
namespace {

constexpr uint64_t kNoWrapRoot = 0xFFFFFFFFu;  // isqrt(2^64 - 1)

}  // namespace

uint64_t isqrt(uint64_t n) noexcept {
  auto r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  // As a double, 2^64 - 1 rounds to 2^64; its root 2^32, squared, would wrap to 0.
  r = std::min(r, kNoWrapRoot);
  while (r * r > n) --r;
  while (r < kNoWrapRoot && (r + 1) * (r + 1) <= n) ++r;
  return r;
}

}  // namespace parprimes::segsieve
