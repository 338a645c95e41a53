// The ordered walk: Sieve::walk and walk_tuplet_members. One thread walks the interval in one
// run; a team walks it in rounds of one chunk per thread, the calling thread handing a round's
// primes to the sink in order while the others sieve the next round.
#include <parprimes/segsieve.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "cache_size.h"
#include "chunk_loop.h"
#include "chunk_planner.h"
#include "extract.h"
#include "first_error.h"
#include "isqrt.h"
#include "kernels.h"
#include "segment_sieve.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// A segment's primes, or with members_of (a set of tuplet kinds) only its tuplet members.
void take(unsigned members_of, const uint8_t* seg, uint64_t len, uint64_t first_byte,
          std::vector<uint64_t>& out) {
  if (members_of == 0)
    extract(seg, len, first_byte, out);
  else
    extract_tuplet_members(seg, len, first_byte, members_of, out);
}

// A walk by a team, in rounds of one chunk per thread (plan_walk). The calling thread (the
// team's thread 0) hands out round r - 1's primes while the others sieve round r, then joins
// them; a barrier ends each round. Each round's primes wait in a buffer per chunk, two rounds'
// worth in all.
class RoundWalk {
 public:
  RoundWalk(std::span<const uint8_t> bits, const ChunkPlan& plan, int team, uint64_t segment,
            unsigned members_of, const PrimeSink& sink)
      : bits_(bits),
        plan_(plan),
        team_(team),
        t_(static_cast<uint64_t>(team)),
        segment_(segment),
        members_of_(members_of),
        sink_(sink),
        rounds_((plan.chunks - 1) / t_ + 1),
        out_(2 * t_) {}

  // Returns false when the sink ended the walk; rethrows the first exception of any thread.
  bool run() {
#pragma omp parallel num_threads(team_)
    {
      std::optional<SegmentSieve> sieve;
      try {
        sieve.emplace(segment_);
      } catch (...) {
        error_.capture();
      }
      const bool caller = omp_get_thread_num() == 0;
      for (uint64_t r = 0; r <= rounds_; ++r) {
        if (caller && r > 0 && !error_.failed() && !ended_.load()) hand_out(r - 1);
        if (r < rounds_ && sieve) sieve_round(*sieve, r);
          // Every thread leaves at the same round: the flags are read between two barriers,
          // where no thread writes them.
#pragma omp barrier
        const bool quit = error_.failed() || ended_.load();
#pragma omp barrier
        if (quit) break;
      }
    }
    error_.rethrow_if_failed();
    return !ended_.load();
  }

 private:
  // The calling thread: round r's primes to the sink, chunk by chunk, until it says no.
  void hand_out(uint64_t r) {
    const uint64_t base = r * t_;
    const uint64_t n = std::min(t_, plan_.chunks - base);
    try {
      for (uint64_t k = 0; k < n && !ended_.load(); ++k) {
        std::vector<uint64_t>& primes = out_[(r % 2) * t_ + k];
        if (!primes.empty() && !sink_(primes)) ended_.store(true);
      }
    } catch (...) {
      error_.capture();
    }
  }

  // Any thread: sieves chunks of round r into their buffers while the round has any left.
  void sieve_round(SegmentSieve& sieve, uint64_t r) {
    const uint64_t base = r * t_;
    const uint64_t n = std::min(t_, plan_.chunks - base);
    for (;;) {
      if (error_.failed() || ended_.load(std::memory_order_relaxed)) break;
      // The next chunk, if it belongs to this round (never one of the next round early).
      uint64_t c = claimed_.load(std::memory_order_relaxed);
      while (c < base + n && !claimed_.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
      }
      if (c >= base + n) break;
      const uint64_t k = c - base;
      std::vector<uint64_t>& primes = out_[(r % 2) * t_ + k];
      primes.clear();
      try {
        sieve.run(bits_, plan_.chunk_root(c), plan_.chunk_first(c), plan_.chunk_last(c),
                  plan_.chunk_first_mask(c), plan_.chunk_last_mask(c),
                  [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                    take(members_of_, seg, len, first_byte, primes);
                    return true;
                  });
      } catch (...) {
        error_.capture();
      }
    }
  }

