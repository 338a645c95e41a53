#include "pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace parprimes::segsieve {
namespace {

constexpr size_t kAlign = 64;  // a cache line: no buffer shares one with another thread's data

#if defined(__linux__)
constexpr size_t kHuge = size_t{1} << 21;  // the x86-64 and arm64 transparent huge page

size_t round_up(size_t bytes, size_t to) {
  return (bytes + to - 1) / to * to;
}

constexpr size_t kPage = size_t{1} << 12;

// Maps bytes (rounded up to 4 KiB) at a 2 MiB boundary: over-map, then trim both ends. The
// pages stay 4 KiB (MADV_NOHUGEPAGE), so a buffer holds only the pages it touched: huge pages measured no faster
// (the tiny primes cross off 32 KiB of a segment at a time) and each cost up to 2 MiB of
// memory that a partly used buffer (a segment, a slab of bucket blocks) never touched.
void* map_aligned(size_t bytes) {
  const size_t size = round_up(bytes, kPage);
  if (size < bytes || size > SIZE_MAX - kHuge) throw std::bad_alloc();
  void* raw =
      mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (base + kHuge - 1) / kHuge * kHuge;
  if (aligned > base) munmap(raw, aligned - base);
  const uintptr_t end = base + size + kHuge;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* p = reinterpret_cast<void*>(aligned);
#if defined(MADV_NOHUGEPAGE)
  madvise(p, size, MADV_NOHUGEPAGE);  // also where the system makes huge pages unasked
#endif
  return p;
}
#endif

}  // namespace

void* acquire_pages(size_t bytes) {
#if defined(__linux__)
  if (bytes >= kLargeBuffer) return map_aligned(bytes);
#endif
  return ::operator new (bytes == 0 ? 1 : bytes, std::align_val_t{kAlign});
}

void release_pages(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
#if defined(__linux__)
  if (bytes >= kLargeBuffer) {
    munmap(p, round_up(bytes, kPage));
    return;
  }
#else
  (void)bytes;  // every buffer came from operator new
#endif
  ::operator delete (p, std::align_val_t{kAlign});
}

}  // namespace parprimes::segsieve
