/// @file  bound_argument.h
/// @brief How the generator reads its bound, the first command-line argument. The decision
///        is sscanf("%ld")'s plus the generator's own refusals:
///        - an empty or all-blank text is no input: bound 0, nothing printed, status 0;
///        - a text that does not begin with a number (after blanks and one optional sign),
///          a negative number, a number past the 64-bit range or one from 3^32 on is refused
///          (status 2);
///        - anything else is the bound: the leading decimal digits, whatever follows them.
///        A pure function, so that the driver and the fuzz test call the very same code.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace stepgen {

/// 3^32: from here on the square of the superstep base no longer fits 64 bits.
inline constexpr uint64_t kBoundLimit = 1853020188851841ULL;

enum class BoundReading { kNumber, kNoInput, kNoNumber };

/// Reads `text` like sscanf("%ld"): leading white space, one optional sign, decimal digits up
/// to the first other character. Sets *bound only for kNumber. The blanks skipped are the C
/// locale's white space, the same set sscanf skips.
inline BoundReading readBound(const char* text, uint64_t* bound) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '\0') return BoundReading::kNoInput;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(p, &end, 10);
  if (end == p) return BoundReading::kNoNumber;
  if (errno == ERANGE || value < 0 || static_cast<uint64_t>(value) >= kBoundLimit)
    return BoundReading::kNoNumber;
  *bound = static_cast<uint64_t>(value);
  return BoundReading::kNumber;
}

}  // namespace stepgen
