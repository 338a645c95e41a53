/// @file  console_platform.h
/// @brief What the four console benchmarks take from their platform, in one place:
///        - clockTicks(): elapsed wall time in whole milliseconds since the process started,
///          read from a monotonic clock; every duration the programs print comes from it.
///        - intArgument(): a command-line argument read as atoi reads it, defined for every
///          text (a missing argument reads as 0, out-of-range values saturate).
///        - Line ends: the programs write "\n" and standard output passes it on unchanged, as
///          the single byte 0x0A; no carriage return is added.
///
///        The C library's clock() is never used: on Linux it counts the processor time of
///        all threads of the process, so a parallel run would look as slow as, or slower
///        than, the serial one.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace parprimes::console {

/// A clock reading: whole milliseconds of elapsed wall time, 1000 per second.
using Ticks = std::int32_t;

/// The moment clockTicks() reads 0, taken while the program's static objects are
/// initialised, before main runs. Counting from here rather than from the clock's own epoch
/// keeps the reading far from the 32-bit limit (about 24 days).
inline const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

/// Whole milliseconds of wall time elapsed since the process started, truncated. The clock is
/// monotonic: it never goes back, whatever happens to the system time.
inline Ticks clockTicks() {
  const auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
  return static_cast<Ticks>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

/// argv[index] read like atoi: optional leading white space and sign, then decimal digits up
/// to the first other character; a text without leading digits reads as 0, and so does a
/// missing argument. Unlike atoi, a value past the 32-bit range is defined: it saturates at
/// INT_MIN or INT_MAX.
inline int intArgument(int argc, char** argv, int index) {
  if (index >= argc || argv[index] == nullptr) return 0;
  const long long value = std::strtoll(argv[index], nullptr, 10);  // saturates on overflow
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

}  // namespace parprimes::console
