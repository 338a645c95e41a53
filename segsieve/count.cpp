// Counting: Sieve::count_sum, count and count_tuplets. The team takes the plan's chunks
// (chunk_loop.h), each thread adding its counts into a slot of its own, merged once. An
// interval planned as one chunk because positioning its many sieving primes outweighs the
// rest (near 2^64) is shared another way: the team positions the large primes together, then
// two threads sieve the chunk side by side (a pipeline through a SegmentRing).
#include <parprimes/segsieve.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bucket_sieve.h"
#include "cache_size.h"
#include "chunk_loop.h"
#include "chunk_planner.h"
#include "extract.h"
#include "first_error.h"
#include "segment_sieve.h"
#include "tuplets.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// Sieving-prime bytes (30 numbers each) worth sharing out for positioning among a team.
constexpr uint64_t kMinSharedPlacement = uint64_t{1} << 16;

// One count: the sieving primes, the plan and the team, and what it gathers besides the count.
struct CountCall {
  std::span<const uint8_t> bits;
  const ChunkPlan& plan;
  int team;
  uint64_t segment;
  bool sum;
  Progress* progress;
  TupletCounter* tuplets;
};

// The consumer of a count's segments: the count, and the sum and the tuplets when asked for.
auto counter(CountSum& local, TupletCounter& local_tuplets, bool sum, bool count_tuplets) {
  return [&local, &local_tuplets, sum, count_tuplets](const uint8_t* seg, uint64_t len,
                                                      uint64_t first_byte) {
    if (count_tuplets) local_tuplets.add(seg, len);
    if (sum) local.sum += sum_primes(seg, len, first_byte);
    local.count += count_primes(seg, len);
    return true;
  };
}

// The sieving-prime byte from which the large primes of a pipelined chunk (count_pipelined)
// go to the small/medium side, so that both sides have about the same work. Per number sieved,
// that side crosses off about (8/30) ln(ln m / ln 167) multiples of the small and medium primes
// (m the largest medium prime); the primes between x and y have about (48/210) ln(ln y / ln x)
// multiples on the large primes' wheel, each costing about kLargeCrossing of the others (a
// bucket entry read, and filed again). The other side takes the large primes below the split;
// where the small and medium primes are half the work already, it takes them all.
uint64_t pipeline_split_byte(uint64_t segment, uint64_t root) {
  constexpr double kLargeCrossing = 7.5;
  const auto lnln = [](double x) { return std::log(std::log(x)); };
  const double medium = static_cast<double>(SegmentSieve::max_medium(segment));
  const double top = static_cast<double>(root);
  if (top <= medium) return root / 30 + 1;
  const double small_medium = 8.0 / 30 * (lnln(medium) - lnln(167));
  const double weight = kLargeCrossing * 48 / 210;
  // Balance: small_medium + weight (lnln(top) - lnln(z)) = weight (lnln(z) - lnln(medium)).
  const double at = (small_medium / weight + lnln(top) + lnln(medium)) / 2;
  if (at >= lnln(top)) return root / 30 + 1;
  return static_cast<uint64_t>(std::exp(std::exp(at))) / 30;
}

// The team positions the large primes of the sieving-prime bytes [from, to) for the plan's one
// chunk, each thread a share: those below byte `split` into its own buckets in below[k], the
// rest into above[k]. Returns the threads granted.
int place_by_team(const CountCall& call, const SegmentSieve& sieve, uint64_t root, uint64_t from,
                  uint64_t to, uint64_t split, std::span<BucketSieve> below,
                  std::span<BucketSieve> above) {
  const ChunkPlan& plan = call.plan;
  int granted = 1;
  FirstError error;
#pragma omp parallel num_threads(call.team)
  {
    const auto n = static_cast<uint64_t>(omp_get_num_threads());
    const auto k = static_cast<uint64_t>(omp_get_thread_num());
    if (k == 0) granted = static_cast<int>(n);
    try {
      const uint64_t lo = from + (to - from) * k / n;
      const uint64_t hi = from + (to - from) * (k + 1) / n;
      const uint64_t mid = std::clamp(split, lo, hi);
      sieve.place_large(call.bits, root, plan.first, plan.last, lo, mid, below[k]);
      sieve.place_large(call.bits, root, plan.first, plan.last, mid, hi, above[k]);
    } catch (...) {
      error.capture();
    }
  }
  error.rethrow_if_failed();
  return granted;
}

// Two threads sieve the plan's one chunk side by side: one the pre-sieve, small and medium
// primes of each segment and the large primes of `upper`, the other (the calling thread) the
// rest of the large primes, those of `lower` among them, and the count. With one thread
// granted, the calling thread does all.
CountSum count_pipelined(const CountCall& call, SegmentSieve& sieve, uint64_t root,
                         const PlacedPrimes& lower, const PlacedPrimes& upper,
                         const PlacedPrimes& both, TupletCounter& local_tuplets) {
  const ChunkPlan& plan = call.plan;
  const bool count_tuplets = call.tuplets != nullptr;
  CountSum local;
  SegmentRing ring(call.segment);
  SegmentSieve helper(call.segment);
  FirstError error;
#pragma omp parallel num_threads(2)
  {
    const int k = omp_get_thread_num();
    try {
      if (omp_get_num_threads() == 1) {
        sieve.run(call.bits, root, plan.first, plan.last, plan.first_mask, plan.last_mask,
                  counter(local, local_tuplets, call.sum, count_tuplets), both);
      } else if (k == 0) {
        sieve.run(call.bits, root, plan.first, plan.last, plan.first_mask, plan.last_mask,
                  counter(local, local_tuplets, call.sum, count_tuplets), lower,
                  Pipe{&ring, Stage::large});
      } else {
        helper.run(call.bits, root, plan.first, plan.last, plan.first_mask, plan.last_mask,
                   counter(local, local_tuplets, call.sum, count_tuplets), upper,
                   Pipe{&ring, Stage::small_medium});
      }
    } catch (...) {
      ring.abort();
      error.capture();
    }
  }
  error.rethrow_if_failed();
  return local;
}

