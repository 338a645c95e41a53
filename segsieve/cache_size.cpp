/*
 * Turns the L2 size reported by the system into a segment length, which segment_bytes_for then
 * doubles to suit an interval and part_bytes_for caps again. Cache sizes and the derived length
 * sit in function-local statics, so the system is asked once per level, even with several threads
 * calling. A length stored by set_segment_bytes is looked up on each call and comes before the
 * derived one.
 */
#include "cache_size.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <stdexcept>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "isqrt.h"
#include <parprimes/segsieve.h>

namespace parprimes::segsieve {
namespace {

constexpr uint64_t kDefault = 256 * 1024;
constexpr uint64_t kMin = 32 * 1024;
constexpr uint64_t kMax = 1024 * 1024;
// The most the segment grows to reach 2 sqrt(STOP), and so the longest part (part_bytes_for).
constexpr uint64_t kGrowth = 4;

// The length set_segment_bytes gave, 0 for none.
std::atomic<uint64_t> set_bytes{0};

#if defined(_WIN32)
// The first cache of `level` (1 data or unified, 2 any) the system lists; 0 when none.
uint64_t windows_cache(BYTE level) {
  DWORD bytes = 0;
  // With no buffer this call fails but stores the needed size in bytes; 0 still means there is
  // nothing to read.
  GetLogicalProcessorInformation(nullptr, &bytes);
  if (bytes == 0) return 0;
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(info[0]) + 1);
  if (!GetLogicalProcessorInformation(info.data(), &bytes)) return 0;
  for (size_t k = 0; k < bytes / sizeof(info[0]); ++k) {
    if (info[k].Relationship != RelationCache) continue;
    const CACHE_DESCRIPTOR& c = info[k].Cache;
    if (c.Level == level && (level != 1 || c.Type != CacheInstruction)) return c.Size;
  }
  return 0;
}
#endif

CacheSize read_cache(int level) {
  CacheSize c;
#if defined(__linux__) && defined(_SC_LEVEL1_DCACHE_SIZE) && defined(_SC_LEVEL2_CACHE_SIZE)
  const long bytes = sysconf(level == 1 ? _SC_LEVEL1_DCACHE_SIZE : _SC_LEVEL2_CACHE_SIZE);
  // sysconf gives -1 or 0 for a size it cannot tell; both leave bytes at 0, which ends as "not
  // known".
  if (bytes > 0) {
    c.bytes = static_cast<uint64_t>(bytes);
    c.source = "sysconf";
  }
#elif defined(_WIN32)
  c.bytes = windows_cache(static_cast<BYTE>(level));
  if (c.bytes > 0) c.source = "GetLogicalProcessorInformation";
#else
  (void)level;
#endif
  if (c.bytes == 0) c.source = "not known";
  return c;
}

}  // namespace

const CacheSize& l1d_cache() {
  static const CacheSize c = read_cache(1);
  return c;
}

const CacheSize& l2_cache() {
  static const CacheSize c = read_cache(2);
  return c;
}

uint64_t l1d_bytes() {
  return l1d_cache().bytes;
}

void set_segment_bytes(uint64_t bytes) {
  if (bytes != 0 &&
      (!std::has_single_bit(bytes) || bytes < kMinSegmentBytes || bytes > kMaxSegmentBytes))
    throw std::invalid_argument("segsieve: a segment is a power of two from 16 KiB to 8 MiB");
  set_bytes.store(bytes, std::memory_order_relaxed);
}

uint64_t segment_bytes() {
  if (const uint64_t set = set_bytes.load(std::memory_order_relaxed); set != 0) return set;
  static const uint64_t bytes = [] {
    const uint64_t l2 = l2_cache().bytes;
    if (l2 == 0) return kDefault;
    // An L2 of 1.25 MiB gives 640 KiB, rounded down to 512 KiB. The limits are powers of two, so
    // clamping keeps the result one.
    return std::clamp(std::bit_floor(l2 / 2), kMin, kMax);
  }();
  return bytes;
}

uint64_t segment_bytes_for(uint64_t start, uint64_t stop) {
  if (const uint64_t set = set_bytes.load(std::memory_order_relaxed); set != 0) return set;
  const uint64_t base = segment_bytes();
  const uint64_t root = isqrt(stop);
  // From a base of 256 KiB, a stop of 4 * 10^10 (root 200000) doubles once, to 512 KiB.
  uint64_t bytes = base;
  while (bytes < kGrowth * base && bytes < 2 * root) bytes *= 2;
  // Counted in bytes of 30 numbers; the test keeps a reversed interval from wrapping round to a
  // huge length.
  const uint64_t interval = start > stop ? 0 : stop / 30 - start / 30 + 1;
  while (bytes < kMaxSegmentBytes && 4 * bytes < root && interval / 64 >= bytes) bytes *= 2;
  return bytes;
}

uint64_t part_bytes_for(uint64_t segment) {
  return std::min(segment, kGrowth * segment_bytes());
}

// Repeats the rounding and limits of segment_bytes(), with their values spelled out in the texts,
// so both must change together.
std::string segment_reason() {
  const uint64_t l2 = l2_cache().bytes;
  if (l2 == 0) return "the L2 cache is not known: 256 KiB";
  const uint64_t half = std::bit_floor(l2 / 2);
  if (half < kMin) return "half the L2 cache, raised to the least, 32 KiB";
  if (half > kMax) return "half the L2 cache, lowered to the most, 1 MiB";
  if (half != l2 / 2)
    return "half the L2 cache, rounded down to a power of two; longer for a large STOP";
  return "half the L2 cache; longer for a large STOP";
}

}  // namespace parprimes::segsieve
