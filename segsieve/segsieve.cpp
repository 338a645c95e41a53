// The coordinator: builds a Sieve's own sieving primes (sieving [0, isqrt(max_stop)] the way
// every interval is sieved) and the one-call forms. The operations live beside it, each with
// its threading: counting in count.cpp, the ordered walk in walk.cpp, the fill in fill.cpp.
#include <parprimes/segsieve.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cache_size.h"
#include "chunk_loop.h"
#include "chunk_planner.h"
#include "isqrt.h"
#include "phase_clock.h"
#include "prime_bytes.h"
#include "segment_sieve.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// A plain sieve for the primes up to limit (at most 2^16), as a wheel-30 bit array.
std::vector<uint8_t> small_bits(uint64_t limit) {
  std::vector<bool> composite(limit + 1, false);
  std::vector<uint8_t> bits(limit / 30 + 1, 0);
  for (uint64_t n = 2; n <= limit; ++n) {
    if (composite[n]) continue;
    for (uint64_t m = n * n; m <= limit; m += n) composite[m] = true;
    const uint32_t j = wheel::residue_index(static_cast<uint32_t>(n % 30));
    if (j < 8) bits[n / 30] = static_cast<uint8_t>(bits[n / 30] | 1u << j);
  }
  return bits;
}

}  // namespace

Sieve::Sieve(uint64_t max_stop, int threads, SievingPrimes primes) : max_stop_(max_stop) {
  const int team = team_size(threads);
  constexpr uint64_t kAlwaysKept = uint64_t{4} << 20;  // bytes of bit array
  uint64_t root = isqrt(max_stop);
  if (primes == SievingPrimes::resieved && root / 30 + 1 > kAlwaysKept)
    root = PrimeBytes::kKeptRoot;
  constexpr uint64_t kPlainLimit = 1 << 16;
  if (root <= kPlainLimit) {
    const PhaseScope scope(Phase::sieving_primes);
    sieving_bits_ = small_bits(root);
  } else {
    // The primes up to isqrt(root) < 2^16 sieve [0, root] in segments, straight into place.
    const std::vector<uint8_t> base = [&] {
      const PhaseScope scope(Phase::sieving_primes);
      return small_bits(isqrt(root));
    }();
    sieving_bits_.assign(root / 30 + 1, 0);
    const uint64_t segment = segment_bytes();
    const ChunkPlan plan =
        plan_fixed(0, root, std::max<uint64_t>(4 * segment, root / 30 / 64), segment);
    uint8_t* const out = sieving_bits_.data();
    for_each_chunk(plan, team, [&](SegmentSieve& sieve, int, uint64_t c) {
      const PhaseScope scope(Phase::sieving_primes);
      sieve.run(base, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c), 0xFF,
                c + 1 == plan.chunks ? plan.last_mask : 0xFF,
                [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                  std::memcpy(out + first_byte, seg, len);
                  return true;
                });
    });
  }
  // Bits above root are clear (the plain sieve leaves the last byte's excess clear too).
  sieving_bits_.back() &= plan_fixed(0, root, 1, 1).last_mask;
  sieving_bits_[0] &= 0xFE;
}

Sieve::~Sieve() = default;
Sieve::Sieve(Sieve&&) noexcept = default;
Sieve& Sieve::operator=(Sieve&&) noexcept = default;

CountSum count_sum(uint64_t start, uint64_t stop, int threads) {
  return Sieve(stop, threads, SievingPrimes::resieved).count_sum(start, stop, threads);
}

uint64_t count(uint64_t start, uint64_t stop, int threads) {
  return Sieve(stop, threads, SievingPrimes::resieved).count(start, stop, threads);
}

bool walk(uint64_t start, uint64_t stop, int threads, const PrimeSink& sink) {
  return Sieve(stop, threads, SievingPrimes::resieved).walk(start, stop, threads, sink);
}

bool walk_tuplet_members(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                         const PrimeSink& sink) {
  return Sieve(stop, threads, SievingPrimes::resieved)
      .walk_tuplet_members(start, stop, kinds, threads, sink);
}

bool walk_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                  const PrimeSink& sink) {
  return Sieve(stop, threads, SievingPrimes::resieved)
      .walk_tuplets(start, stop, kinds, threads, sink);
}

TupletCounts count_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads) {
  return Sieve(stop, threads, SievingPrimes::resieved).count_tuplets(start, stop, kinds, threads);
}

}  // namespace parprimes::segsieve
