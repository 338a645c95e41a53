/// @file  sanitized.h
/// @brief Whether this test (and so the programs built with it) runs under AddressSanitizer or
///        ThreadSanitizer: such runs are slower and some limits (address space, memory caps)
///        mean something else under them.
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

}  // namespace parprimes::testing
