#include "cache_size.h"

#include <algorithm>
#include <bit>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace parprimes::segsieve {
namespace {

constexpr uint64_t kDefault = 256 * 1024;
constexpr uint64_t kMin = 32 * 1024;
constexpr uint64_t kMax = 1024 * 1024;

uint64_t l2_bytes() {
#if defined(__linux__) && defined(_SC_LEVEL2_CACHE_SIZE)
  const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
  if (l2 > 0) return static_cast<uint64_t>(l2);
#endif
  return 0;
}

}  // namespace

uint64_t segment_bytes() {
  static const uint64_t bytes = [] {
    const uint64_t l2 = l2_bytes();
    if (l2 == 0) return kDefault;
    return std::clamp(std::bit_floor(l2 / 2), kMin, kMax);
  }();
  return bytes;
}

}  // namespace parprimes::segsieve
