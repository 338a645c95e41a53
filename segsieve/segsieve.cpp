// The coordinator: plans [start, stop] as chunks of whole segments (chunk_planner.h), has a
// team sieve them (chunk_loop.h), turns each segment into what the call asks for (extract.h,
// tuplets.h), and merges the per-thread results once. Also builds the Sieve's own sieving
// primes the same way.
#include <parprimes/segsieve.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "cache_size.h"
#include "chunk_loop.h"
#include "chunk_planner.h"
#include "extract.h"
#include "prime_bytes.h"
#include "segment_sieve.h"
#include "tuplets.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

constexpr uint64_t kNoWrapRoot = 0xFFFFFFFFu;  // isqrt(2^64 - 1)

// Sieving-prime bytes (30 numbers each) worth sharing out for positioning among a team.
constexpr uint64_t kMinSharedPlacement = uint64_t{1} << 16;

// The primes below 7, which the wheel leaves out.
constexpr std::array<uint64_t, 3> kWheelPrimes = {2, 3, 5};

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

uint64_t isqrt(uint64_t n) noexcept {
  auto r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  r = std::min(r, kNoWrapRoot);
  while (r * r > n) --r;
  while (r < kNoWrapRoot && (r + 1) * (r + 1) <= n) ++r;
  return r;
}

