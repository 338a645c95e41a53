/// @file  check.h
/// @brief PARPRIMES_ASSERT(condition): checks one of the engine's internal assumptions (a
///        segment a power of two, a bucket entry's fields in range, a buffer long enough) in
///        Debug and sanitizer builds, where PARPRIMES_ASSERTIONS is defined
///        (cmake/Assertions.cmake); a failed check prints the condition and where it is, then
///        aborts. In Release it compiles to nothing and the condition is not evaluated. Not for
///        checking a caller's arguments: those are errors the engine reports (segsieve.h).
#pragma once

#ifdef PARPRIMES_ASSERTIONS
#include <cstdio>
#include <cstdlib>

namespace parprimes {
[[noreturn]] inline void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "parprimes: internal check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}
}  // namespace parprimes

#define PARPRIMES_ASSERT(condition)   \
  ((condition) ? static_cast<void>(0) \
               : ::parprimes::assertion_failed(#condition, __FILE__, __LINE__))
#else
#define PARPRIMES_ASSERT(condition) static_cast<void>(0)
#endif