// The plan's one chunk, because positioning its many sieving primes is the larger part of the
// work (near 2^64 every prime below 2^32): the team shares that positioning, each thread
// filing its share of the large primes into buckets of its own, then the chunk is sieved
// taking the primes from those buckets segment by segment. Nothing where the primes to
// position are too few to share: the caller then counts the chunk the plain way.
std::optional<CountSum> count_shared_chunk(const CountCall& call) {
  const ChunkPlan& plan = call.plan;
  SegmentSieve sieve(call.segment);
  const uint64_t root = plan.chunk_root(0);
  const std::pair<uint64_t, uint64_t> range = sieve.placeable_bytes(root, plan.first);
  const uint64_t from = range.first;
  const uint64_t to = range.second;
  if (to - from < kMinSharedPlacement) return std::nullopt;
  // The buckets of every placing thread's primes below the split, then of those above it.
  const auto team = static_cast<size_t>(call.team);
  std::vector<BucketSieve> placed(2 * team);
  const std::span<BucketSieve> below(placed.data(), team);
  const std::span<BucketSieve> above(placed.data() + team, team);
  const int granted = place_by_team(call, sieve, root, from, to,
                                    pipeline_split_byte(call.segment, root), below, above);
  // Buckets of threads the runtime did not grant are reset for the chunk, empty.
  for (auto k = static_cast<size_t>(granted); k < team; ++k) {
    sieve.place_large(call.bits, root, plan.first, plan.last, from, from, below[k]);
    sieve.place_large(call.bits, root, plan.first, plan.last, from, from, above[k]);
  }
  const PlacedPrimes lower{below, from, to};
  const PlacedPrimes upper{above, from, to};
  const PlacedPrimes both{std::span(placed), from, to};  // for a single thread in the end
  const unsigned tuplet_kinds = call.tuplets ? call.tuplets->kinds() : 0;
  TupletCounter local_tuplets(tuplet_kinds);
  const CountSum local = count_pipelined(call, sieve, root, lower, upper, both, local_tuplets);
  if (call.progress)
    call.progress->done.fetch_add(plan.last - plan.first + 1, std::memory_order_relaxed);
  if (call.tuplets)
    for (int k = 2; k <= 6; ++k) call.tuplets->add_count(k, local_tuplets.count(k));
  return local;
}

// The team takes the plan's chunks one at a time, each thread counting into a slot of its own;
// the slots are merged once, and the twins across two chunks added from each chunk's edges.
CountSum count_chunks(const CountCall& call) {
  const ChunkPlan& plan = call.plan;
  TupletCounter* const tuplets = call.tuplets;
  struct alignas(64) Slot {
    CountSum value;
    TupletCounter tuplets;
  };
  const unsigned tuplet_kinds = tuplets ? tuplets->kinds() : 0;
  std::vector<Slot> slots(static_cast<size_t>(call.team), Slot{{}, TupletCounter(tuplet_kinds)});
  // Each chunk's first and last byte, for the twins across two chunks.
  std::vector<std::pair<uint8_t, uint8_t>> edges(tuplets ? plan.chunks : 0);
  for_each_chunk(plan, call.team, [&](SegmentSieve& sieve, int thread, uint64_t c) {
    CountSum local;
    Slot& slot = slots[static_cast<size_t>(thread)];
    slot.tuplets.new_run();
    sieve.run(call.bits, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c),
              plan.chunk_first_mask(c), plan.chunk_last_mask(c),
              counter(local, slot.tuplets, call.sum, tuplets != nullptr));
    slot.value.count += local.count;
    slot.value.sum += local.sum;
    if (tuplets) edges[c] = {slot.tuplets.run_first(), slot.tuplets.run_last()};
    if (call.progress)
      call.progress->done.fetch_add(plan.chunk_last(c) - plan.chunk_first(c) + 1,
                                    std::memory_order_relaxed);
  });
  CountSum total;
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

}  // namespace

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
  for (const uint64_t p : wheel::kPrimesBelow7) {
    if (p >= start && p <= stop) {
      total.count += 1;
      total.sum += p;
    }
  }
  if (stop < 7) return total;

  const uint64_t segment = segment_bytes_for(start, stop);
  // One thread gains nothing from chunks but progress to report: without that it sieves the
  // interval in one run, positioning its sieving primes once (a caller that cuts a long count
  // into many calls, as the MPI program does, would otherwise pay that per chunk of each).
  const ChunkPlan plan = team == 1 && progress == nullptr
                             ? plan_fixed(start, stop, stop / 30 - start / 30 + 1, segment)
                             : plan_count(start, stop, static_cast<uint64_t>(team), segment);
  if (progress) progress->total.store(plan.last - plan.first + 1, std::memory_order_relaxed);
  const CountCall call{sieving_bits_, plan, team, segment, sum, progress, tuplets};
  std::optional<CountSum> found;
  if (plan.chunks == 1 && team > 1) found = count_shared_chunk(call);
  if (!found) found = count_chunks(call);
  total.count += found->count;
  total.sum += found->sum;
  return total;
}

}  // namespace parprimes::segsieve
