#include "prime_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "progress.h"

namespace parprimes::segsieve_cli {
namespace {

// Large enough that a write moves many pages at once, small enough to stay in the L2 cache.
constexpr size_t kBufferBytes = 256 * 1024;
constexpr size_t kMaxLine = 21;  // 20 digits and a line feed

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
  // As many lines at a time as surely fit, so that the loop checks no room per prime.
  for (size_t i = 0; i < primes.size();) {
    if (used_ + kMaxLine > buffer_.size() && !flush()) return false;
    const size_t end = std::min(primes.size(), i + (buffer_.size() - used_) / kMaxLine);
    char* out = base + used_;
    for (; i < end; ++i) out = put_line(out, primes[i]);
    used_ = static_cast<size_t>(out - base);
  }
  return error_.empty();
}

char* PrimeWriter::reserve(size_t bytes) {
  if (!error_.empty() || (used_ + bytes > buffer_.size() && !flush())) return nullptr;
  held();
  return buffer_.data() + used_;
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
