/// @file  prime_writer.h
/// @brief Writes primes (or tuplets of them) to standard output as decimal lines through one large
///        buffer, with a table-driven integer-to-text conversion (no formatted call per prime). A
///        failed write (closed pipe with SIGPIPE ignored, full disk) is remembered, and every
///        later call does nothing, so the caller can stop and report it.
///
/// Output never waits long in the buffer: a thread of the writer's own writes out whatever has
/// been held for kHoldAtMost, so a sparse stream (a few tuplets a minute) leaves as it is found
/// and a dense one still leaves in large blocks. The writing calls are made under batch(), a
/// lock taken once per batch of lines (never per line), which that thread takes to write.
#pragma once

#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace parprimes::segsieve_cli {

class StatusLine;

namespace detail {
// "00" "01" ... "99": two digits per table look-up.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();
}  // namespace detail

/// The number of decimal digits of v (1 for 0).
inline size_t digit_count(uint64_t v) {
  static constexpr std::array<uint64_t, 20> kPowers = [] {
    std::array<uint64_t, 20> t{};
    t[0] = 1;
    for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  // floor(log10(2) * bit width) is the count or one less (1233 / 4096 ~ log10(2)); v | 1 never
  // crosses a power of 10, and makes 0 count as 1.
  const auto t = static_cast<size_t>((std::bit_width(v | 1) * 1233) >> 12);
  return t + ((v | 1) >= kPowers[t] ? 1 : 0);
}

/// Writes v's decimal digits at out (20 at most); returns the end. Two digits per table look-up,
/// written from the last one backwards straight to their place.
inline char* put_number(char* out, uint64_t v) {
  char* const end = out + digit_count(v);
  char* p = end;
  while (v >= 100) {
    const size_t pair = static_cast<size_t>(v % 100) * 2;
    v /= 100;
    p -= 2;
    p[0] = detail::kDigitPairs[pair];
    p[1] = detail::kDigitPairs[pair + 1];
  }
  if (v >= 10) {
    p[-2] = detail::kDigitPairs[static_cast<size_t>(v) * 2];
    p[-1] = detail::kDigitPairs[static_cast<size_t>(v) * 2 + 1];
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
  return end;
}

class PrimeWriter {
 public:
  /// The longest a line waits in the buffer before it is written (a timer, not the next write).
  static constexpr std::chrono::milliseconds kHoldAtMost{100};

  /// `status`, when not null, is a status line on the same terminal as standard output: it is
  /// cleared before each write and drawn again after it.
  explicit PrimeWriter(StatusLine* status = nullptr);
  ~PrimeWriter();
  PrimeWriter(const PrimeWriter&) = delete;
  PrimeWriter& operator=(const PrimeWriter&) = delete;

  /// The lock under which write(), reserve() and commit() are called (finish() takes it itself).
  std::unique_lock<std::mutex> batch() { return std::unique_lock(mutex_); }

  /// Appends one line per prime; returns false once a write has failed.
  bool write(std::span<const uint64_t> primes);
  /// Room for `bytes` more (at most 1 MiB) at the buffer's end, written out first when it
  /// lacks them; null once a write has failed. Lines written there are appended by commit().
  char* reserve(size_t bytes);
  /// Appends what was written from reserve()'s pointer up to `end`.
  void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
  /// Writes what is buffered and flushes; returns false when any write failed. Stops the
  /// writer's thread: nothing is written after it.
  bool finish();

  /// For a process about to end on a signal: waits at most `wait` for the batch being written,
  /// writes out what is buffered (whole lines), and returns the lock held, so that nothing more
  /// is written (an empty lock when the wait ran out).
  std::unique_lock<std::mutex> flush_and_hold(std::chrono::milliseconds wait);

  /// The failed write's reason (strerror), empty when none failed.
  const std::string& error() const { return error_; }

 private:
  bool flush();
  void held();  // called before appending: starts the clock when the buffer was empty
  void run();

  StatusLine* status_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point held_since_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace parprimes::segsieve_cli