Sieve::Sieve(uint64_t max_stop, int threads, SievingPrimes primes) : max_stop_(max_stop) {
  const int team = team_size(threads);
  constexpr uint64_t kAlwaysKept = uint64_t{4} << 20;  // bytes of bit array
  uint64_t root = isqrt(max_stop);
  if (primes == SievingPrimes::resieved && root / 30 + 1 > kAlwaysKept)
    root = PrimeBytes::kKeptRoot;
  constexpr uint64_t kPlainLimit = 1 << 16;
  if (root <= kPlainLimit) {
    sieving_bits_ = small_bits(root);
  } else {
    // The primes up to isqrt(root) < 2^16 sieve [0, root] in segments, straight into place.
    const std::vector<uint8_t> base = small_bits(isqrt(root));
    sieving_bits_.assign(root / 30 + 1, 0);
    const uint64_t segment = segment_bytes();
    const ChunkPlan plan =
        plan_fixed(0, root, std::max<uint64_t>(4 * segment, root / 30 / 64), segment);
    uint8_t* const out = sieving_bits_.data();
    for_each_chunk(plan.chunks, team, [&](SegmentSieve& sieve, int, uint64_t c) {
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

CountSum Sieve::count_sum(uint64_t start, uint64_t stop, int threads, Progress* progress) const {
  return count_sum_impl(start, stop, threads, true, progress);
}

uint64_t Sieve::count(uint64_t start, uint64_t stop, int threads, Progress* progress) const {
  return count_sum_impl(start, stop, threads, false, progress).count;
}

TupletCounts Sieve::count_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                                  Progress* progress) const {
  if ((kinds & ~kAllTupletKinds) != 0)
    throw std::invalid_argument("segsieve: tuplet kinds are k = 1 to 6");
  TupletCounter tuplets(kinds & ~tuplet_kind(1));
  const uint64_t primes = count_sum_impl(start, stop, threads, false, progress, &tuplets).count;
  TupletCounts counts{};
  for (int k = 1; k <= 6; ++k) {
    if ((kinds & tuplet_kind(k)) != 0)
      counts[static_cast<size_t>(k - 1)] = k == 1 ? primes : tuplets.count(k);
  }
  // The tuplets with a member below 7, which the wheel leaves out.
  struct Small {
    int k;
    uint64_t first, last;
  };
  constexpr std::array<Small, 5> kSmall = {
      {{2, 3, 5}, {2, 5, 7}, {3, 5, 11}, {4, 5, 13}, {5, 5, 17}}};
  for (const Small& t : kSmall) {
    if ((kinds & tuplet_kind(t.k)) != 0 && start <= t.first && t.last <= stop)
      ++counts[static_cast<size_t>(t.k - 1)];
  }
  return counts;
}

CountSum Sieve::count_sum_impl(uint64_t start, uint64_t stop, int threads, bool sum,
                               Progress* progress, TupletCounter* tuplets) const {
  const int team = team_size(threads);
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  CountSum total;
  if (start > stop) return total;
  for (const uint64_t p : kWheelPrimes) {
    if (p >= start && p <= stop) {
      total.count += 1;
      total.sum += p;
    }
  }
  if (stop < 7) return total;

  const uint64_t segment = segment_bytes();
  // One thread gains nothing from chunks but progress to report: without that it sieves the
  // interval in one run, positioning its sieving primes once (a caller that cuts a long count
  // into many calls, as the MPI program does, would otherwise pay that per chunk of each).
  const ChunkPlan plan = team == 1 && progress == nullptr
                             ? plan_fixed(start, stop, stop / 30 - start / 30 + 1, segment)
                             : plan_count(start, stop, static_cast<uint64_t>(team), segment);
  if (progress) progress->total.store(plan.last - plan.first + 1, std::memory_order_relaxed);
  struct alignas(64) Slot {
    CountSum value;
    TupletCounter tuplets;
  };
  const unsigned tuplet_kinds = tuplets ? tuplets->kinds() : 0;
  std::vector<Slot> slots(static_cast<size_t>(team), Slot{{}, TupletCounter(tuplet_kinds)});
  // Each chunk's first and last byte, for the twins across two chunks.
  std::vector<std::pair<uint8_t, uint8_t>> edges(tuplets ? plan.chunks : 0);
  auto consumer = [&](CountSum& local, TupletCounter& local_tuplets) {
    return [&local, &local_tuplets, sum, count_tuplets = tuplets != nullptr](
               const uint8_t* seg, uint64_t len, uint64_t first_byte) {
      if (count_tuplets) local_tuplets.add(seg, len);
      if (sum) local.sum += sum_primes(seg, len, first_byte);
      local.count += count_primes(seg, len);
      return true;
    };
  };

  if (plan.chunks == 1 && team > 1) {
    // One chunk, because positioning its many sieving primes is the larger part of the work
    // (near 2^64 every prime below 2^32): the team shares that positioning, each thread
    // filing its share of the large primes into buckets of its own, then the calling thread
    // sieves the chunk, taking the primes from those buckets segment by segment.
    SegmentSieve sieve(segment);
    const uint64_t root = plan.chunk_root(0);
    const std::pair<uint64_t, uint64_t> range = sieve.placeable_bytes(root, plan.first);
    const uint64_t from = range.first;  // plain variables: an OpenMP region uses them
    const uint64_t to = range.second;
    if (to - from >= kMinSharedPlacement) {
      std::vector<BucketSieve> placed(static_cast<size_t>(team));
      int granted = 1;
      std::exception_ptr error;
#pragma omp parallel num_threads(team)
      {
        const auto n = static_cast<uint64_t>(omp_get_num_threads());
        const auto k = static_cast<uint64_t>(omp_get_thread_num());
        if (k == 0) granted = static_cast<int>(n);
        try {
          sieve.place_large(sieving_bits_, root, plan.first, plan.last, from + (to - from) * k / n,
                            from + (to - from) * (k + 1) / n, placed[k]);
        } catch (...) {
#pragma omp critical(segsieve_error)
          {
            if (!error) error = std::current_exception();
          }
        }
      }
      if (error) std::rethrow_exception(error);
      // Two threads sieve the chunk side by side: one the pre-sieve, small and medium primes
      // of each segment, the other (the calling thread) the large primes and the count.
      CountSum local;
      TupletCounter local_tuplets(tuplet_kinds);
      const PlacedPrimes shares{std::span(placed.data(), static_cast<size_t>(granted)), from, to};
      SegmentRing ring(segment);
      SegmentSieve helper(segment);
#pragma omp parallel num_threads(2)
      {
        const int k = omp_get_thread_num();
        try {
          if (omp_get_num_threads() == 1) {
            sieve.run(sieving_bits_, root, plan.first, plan.last, plan.first_mask, plan.last_mask,
                      consumer(local, local_tuplets), shares);
          } else if (k == 0) {
            sieve.run(sieving_bits_, root, plan.first, plan.last, plan.first_mask, plan.last_mask,
                      consumer(local, local_tuplets), shares, Pipe{&ring, Stage::large});
          } else {
            helper.run(sieving_bits_, root, plan.first, plan.last, plan.first_mask, plan.last_mask,
                       consumer(local, local_tuplets), {}, Pipe{&ring, Stage::small_medium});
          }
        } catch (...) {
          ring.abort();
#pragma omp critical(segsieve_error)
          {
            if (!error) error = std::current_exception();
          }
        }
      }
      if (error) std::rethrow_exception(error);
      if (progress) progress->done.fetch_add(plan.last - plan.first + 1, std::memory_order_relaxed);
      total.count += local.count;
      total.sum += local.sum;
      if (tuplets)
        for (int k = 2; k <= 6; ++k) tuplets->add_count(k, local_tuplets.count(k));
      return total;
    }
  }

  for_each_chunk(plan.chunks, team, [&](SegmentSieve& sieve, int thread, uint64_t c) {
    CountSum local;
    Slot& slot = slots[static_cast<size_t>(thread)];
    slot.tuplets.new_run();
    sieve.run(sieving_bits_, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c),
              plan.chunk_first_mask(c), plan.chunk_last_mask(c), consumer(local, slot.tuplets));
    slot.value.count += local.count;
    slot.value.sum += local.sum;
    if (tuplets) edges[c] = {slot.tuplets.run_first(), slot.tuplets.run_last()};
    if (progress)
      progress->done.fetch_add(plan.chunk_last(c) - plan.chunk_first(c) + 1,
                               std::memory_order_relaxed);
  });
  for (const Slot& s : slots) {
    total.count += s.value.count;
    total.sum += s.value.sum;
    if (tuplets)
      for (int k = 2; k <= 6; ++k) tuplets->add_count(k, s.tuplets.count(k));
  }
  if (tuplets) {
    uint64_t across = 0;
    for (size_t c = 1; c < edges.size(); ++c)
      across += TupletCounter::twins_across(edges[c - 1].second, edges[c].first);
    tuplets->add_count(2, across);
  }
  return total;
}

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
  // A segment's primes, or only its tuplet members.
  const auto take = [members_of](const uint8_t* seg, uint64_t len, uint64_t first_byte,
                                 std::vector<uint64_t>& out) {
    if (members_of == 0)
      extract(seg, len, first_byte, out);
    else
      extract_tuplet_members(seg, len, first_byte, members_of, out);
  };
  const int team = team_size(threads);
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  if (start > stop) return true;
  {
    std::vector<uint64_t> head;
    for (const uint64_t p : kWheelPrimes)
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
                       take(seg, len, first_byte, batch);
                       return batch.empty() || sink(batch);
                     });
  }

  // Rounds of one chunk per thread. The calling thread (the team's thread 0) hands out round
  // r - 1's primes while the others sieve round r, then joins them; a barrier ends each round.
  const auto t = static_cast<uint64_t>(team);
  const ChunkPlan plan = plan_walk(start, stop, t, segment, members_of != 0 ? 16 * segment : chunk);
  const uint64_t rounds = (plan.chunks - 1) / t + 1;
  std::vector<std::vector<uint64_t>> out(2 * t);
  std::atomic<uint64_t> claimed{0};  // chunks handed out so far, over all rounds
  std::atomic<bool> failed{false};
  std::atomic<bool> ended{false};  // the sink said no
  std::exception_ptr error;
  auto fail = [&] {
#pragma omp critical(segsieve_error)
    {
      if (!error) error = std::current_exception();
    }
    failed.store(true);
  };
