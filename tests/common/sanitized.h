/// @file  sanitized.h
/// @brief Whether this test (and so the programs built with it) runs under AddressSanitizer or
///        ThreadSanitizer: such runs are slower and some limits (address space, memory caps)
///        mean something else under them. ThreadSanitizer's runtime itself fails under a file size
///        limit (it faults on a mapping of its own), so such cases are left out under it.
#pragma once

namespace parprimes::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kThreadSanitized = __has_feature(thread_sanitizer);
#else
inline constexpr bool kThreadSanitized = false;
#endif

}  // namespace parprimes::testing
