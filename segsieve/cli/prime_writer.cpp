#include "prime_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "progress.h"

namespace parprimes::segsieve_cli {
namespace {

constexpr size_t kBufferBytes = 1 << 20;
constexpr size_t kMaxLine = 21;  // 20 digits and a line feed

// "00" "01" ... "99": two digits per table look-up.
constexpr std::array<char, 200> kPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes v's digits at out; returns the end.
char* put_number(char* out, uint64_t v) {
  char digits[20];
  char* p = digits + 20;
  while (v >= 100) {
    const size_t pair = static_cast<size_t>(v % 100) * 2;
    v /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (v >= 10) {
    *--p = kPairs[static_cast<size_t>(v) * 2 + 1];
    *--p = kPairs[static_cast<size_t>(v) * 2];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  const auto n = static_cast<size_t>(digits + 20 - p);
  std::memcpy(out, p, n);
  return out + n;
}

// Writes v and a line feed at out; returns the end.
char* put_line(char* out, uint64_t v) {
  char* end = put_number(out, v);
  *end = '\n';
  return end + 1;
}

}  // namespace

PrimeWriter::PrimeWriter(StatusLine* status) : status_(status), buffer_(kBufferBytes) {
  thread_ = std::thread([this] { run(); });
}

PrimeWriter::~PrimeWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Writes the buffer and flushes standard output, so that the lines leave now (stdio would keep
// the tail of a block), around the status line when it shares the terminal.
bool PrimeWriter::flush() {
  if (!error_.empty()) return false;
  if (used_ == 0) return true;
  const auto out = [this] {
    if (std::fwrite(buffer_.data(), 1, used_, stdout) != used_ || std::fflush(stdout) != 0)
      error_ = std::strerror(errno);
  };
  if (status_ != nullptr)
    status_->around(out);
  else
    out();
  used_ = 0;
  held_since_ = std::chrono::steady_clock::now();  // for lines appended after a full buffer
  return error_.empty();
}

void PrimeWriter::held() {
  if (used_ != 0) return;
  held_since_ = std::chrono::steady_clock::now();
  wake_.notify_one();
}

// Waits for something held, then for its deadline; a full buffer written meanwhile by write()
// starts the clock again with the next line.
void PrimeWriter::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (used_ == 0 || !error_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto deadline = held_since_ + kHoldAtMost;
    if (std::chrono::steady_clock::now() >= deadline)
      flush();
    else
      wake_.wait_until(lock, deadline);
  }
}

bool PrimeWriter::write(std::span<const uint64_t> primes) {
  if (primes.empty()) return error_.empty();
  held();
  char* const base = buffer_.data();
  for (const uint64_t p : primes) {
    if (used_ + kMaxLine > buffer_.size() && !flush()) return false;
    used_ = static_cast<size_t>(put_line(base + used_, p) - base);
  }
  return error_.empty();
}

bool PrimeWriter::write_tuplet(std::span<const uint64_t> members) {
  const size_t longest = 2 + members.size() * (20 + 2);  // "(", digits and ", " each, ")\n"
  if (used_ + longest > buffer_.size() && !flush()) return false;
  held();
  char* const base = buffer_.data();
  char* out = base + used_;
  *out++ = '(';
  for (size_t m = 0; m < members.size(); ++m) {
    if (m > 0) {
      *out++ = ',';
      *out++ = ' ';
    }
    out = put_number(out, members[m]);
  }
  *out++ = ')';
  *out++ = '\n';
  used_ = static_cast<size_t>(out - base);
  return error_.empty();
}

bool PrimeWriter::finish() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Under the lock still: a signal's flush_and_hold() may come meanwhile.
  const std::lock_guard lock(mutex_);
  if (!flush()) return false;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  return true;
}

std::unique_lock<std::mutex> PrimeWriter::flush_and_hold(std::chrono::milliseconds wait) {
  // Polled with try_lock rather than a timed lock, which not every thread checker follows.
  std::unique_lock lock(mutex_, std::defer_lock);
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= end) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  flush();
  return lock;
}

}  // namespace parprimes::segsieve_cli
