/// @file  pages.h
/// @brief Memory for one thread's sieving buffers (its segment, its sieving primes' state, its
///        bucket blocks). Buffers of `kLargeBuffer` bytes or more are mapped on their own,
///        aligned to 2 MiB, so that a thread's buffers lie where the engine put them, whatever
///        the heap or the thread's malloc arena holds, and no two threads' buffers share a
///        page; they stay in 4 KiB pages, so a buffer holds only what it touched. Smaller
///        buffers, and every buffer off Linux, come from operator new. A failed allocation
///        throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace parprimes::segsieve {

/// Buffers at least this large get a mapping of their own.
inline constexpr size_t kLargeBuffer = size_t{1} << 16;

/// Allocates `bytes` (a multiple of 64 bytes' alignment at least); release with release_pages
/// and the same size.
void* acquire_pages(size_t bytes);
void release_pages(void* p, size_t bytes) noexcept;

/// A standard allocator over acquire_pages, for the engine's per-thread vectors.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() noexcept = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(acquire_pages(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { release_pages(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const PageAllocator&, const PageAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace parprimes::segsieve