#pragma omp parallel num_threads(team)
  {
    std::optional<SegmentSieve> sieve;
    try {
      sieve.emplace(segment);
    } catch (...) {
      fail();
    }
    const bool caller = omp_get_thread_num() == 0;
    for (uint64_t r = 0; r <= rounds; ++r) {
      if (caller && r > 0 && !failed.load() && !ended.load()) {
        const uint64_t base = (r - 1) * t;
        const uint64_t n = std::min(t, plan.chunks - base);
        try {
          for (uint64_t k = 0; k < n && !ended.load(); ++k) {
            std::vector<uint64_t>& primes = out[((r - 1) % 2) * t + k];
            if (!primes.empty() && !sink(primes)) ended.store(true);
          }
        } catch (...) {
          fail();
        }
      }
      if (r < rounds && sieve) {
        const uint64_t base = r * t;
        const uint64_t n = std::min(t, plan.chunks - base);
        for (;;) {
          if (failed.load(std::memory_order_relaxed) || ended.load(std::memory_order_relaxed))
            break;
          // The next chunk, if it belongs to this round (never one of the next round early).
          uint64_t c = claimed.load(std::memory_order_relaxed);
          while (c < base + n &&
                 !claimed.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
          }
          if (c >= base + n) break;
          const uint64_t k = c - base;
          std::vector<uint64_t>& primes = out[(r % 2) * t + k];
          primes.clear();
          try {
            sieve->run(sieving_bits_, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c),
                       plan.chunk_first_mask(c), plan.chunk_last_mask(c),
                       [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                         take(seg, len, first_byte, primes);
                         return true;
                       });
          } catch (...) {
            fail();
          }
        }
      }
      // Every thread leaves at the same round: the flags are read between two barriers, where
      // no thread writes them.
#pragma omp barrier
      const bool quit = failed.load() || ended.load();
#pragma omp barrier
      if (quit) break;
    }
  }
  if (error) std::rethrow_exception(error);
  return !ended.load();
}

