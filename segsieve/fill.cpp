// The fill: Sieve::fill writes an interval's primes into the caller's array. One thread fills
// it in one run; a team takes chunks in ascending order, each chunk's primes going straight to
// their place once the chunks before it have told it where that is (a chain of offsets).
#include <parprimes/segsieve.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cache_size.h"
#include "chunk_loop.h"
#include "chunk_planner.h"
#include "extract.h"
#include "isqrt.h"
#include "segment_sieve.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// Chunks handed out in ascending order. A chunk's primes go to out at the number of primes
// of the chunks before it: chunk c learns that offset from chunk c - 1 once c - 1 has
// sieved all its primes, and passes offset + its own count on to chunk c + 1. Until it
// knows its offset a chunk extracts into its thread's buffer; from then on straight into out.
// Returns the number of primes written.
uint64_t fill_chained(std::span<const uint8_t> bits, const ChunkPlan& plan, int team,
                      uint64_t* out) {
  constexpr uint64_t kUnknown = ~uint64_t{0};
  const auto offset = std::make_unique<std::atomic<uint64_t>[]>(plan.chunks + 1);
  for (uint64_t c = 0; c <= plan.chunks; ++c) offset[c].store(kUnknown, std::memory_order_relaxed);
  offset[0].store(0);
  std::vector<std::vector<uint64_t>> buffers(static_cast<size_t>(team));
  std::atomic<bool> broken{false};  // a chunk failed: no offset comes after it
  for_each_chunk(plan, team, [&](SegmentSieve& sieve, int thread, uint64_t c) {
    std::vector<uint64_t>& buffer = buffers[static_cast<size_t>(thread)];
    buffer.clear();
    uint64_t at = kUnknown;  // where this chunk's next prime goes in out, once known
    uint64_t written = 0;    // primes of this chunk already in out
    auto learn = [&] {
      const uint64_t o = offset[c].load(std::memory_order_acquire);
      if (o == kUnknown) return false;
      if (!buffer.empty()) std::memcpy(out + o, buffer.data(), buffer.size() * sizeof(uint64_t));
      at = o + buffer.size();
      written = buffer.size();
      buffer.clear();
      return true;
    };
    try {
      sieve.run(bits, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c),
                plan.chunk_first_mask(c), plan.chunk_last_mask(c),
                [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                  if (at == kUnknown && !learn()) {
                    extract(seg, len, first_byte, buffer);
                  } else {
                    const uint64_t n = extract_to(seg, len, first_byte, out + at);
                    at += n;
                    written += n;
                  }
                  return true;
                });
    } catch (...) {
      broken.store(true);
      throw;
    }
    // Wait for the chunks before this one (each is sieving or done: they were handed out first).
    while (at == kUnknown && !learn()) {
      if (broken.load()) return;  // for_each_chunk rethrows the failure
      std::this_thread::yield();
    }
    offset[c + 1].store(at, std::memory_order_release);
  });
  return offset[plan.chunks].load();
}

}  // namespace

uint64_t Sieve::fill(uint64_t start, uint64_t stop, int threads, uint64_t* out) const {
  const int team = team_size(threads);
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  if (start > stop) return 0;
  uint64_t head = 0;
  for (const uint64_t p : wheel::kPrimesBelow7)
    if (p >= start && p <= stop) out[head++] = p;
  if (stop < 7) return head;
  out += head;

  const uint64_t segment = segment_bytes_for(start, stop);
  const uint64_t bytes = stop / 30 - start / 30 + 1;
  const uint64_t chunk = min_chunk_bytes(stop, segment);
  if (team == 1 || bytes <= chunk) {  // one run straight into out
    const ChunkPlan plan = plan_fixed(start, stop, bytes, segment);
    SegmentSieve sieve(segment);
    uint64_t n = 0;
    sieve.run(sieving_bits_, isqrt(stop), plan.first, plan.last, plan.first_mask, plan.last_mask,
              [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                n += extract_to(seg, len, first_byte, out + n);
                return true;
              });
    return head + n;
  }
  return head + fill_chained(sieving_bits_, plan_fixed(start, stop, chunk, segment), team, out);
}

}  // namespace parprimes::segsieve