  std::span<const uint8_t> bits_;
  const ChunkPlan& plan_;
  int team_;
  uint64_t t_;
  uint64_t segment_;
  unsigned members_of_;
  const PrimeSink& sink_;
  uint64_t rounds_;
  std::vector<std::vector<uint64_t>> out_;
  std::atomic<uint64_t> claimed_{0};  // chunks handed out so far, over all rounds
  std::atomic<bool> ended_{false};    // the sink said no
  FirstError error_;
};

}  // namespace

bool Sieve::walk(uint64_t start, uint64_t stop, int threads, const PrimeSink& sink) const {
  return walk_impl(start, stop, threads, 0, sink);
}

bool Sieve::walk_tuplet_members(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                                const PrimeSink& sink) const {
  if (kinds == 0 || (kinds & ~(kAllTupletKinds & ~tuplet_kind(1))) != 0)
    throw std::invalid_argument("segsieve: tuplet members are walked for k = 2 to 6");
  return walk_impl(start, stop, threads, kinds, sink);
}

bool Sieve::walk_impl(uint64_t start, uint64_t stop, int threads, unsigned members_of,
                      const PrimeSink& sink) const {
  const int team = team_size(threads);
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  if (start > stop) return true;
  {
    std::vector<uint64_t> head;
    for (const uint64_t p : wheel::kPrimesBelow7)
      if (p >= start && p <= stop) head.push_back(p);
    if (!head.empty() && !sink(head)) return false;
  }
  if (stop < 7) return true;

  const uint64_t segment = segment_bytes();
  const uint64_t bytes = stop / 30 - start / 30 + 1;
  // Chunks of 1 to 16 segments (after growing first rounds where longer): short ones keep the
  // buffered primes closer to the cache, since handing them out is most of a walk's work.
  // Where positioning the sieving primes would need longer chunks than 16 segments, one
  // thread walks the whole interval. Tuplet members are few: their chunks are 16 segments
  // from the start, so that a round (and its barrier) comes less often.
  const uint64_t chunk = std::max(segment, isqrt(stop) / 4);
  if (team == 1 || chunk > 16 * segment || bytes <= segment) {
    const ChunkPlan plan = plan_fixed(start, stop, bytes, segment);
    SegmentSieve sieve(segment);
    std::vector<uint64_t> batch;
    return sieve.run(sieving_bits_, isqrt(stop), plan.first, plan.last, plan.first_mask,
                     plan.last_mask, [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                       batch.clear();
                       take(members_of, seg, len, first_byte, batch);
                       return batch.empty() || sink(batch);
                     });
  }
  const ChunkPlan plan = plan_walk(start, stop, static_cast<uint64_t>(team), segment,
                                   members_of != 0 ? 16 * segment : chunk);
  return RoundWalk(sieving_bits_, plan, team, segment, members_of, sink).run();
}

uint64_t Sieve::kth_prime(uint64_t start, uint64_t stop, uint64_t k, uint64_t* seen) const {
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  if (k == 0) throw std::invalid_argument("segsieve: kth_prime counts from k = 1");
  uint64_t counted = 0;
  uint64_t found = 0;
  for (const uint64_t p : wheel::kPrimesBelow7)
    if (found == 0 && p >= start && p <= stop && ++counted == k) found = p;
  if (found == 0 && start <= stop && stop >= 7) {
    const uint64_t segment = segment_bytes();
    const ChunkPlan plan = plan_fixed(start, stop, stop / 30 - start / 30 + 1, segment);
    const Isa isa = active_isa();
    SegmentSieve sieve(segment);
    sieve.run(sieving_bits_, isqrt(stop), plan.first, plan.last, plan.first_mask, plan.last_mask,
              [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                const uint64_t n = kernels::count_bits(isa, seg, len);
                if (counted + n < k) {
                  counted += n;
                  return true;
                }
                // The segment holds it: its words counted up to the one that does, and the
                // bit selected there.
                for (uint64_t at = 0;; at += 8) {
                  const uint64_t word = load_word(seg + at);
                  const auto c = static_cast<uint64_t>(std::popcount(word));
                  if (counted + c >= k) {
                    const uint32_t bit =
                        kernels::select_bit(isa, word, static_cast<uint32_t>(k - counted - 1));
                    found = 30 * (first_byte + at + bit / 8) + wheel::kResidue[bit % 8];
                    counted = k;
                    return false;
                  }
                  counted += c;
                }
              });
  }
  if (seen != nullptr) *seen = counted;
  return found;
}

}  // namespace parprimes::segsieve
