#include "prime_bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "cache_size.h"
#include "isqrt.h"
#include "segment_sieve.h"

namespace parprimes::segsieve {
namespace {
// The byte of 2^32 - 1, the largest sieving prime's byte for any 64-bit stop.
constexpr uint64_t kLastByte = 0xFFFFFFFFu / 30;
}  // namespace

PrimeBytes::PrimeBytes(std::span<const uint8_t> kept) : kept_(kept) {}
PrimeBytes::~PrimeBytes() = default;

std::span<const uint8_t> PrimeBytes::contiguous(uint64_t from, uint64_t to) {
  if (from < kept_.size()) return kept_.subspan(from, std::min(to, uint64_t{kept_.size()}) - from);
  if (from - window_first_ >= window_.size() || from < window_first_) refill(from);
  const uint64_t end = std::min(to, window_first_ + window_.size());
  return std::span<const uint8_t>(window_).subspan(from - window_first_, end - from);
}

void PrimeBytes::refill(uint64_t byte) {
  if (byte > kLastByte || kept_.size() <= kKeptRoot / 30)
    throw std::logic_error("PrimeBytes: a byte beyond what the kept primes can sieve");
  if (!sieve_) sieve_ = std::make_unique<SegmentSieve>(segment_bytes());
  const uint64_t last = std::min(kLastByte, byte + kWindowBytes - 1);
  window_.resize(last - byte + 1);
  window_first_ = byte;
  // Bytes from kept_.size() (2185, the numbers above 65549) on: no pre-sieved prime and none
  // of the first bytes' special cases lies there.
  sieve_->run(kept_, isqrt(30 * last + 29), byte, last, 0xFF, 0xFF,
              [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                std::memcpy(window_.data() + (first_byte - byte), seg, len);
                return true;
              });
}

}  // namespace parprimes::segsieve
