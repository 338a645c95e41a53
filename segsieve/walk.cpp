// The ordered walk: Sieve::walk, walk_tuplet_members and walk_tuplets. One thread walks the
// interval in one run; a team walks it in rounds of one chunk per thread, the calling thread
// handing a round's primes to the sink in order while the others sieve the next round.
#include <parprimes/segsieve.h>

#include <omp.h>

#include <algorithm>
#include <array>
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
#include "tuplet_members.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// What a walk hands out of each segment: its primes, or with `kinds` (a set of tuplet kinds)
// its tuplet members, or with `starts` too its tuplets (append_tuplet_starts, two values each).
// For the tuplets it follows a run of adjacent segments (a chunk, or the whole interval): the
// twin from a segment's last byte into the next segment's first byte is appended before the
// next segment's tuplets; the run's first byte and its last are kept for the caller, who joins
// two runs.
struct Take {
  unsigned kinds = 0;
  bool starts = false;
  bool in_run = false;       // a segment of the run was taken
  bool first_31 = false;     // the run's first byte has its 31 (bit 0)
  bool has_last_29 = false;  // the run's last byte has its 29 (bit 7), with twins asked for
  uint64_t last_29 = 0;      // that 29's number

  void operator()(const uint8_t* seg, uint64_t len, uint64_t first_byte,
                  std::vector<uint64_t>& out) {
    if (kinds == 0) return extract(seg, len, first_byte, out);
    if (!starts) return extract_tuplet_members(seg, len, first_byte, kinds, out);
    if ((kinds & tuplet_kind(2)) != 0) {
      const bool has_31 = (seg[0] & 1) != 0;
      if (!in_run)
        first_31 = has_31;
      else if (has_last_29)
        append_29(last_29, has_31, out);
      has_last_29 = (seg[len - 1] >> 7) != 0;
      last_29 = 30 * (first_byte + len - 1) + 29;
    }
    in_run = true;
    append_tuplet_starts(seg, len, first_byte, kinds, out);
  }

  // The 29 of a run's last byte (left out by append_tuplet_starts), as a prime and as a twin
  // when the byte after it has its 31.
  void append_29(uint64_t n, bool has_31, std::vector<uint64_t>& out) const {
    const unsigned set = (kinds & tuplet_kind(1)) | (has_31 ? tuplet_kind(2) : 0);
    if (set == 0) return;
    out.push_back(n);
    out.push_back(set);
  }
};

// The tuplets with a member below 7 (which the wheel leaves out) that lie in [start, stop], and
// 2, 3 and 5 as primes, for walk_tuplets: two values each first number, as append_tuplet_starts.
std::vector<uint64_t> head_tuplets(uint64_t start, uint64_t stop, unsigned kinds) {
  struct Small {
    int k;
    uint64_t first, last;
  };
  constexpr std::array<Small, 5> kSmall = {
      {{2, 3, 5}, {2, 5, 7}, {3, 5, 11}, {4, 5, 13}, {5, 5, 17}}};
  std::vector<uint64_t> head;
  for (const uint64_t p : wheel::kPrimesBelow7) {
    if (p < start || p > stop) continue;
    unsigned set = kinds & tuplet_kind(1);
    for (const Small& t : kSmall)
      if (t.first == p && t.last <= stop) set |= kinds & tuplet_kind(t.k);
    if (set == 0) continue;
    head.push_back(p);
    head.push_back(set);
  }
  return head;
}

