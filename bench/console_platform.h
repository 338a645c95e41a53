/// @file  console_platform.h
/// @brief What the four console benchmarks take from their platform, in one place:
///        - clockTicks(): elapsed wall time in whole milliseconds since the process started;
///          every duration the programs print comes from it.
///        - intArgument(): a command-line argument read as atoi reads it, defined for every
///          text (a missing argument reads as 0, out-of-range values saturate).
///        - Line ends: the programs write "\n"; what reaches a file or pipe depends on the
///          platform's standard output.
///        - outputStatus(): the exit status once everything is written, 0, or 3 when any of
///          the output was lost (a full disk, a closed standard output, a failed close).
///
///        On Windows both come from the C runtime: its clock() counts elapsed milliseconds
///        since the process started, and standard output is a text-mode stream that writes
///        each line feed as a carriage return and a line feed (0x0D 0x0A).
///
///        On Linux the C library's clock() is never used: it counts the processor time of
///        all threads of the process, so a parallel run would look as slow as, or slower
///        than, the serial one. The clock is a monotonic wall clock instead, and standard
///        output passes "\n" on unchanged, as the single byte 0x0A.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace parprimes::console {

/// A clock reading: whole milliseconds of elapsed wall time, 1000 per second.
using Ticks = std::int32_t;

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

/// Call after the last write: flushes and closes standard output and returns the exit status,
/// 0 when everything written reached it, 3 when any of it was lost. A write error sticks to
/// the stream, so one check after the last write covers every earlier one; closing here
/// rather than at exit also catches an error that only the final flush or the close reports.
/// std::cout writes through stdout (it is synchronised with C stdio), so this covers it too;
/// nothing may be written after the call.
inline int outputStatus() {
  const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const bool closed = std::fclose(stdout) == 0;
  return flushed && closed ? 0 : 3;
}

/// Stores an answer that is otherwise unused to a volatile, so the optimiser has to compute
/// it: the scan timers discard their primality answers, but the tests are the work they time.
/// A function of its own because GCC drops the volatile of a variable declared inside an
/// OpenMP parallel region, and with it the work.
inline void discard(int answer) {
  volatile int sink = answer;
  (void)sink;
}

}  // namespace parprimes::console

#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <ctime>

namespace parprimes::console {

static_assert(CLOCKS_PER_SEC == 1000, "the Windows C runtime's clock ticks in milliseconds");

/// The C runtime's clock(): whole milliseconds of wall time elapsed since the process
/// started.
inline Ticks clockTicks() {
  return static_cast<Ticks>(std::clock());
}

/// Puts standard output in text mode before main runs. Text mode is the runtime's default;
/// setting it here keeps the line ends right even where a program is linked with binary
/// mode as the default (binmode.o, _fmode).
[[maybe_unused]] static const int kStdoutTextMode = _setmode(_fileno(stdout), _O_TEXT);

}  // namespace parprimes::console

#else

#include <chrono>

namespace parprimes::console {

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

}  // namespace parprimes::console

#endif