uint64_t Sieve::fill(uint64_t start, uint64_t stop, int threads, uint64_t* out) const {
  const int team = team_size(threads);
  if (stop > max_stop_) throw std::invalid_argument("segsieve: stop above the Sieve's max_stop");
  if (start > stop) return 0;
  uint64_t head = 0;
  for (const uint64_t p : kWheelPrimes)
    if (p >= start && p <= stop) out[head++] = p;
  if (stop < 7) return head;
  out += head;

  const uint64_t segment = segment_bytes();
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

  // Chunks handed out in ascending order. A chunk's primes go to out at the number of primes
  // of the chunks before it: chunk c learns that offset from chunk c - 1 once c - 1 has
  // sieved all its primes, and passes offset + its own count on to chunk c + 1. Until it
  // knows its offset a chunk extracts into its thread's buffer; from then on straight into out.
  const ChunkPlan plan = plan_fixed(start, stop, chunk, segment);
  constexpr uint64_t kUnknown = ~uint64_t{0};
  const auto offset = std::make_unique<std::atomic<uint64_t>[]>(plan.chunks + 1);
  for (uint64_t c = 0; c <= plan.chunks; ++c) offset[c].store(kUnknown, std::memory_order_relaxed);
  offset[0].store(0);
  std::vector<std::vector<uint64_t>> buffers(static_cast<size_t>(team));
  std::atomic<bool> broken{false};  // a chunk failed: no offset comes after it
  for_each_chunk(plan.chunks, team, [&](SegmentSieve& sieve, int thread, uint64_t c) {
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
      sieve.run(sieving_bits_, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c),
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
  return head + offset[plan.chunks].load();
}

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

TupletCounts count_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads) {
  return Sieve(stop, threads, SievingPrimes::resieved).count_tuplets(start, stop, kinds, threads);
}

}  // namespace parprimes::segsieve