// A walk by a team, in rounds of one chunk per thread (plan_walk). The calling thread (the
// team's thread 0) hands out round r - 1's primes while the others sieve round r, then joins
// them; a barrier ends each round. Each round's primes wait in a buffer per chunk, two rounds'
// worth in all.
class RoundWalk {
 public:
  RoundWalk(std::span<const uint8_t> bits, const ChunkPlan& plan, int team, uint64_t segment,
            const Take& take, const PrimeSink& sink)
      : bits_(bits),
        plan_(plan),
        team_(team),
        t_(static_cast<uint64_t>(team)),
        segment_(segment),
        take_(take),
        sink_(sink),
        rounds_((plan.chunks - 1) / t_ + 1),
        out_(2 * t_),
        takes_(2 * t_, take),
        carried_(take) {}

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
    if (ended_.load()) return false;
    // The last chunk's 29, with no byte after it in the walk.
    edge_.clear();
    if (carried_.has_last_29) carried_.append_29(carried_.last_29, false, edge_);
    return edge_.empty() || sink_(edge_);
  }

 private:
  // The calling thread: round r's primes to the sink, chunk by chunk, until it says no.
  void hand_out(uint64_t r) {
    const uint64_t base = r * t_;
    const uint64_t n = std::min(t_, plan_.chunks - base);
    try {
      for (uint64_t k = 0; k < n && !ended_.load(); ++k) {
        const uint64_t slot = (r % 2) * t_ + k;
        const Take& chunk = takes_[slot];
        // A tuplet walk's twin from the chunk before into this one.
        edge_.clear();
        if (carried_.has_last_29) carried_.append_29(carried_.last_29, chunk.first_31, edge_);
        carried_.has_last_29 = chunk.has_last_29;
        carried_.last_29 = chunk.last_29;
        if (!edge_.empty() && !sink_(edge_)) {
          ended_.store(true);
          break;
        }
        std::vector<uint64_t>& primes = out_[slot];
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
      Take& take = takes_[(r % 2) * t_ + k];
      take = take_;
      try {
        sieve.run(bits_, plan_.chunk_root(c), plan_.chunk_first(c), plan_.chunk_last(c),
                  plan_.chunk_first_mask(c), plan_.chunk_last_mask(c),
                  [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                    take(seg, len, first_byte, primes);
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
  Take take_;  // as each chunk starts
  const PrimeSink& sink_;
  uint64_t rounds_;
  std::vector<std::vector<uint64_t>> out_;
  std::vector<Take> takes_;           // each buffered chunk's edges
  Take carried_;                      // the edges of the last chunk handed out
  std::vector<uint64_t> edge_;        // a twin across two chunks, handed out alone
  std::atomic<uint64_t> claimed_{0};  // chunks handed out so far, over all rounds
  std::atomic<bool> ended_{false};    // the sink said no
  FirstError error_;
};

}  // namespace

bool Sieve::walk(uint64_t start, uint64_t stop, int threads, const PrimeSink& sink) const {
  return walk_impl(start, stop, threads, 0, false, sink);
}

bool Sieve::walk_tuplet_members(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                                const PrimeSink& sink) const {
  if (kinds == 0 || (kinds & ~(kAllTupletKinds & ~tuplet_kind(1))) != 0)
    throw std::invalid_argument("segsieve: tuplet members are walked for k = 2 to 6");
  return walk_impl(start, stop, threads, kinds, false, sink);
}

bool Sieve::walk_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                         const PrimeSink& sink) const {
  if (kinds == 0 || (kinds & ~kAllTupletKinds) != 0)
    throw std::invalid_argument("segsieve: tuplets are walked for k = 1 to 6");
  return walk_impl(start, stop, threads, kinds, true, sink);
}

bool Sieve::walk_impl(uint64_t start, uint64_t stop, int threads, unsigned kinds, bool starts,
                      const PrimeSink& sink) const {
  const int team = team_size(threads);
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  if (start > stop) return true;
  if (starts) {
    const std::vector<uint64_t> head = head_tuplets(start, stop, kinds);
    if (!head.empty() && !sink(head)) return false;
  } else {
    std::vector<uint64_t> head;
    for (const uint64_t p : wheel::kPrimesBelow7)
      if (p >= start && p <= stop) head.push_back(p);
    if (!head.empty() && !sink(head)) return false;
  }
  if (stop < 7) return true;

  const uint64_t segment = segment_bytes_for(start, stop);
  const uint64_t bytes = stop / 30 - start / 30 + 1;
  // Chunks of 1 to 16 segments (after growing first rounds where longer): short ones keep the
  // buffered primes closer to the cache, since handing them out is most of a walk's work.
  // Where positioning the sieving primes would need longer chunks than 16 segments, one
  // thread walks the whole interval. A walk of every prime holds its primes as numbers, 8
  // bytes each (a segment's at 10^9 are 3 MB): one thread hands them out kPiece bytes of a
  // segment at a time, and a team sieves them in segments of kDenseSegment bytes at most, so
  // that a walk takes a few MB more than a count, not tens. Tuplets without the primes are
  // fewer: their chunks are 4 whole segments from the start, so that a round (and its
  // barrier) comes less often.
  constexpr uint64_t kPiece = 8 * 1024, kDenseSegment = 64 * 1024;
  const bool sparse = kinds != 0 && (kinds & tuplet_kind(1)) == 0;
  const Take take{kinds, starts};
  const uint64_t unit = sparse ? segment : std::min(segment, kDenseSegment);
  const uint64_t chunk = std::max(unit, isqrt(stop) / 4);
  if (team == 1 || chunk > 16 * segment || bytes <= segment) {
    const ChunkPlan plan = plan_fixed(start, stop, bytes, segment);
    SegmentSieve sieve(segment);
    std::vector<uint64_t> batch;
    Take run = take;
    // Pieces of a segment are adjacent segments of a run to `run` (a twin across two is
    // joined); every piece but the last is a whole number of words, so none needs padding.
    if (!sieve.run(sieving_bits_, isqrt(stop), plan.first, plan.last, plan.first_mask,
                   plan.last_mask, [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                     for (uint64_t at = 0; at < len; at += kPiece) {
                       batch.clear();
                       run(seg + at, std::min(kPiece, len - at), first_byte + at, batch);
                       if (!batch.empty() && !sink(batch)) return false;
                     }
                     return true;
                   }))
      return false;
    // The last byte's 29, with no byte after it in the walk.
    batch.clear();
    if (run.has_last_29) run.append_29(run.last_29, false, batch);
    return batch.empty() || sink(batch);
  }
  const ChunkPlan plan =
      plan_walk(start, stop, static_cast<uint64_t>(team), unit, sparse ? 4 * segment : chunk);
  return RoundWalk(sieving_bits_, plan, team, unit, take, sink).run();
}

uint64_t Sieve::kth_prime(uint64_t start, uint64_t stop, uint64_t k, uint64_t* seen) const {
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  if (k == 0) throw std::invalid_argument("segsieve: kth_prime counts from k = 1");
  uint64_t counted = 0;
  uint64_t found = 0;
  for (const uint64_t p : wheel::kPrimesBelow7)
    if (found == 0 && p >= start && p <= stop && ++counted == k) found = p;
  if (found == 0 && start <= stop && stop >= 7) {
    const uint64_t segment = segment_bytes_for(start, stop);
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
