#include "segment_sieve.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

#include "cache_size.h"
#include "check.h"
#include "cpu_features.h"
#include "cross_off.h"
#include "isqrt.h"
#include "phase_clock.h"
#include "position.h"
#include "presieve.h"
#include "prime_bytes.h"
#include "wheel.h"

namespace parprimes::segsieve {

SegmentSieve::SegmentSieve(uint64_t segment_bytes)
    : SegmentSieve(segment_bytes, part_bytes_for(segment_bytes)) {}

SegmentSieve::SegmentSieve(uint64_t segment_bytes, uint64_t part_bytes)
    : segment_bytes_(segment_bytes),
      part_bytes_(part_bytes),
      log2_segment_(static_cast<uint32_t>(std::countr_zero(segment_bytes))) {
  PARPRIMES_ASSERT(std::has_single_bit(segment_bytes) && segment_bytes >= 64);
  PARPRIMES_ASSERT(std::has_single_bit(part_bytes) && part_bytes <= segment_bytes);
}

std::pair<uint64_t, uint64_t> SegmentSieve::placeable_bytes(uint64_t sqrt_limit,
                                                            uint64_t first) const {
  // Every prime of a byte below isqrt(30 first) / 30 is below isqrt(30 first), so its square
  // is below 30 first (30 first <= 2^64 - 1: no wrap); every prime of a byte below
  // sqrt_limit / 30 is below sqrt_limit. Bytes from medium_max / 30 + 1 on hold only large
  // primes.
  const uint64_t from = max_medium(segment_bytes_) / 30 + 1;
  const uint64_t to = std::min(sqrt_limit / 30, isqrt(30 * first) / 30);
  return {from, std::max(from, to)};
}

namespace {
// Positions the large primes of the sieving-prime bytes [from, to) (placeable_bytes: no test
// per prime) at the chunk starting at byte `first` and files them into `into`, in batches
// (position.h): those below kLeastBatchPrime by the portable form, the rest by the machine's.
void place_range(PrimeBytes& bytes, uint64_t from, uint64_t to, uint64_t first, BucketSieve& into) {
  constexpr size_t kBatch = 256;
  std::array<uint32_t, kBatch> q, a, b;
  std::array<uint64_t, kBatch> rel;
  const auto place = [&](uint64_t lo, uint64_t hi, Isa isa) {
    size_t n = 0;
    const auto file = [&] {
      position_batch(isa, q.data(), a.data(), n, first, rel.data(), b.data());
      for (size_t k = 0; k < n; ++k) into.add(q[k], a[k], rel[k], b[k]);
      n = 0;
    };
    bytes.for_each_prime(lo, hi, [&](uint64_t byte, uint32_t j) {
      q[n] = static_cast<uint32_t>(byte);
      a[n] = j;
      if (++n == kBatch) file();
    });
    file();
  };
  const uint64_t batch_from = std::clamp(kLeastBatchPrime / 30 + 1, from, to);
  place(from, batch_from, Isa::portable);
  place(batch_from, to, active_isa());
}
}  // namespace

void SegmentSieve::place_large(std::span<const uint8_t> bits, uint64_t sqrt_limit, uint64_t first,
                               uint64_t last, uint64_t byte_from, uint64_t byte_to,
                               BucketSieve& into) const {
  const uint64_t total = last - first + 1;
  const uint64_t segments = (total + segment_bytes_ - 1) >> log2_segment_;
  into.reset(segments, log2_segment_, sqrt_limit / 30);
  PrimeBytes bytes(bits);
  place_range(bytes, byte_from, byte_to, first, into);
}

// Orders the primes by residue class (stable: ascending within a class); begin[a] is where
// class a starts, begin[8] the end.
void SegmentSieve::group_by_class(PrimeList& primes, ClassBounds& begin,
                                  std::vector<Prime>& scratch) {
  begin.fill(0);
  for (const Prime& p : primes) ++begin[p.a + 1];
  for (uint32_t a = 0; a < 8; ++a) begin[a + 1] += begin[a];
  scratch.assign(primes.begin(), primes.end());
  ClassBounds at = begin;
  for (const Prime& p : scratch) primes[at[p.a]++] = p;
}

// Positions every sieving prime at the chunk's first byte, except the large primes whose
// square lies in the chunk: from the first of those on (their squares ascend), primes join
// the buckets when the segment of their square comes (add_deferred).
// The bytes of placeable_bytes are placed in one tight loop, here or (PlacedPrimes) by the
// placers already; the loop below tests each prime for its class and its square.
SegmentSieve::Deferred SegmentSieve::place_primes(PrimeBytes& bytes, const Chunk& chunk,
                                                  const PlacedPrimes& placed, Pipe pipe) {
  const uint64_t wide_max = max_spill(segment_bytes_);
  const uint64_t small_max = max_spill(part_bytes_);
  const uint64_t tiny_max = std::min(kBlockBytes / 2, small_max);
  const uint64_t medium_max = max_medium(segment_bytes_);
  const bool do_small = pipe.stage != Stage::large;
  const bool do_large = pipe.stage != Stage::small_medium;
  const bool skip = placed.byte_from < placed.byte_to;
  const auto [bulk_from, bulk_to] = skip ? std::pair{placed.byte_from, placed.byte_to}
                                         : placeable_bytes(chunk.sqrt_limit, chunk.first);
  for (uint64_t byte = 0; byte <= chunk.limit_byte; ++byte) {
    if (!do_large && 30 * byte > medium_max) break;
    if (byte == bulk_from && bulk_from < bulk_to) {
      if (!skip) place_range(bytes, bulk_from, bulk_to, chunk.first, buckets_);
      byte = bulk_to;
      if (byte > chunk.limit_byte) break;
    }
    for (uint32_t m = bytes[byte]; m != 0; m &= m - 1) {
      const auto a = static_cast<uint32_t>(std::countr_zero(m));
      const uint64_t p = 30 * byte + wheel::kResidue[a];
      if (p > chunk.sqrt_limit) break;
      if (p <= kLargestPresieved) continue;
      if (p > medium_max && p * p / 30 >= chunk.first) return {byte, m};
      if (!(p > medium_max ? do_large : do_small)) continue;
      if (p > medium_max) {
        const wheel::Position pos = wheel::k210::first_multiple(byte, a, chunk.first);
        buckets_.add(byte, a, pos.byte - chunk.first, pos.b);
        continue;
      }
      const wheel::Position pos = wheel::first_multiple(byte, a, chunk.first);
      const uint64_t rel = pos.byte - chunk.first;
      if (rel < chunk.total) {
        const Prime prime{rel, static_cast<uint32_t>(byte), static_cast<uint8_t>(a),
                          static_cast<uint8_t>(pos.b)};
        (p <= tiny_max    ? tiny_
         : p <= small_max ? small_
         : p <= wide_max  ? wide_
                          : medium_)
            .push_back(prime);
      }
    }
  }
  return {chunk.limit_byte + 1, 0};
}

// Large primes whose square falls in segment s join the buckets.
void SegmentSieve::add_deferred(Deferred& next, PrimeBytes& bytes, const Chunk& chunk, uint64_t s) {
  while (next.bits != 0) {
    const auto a = static_cast<uint32_t>(std::countr_zero(next.bits));
    const uint64_t p = 30 * next.byte + wheel::kResidue[a];
    if (p > chunk.sqrt_limit) {
      next.bits = 0;
      return;
    }
    const wheel::Position pos = wheel::k210::first_multiple(next.byte, a, chunk.first);
    const uint64_t rel = pos.byte - chunk.first;
    if ((rel >> log2_segment_) > s) return;
    buckets_.add(next.byte, a, rel, pos.b);
    next.bits &= next.bits - 1;
    while (next.bits == 0 && next.byte < chunk.limit_byte) next.bits = bytes[++next.byte];
  }
}

// The pre-sieve, the spill carried from the segment before, then the small and medium primes;
// leaves this segment's spill in `carry` for the next one.
void SegmentSieve::cross_small_medium(uint8_t* seg, uint64_t len, uint64_t seg_first, bool carried,
                                      uint64_t spill, uint8_t* carry, PhaseClock& clock) {
  presieve(seg, len, seg_first);
  if (carried)
    for (uint64_t k = 0, n = std::min(spill, len); k < n; ++k) seg[k] &= carry[k];
  std::memset(seg + len, 0xFF, spill);
  clock.lap(Phase::presieve);

  // Grouped by residue class, the class is a constant of each loop: no jump by class per
  // prime, whose target would change from one prime to the next. Each crossing loop leaves a
  // prime at its first multiple at or past `end`.
  const auto cross_rounds = [seg](PrimeList& primes, const ClassBounds& classes, uint64_t end) {
    for_each_class(primes, classes, [&]<uint32_t A>(Prime& p) {
      uint32_t b = p.b;
      p.i = cross_small<A>(seg, end, p.q, p.i, b);
      p.b = static_cast<uint8_t>(b);
    });
  };
  // The tiny primes block by block, the small ones part by part (a block divides a part): a
  // block's or part's last rounds of 8 multiples reach into the next one (pre-sieved already,
  // so crossing off there early is the same) or the spill.
  const uint64_t block = std::min(kBlockBytes, part_bytes_);
  uint64_t part_end = std::min(part_bytes_, len);
  for (uint64_t end = std::min(block, len);; end = std::min(end + block, len)) {
    cross_rounds(tiny_, tiny_class_, end);
    if (end == part_end) {
      cross_rounds(small_, small_class_, end);
      part_end = std::min(part_end + part_bytes_, len);
    }
    if (end == len) break;
  }
  cross_rounds(wide_, wide_class_, len);
  for (PrimeList* primes : {&tiny_, &small_, &wide_})
    for (Prime& p : *primes) p.i -= len;
  clock.lap(Phase::small_primes);
  for_each_class(medium_, medium_class_, [&]<uint32_t A>(Prime& p) {
    uint32_t b = p.b;
    p.i = cross_step<A>(seg, len, p.q, p.i, b) - len;
    p.b = static_cast<uint8_t>(b);
  });
  std::memcpy(carry, seg + len, spill);
  clock.lap(Phase::medium_primes);
}

// The large primes of segment s: those the placers filed (moving on in this sieve's buckets)
// and this sieve's own.
void SegmentSieve::cross_large(const PlacedPrimes& placed, uint64_t s, uint8_t* seg, uint64_t len) {
  for (BucketSieve& other : placed.buckets) other.drain_into(buckets_, s, seg, len);
  buckets_.sieve_segment(s, seg, len);
}

bool SegmentSieve::run(std::span<const uint8_t> bits, uint64_t sqrt_limit, uint64_t first,
                       uint64_t last, uint8_t first_mask, uint8_t last_mask,
                       const SegmentFn& consume, const PlacedPrimes& placed, Pipe pipe) {
  PARPRIMES_ASSERT(first <= last);
  const uint64_t size = segment_bytes_;
  const Chunk chunk{first, last - first + 1, sqrt_limit, sqrt_limit / 30};
  const uint64_t segments = (chunk.total + size - 1) >> log2_segment_;
  const bool do_small = pipe.stage != Stage::large;  // with the pre-sieve and medium primes
  const bool do_large = pipe.stage != Stage::small_medium;

  PhaseClock clock;
  for (PrimeList* primes : {&tiny_, &small_, &wide_, &medium_}) primes->clear();
  buckets_.reset(segments, log2_segment_, chunk.limit_byte);
  PrimeBytes bytes(bits);
  Deferred deferred = place_primes(bytes, chunk, placed, pipe);

  // The small primes' last blocks reach up to p bytes past a segment (cross_small): that
  // spill is carried into the next segment's first bytes.
  // (place_primes appends in ascending order: the last is the largest.)
  const PrimeList& widest = !wide_.empty() ? wide_ : !small_.empty() ? small_ : tiny_;
  const uint64_t spill = widest.empty() ? 0 : 30 * (uint64_t{widest.back().q} + 1);
  PARPRIMES_ASSERT(spill <= max_spill(size) + 30);  // a ring slot has room for max_spill + 64
  group_by_class(tiny_, tiny_class_, scratch_);
  group_by_class(small_, small_class_, scratch_);
  group_by_class(wide_, wide_class_, scratch_);
  group_by_class(medium_, medium_class_, scratch_);
  // One buffer holds the segment with its spill (but for a ring's side, whose segments are the
  // ring's) and, after it, the carried spill; it grows to a whole segment only when a chunk
  // needs it (short calls stay cheap).
  const uint64_t seg_room =
      pipe.ring == nullptr ? (std::min(size, chunk.total) + spill + 71) & ~uint64_t{63} : 0;
  if (seg_.size() < seg_room + spill) seg_.resize(seg_room + spill);
  uint8_t* const carry = seg_.data() + seg_room;
  clock.lap(Phase::positioning);

  for (uint64_t s = 0; s < segments; ++s) {
    const uint64_t seg_first = first + (s << log2_segment_);
    const uint64_t len = std::min(size, chunk.total - (s << log2_segment_));
    uint8_t* const seg = pipe.ring != nullptr ? pipe.ring->slot(s) : seg_.data();
    if (!do_small) {
      if (!pipe.ring->wait_filled(s)) return false;
      clock.lap(Phase::waiting);
    } else {
      if (pipe.ring != nullptr && !pipe.ring->wait_free(s)) return false;
      clock.lap(Phase::waiting);
      cross_small_medium(seg, len, seg_first, s > 0, spill, carry, clock);
      if (!do_large) {
        // The large primes placed for this side (the share that evens out the two sides'
        // work), kept in this side's buckets from the first segment on.
        cross_large(placed, s, seg, len);
        clock.lap(Phase::large_primes);
        pipe.ring->filled(s);
        continue;
      }
    }

    add_deferred(deferred, bytes, chunk, s);
    cross_large(placed, s, seg, len);
    clock.lap(Phase::large_primes);

    // Finish: the interval's edges, zero up to a whole word, and on to the consumer.
    if (s == 0) seg[0] &= first_mask;
    if (s + 1 == segments) seg[len - 1] &= last_mask;
    std::memset(seg + len, 0, ((len + 7) & ~uint64_t{7}) - len);
    const bool go_on = consume(seg, len, seg_first);
    clock.sieved(len);
    clock.lap(Phase::consuming);
    if (!do_small) pipe.ring->freed(s);
    if (!go_on) return false;
  }
  return true;
}

SegmentRing::SegmentRing(uint64_t segment_bytes)
    : buffers_(kSlots * (segment_bytes + SegmentSieve::max_spill(segment_bytes) + 64)),
      stride_(segment_bytes + SegmentSieve::max_spill(segment_bytes) + 64) {}

// A counter only grows. The waiter counts itself in `sleepers_` before it reads the counter
// under the mutex, and publish stores the counter before it reads `sleepers_` (both
// sequentially consistent): either publish sees the sleeper and wakes it under the mutex, or
// the sleeper's read sees the new value. No wake-up is lost.
void SegmentRing::publish(Counter& c, uint64_t v) {
  c.value.store(v);
  if (sleepers_.load() > 0) {
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

// Waits until the counter reaches `want` or the ring is aborted: a short spin, then blocks (a
// waiting thread takes no processor time from the one it waits for).
bool SegmentRing::wait_for(const Counter& c, uint64_t want) {
  for (int spin = 0; spin < 256; ++spin)
    if (c.value.load(std::memory_order_acquire) >= want) return !aborted_.load();
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1);
  changed_.wait(lock, [&] { return aborted_.load() || c.value.load() >= want; });
  sleepers_.fetch_sub(1);
  return !aborted_.load();
}

void SegmentRing::abort() {
  const std::lock_guard lock(mutex_);
  aborted_.store(true);
  changed_.notify_all();
}

bool SegmentRing::wait_free(uint64_t s) {
  return s < kSlots || wait_for(freed_[s % kSlots], s - kSlots + 1);
}

bool SegmentRing::wait_filled(uint64_t s) {
  return wait_for(filled_[s % kSlots], s + 1);
}

}  // namespace parprimes::segsieve
