/// @file  segment_sieve.h
/// @brief One thread's sieve: sieves a run of consecutive bytes (a chunk) one segment at a
///        time into a cache-sized buffer and hands each finished segment to a consumer.
///
/// Per segment: the pre-sieve patterns (7 to 163) are ANDed in, then the sieving primes from
/// 167 up to the chunk's square root cross off their multiples by size class:
///   - tiny   (p <= kBlockBytes / 2): `cross_small` over the segment one block of kBlockBytes
///     at a time, every tiny prime a block before the next block, so that their crossings (most
///     of all crossings below 10^12) stay within the L1 data cache and a few pages;
///   - small  (p <= part bytes / 2): `cross_small` the same way one part at a time, a part
///     being an L2-sized share of the segment (the whole segment but for the longest ones);
///   - wide   (p <= segment bytes / 2): `cross_small` over the whole segment;
///   Tiny, small and wide primes have 16 or more multiples a block, part or segment, in whole
///   rounds of 8; a last round reaching past the block or part crosses off in the next one
///   (pre-sieved already), and past the segment in a spill area after it, which is carried
///   into the next segment's first bytes;
///   - medium (p <= 4 * segment bytes; 2 to 16 multiples): `cross_step`;
///   Tiny to medium primes are kept grouped by residue class, so each loop's class is a
///   constant and no per-prime jump by class mispredicts.
///   - large  (the rest): the bucket sieve; a large prime whose square lies beyond the
///     chunk's start joins the buckets only when the segment of its square comes.
/// A long segment makes the large primes cheaper (a medium prime's crossing costs about half
/// a bucket visit), the parts keep the small primes' crossings in the L2 cache.
/// Positioning the primes at the chunk's start takes one division per prime, so a chunk
/// should be long against the number of sieving primes.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "bucket_sieve.h"
#include "pages.h"

namespace parprimes::segsieve {

class PhaseClock;
class PrimeBytes;

/// Receives a finished segment: seg[0, len) stands for the absolute bytes first_byte, ...;
/// seg[len, len rounded up to 8) is zero. Returns false to stop the chunk.
using SegmentFn = std::function<bool(const uint8_t* seg, uint64_t len, uint64_t first_byte)>;

/// Large sieving primes that other threads positioned for a chunk ahead of its run: those of
/// the sieving-prime bytes [byte_from, byte_to), each in one of `buckets` (see place_large).
struct PlacedPrimes {
  std::span<BucketSieve> buckets;
  uint64_t byte_from = 0, byte_to = 0;
};

/// A few segment buffers that pass segments from one thread, which copies the pre-sieve in
/// and crosses off the small and medium primes, to another, which crosses off the large ones
/// and hands the segment on; the two run the same chunk side by side (SegmentSieve::run with
/// Stage::small_medium and Stage::large). Either side may abort(): the other's waits then fail.
class SegmentRing {
 public:
  explicit SegmentRing(uint64_t segment_bytes);
  uint8_t* slot(uint64_t s) { return buffers_.data() + (s % kSlots) * stride_; }
  /// Wait until segment s's slot is free (s - kSlots passed on) / segment s is filled.
  bool wait_free(uint64_t s);
  bool wait_filled(uint64_t s);
  void filled(uint64_t s) { publish(filled_[s % kSlots], s + 1); }
  void freed(uint64_t s) { publish(freed_[s % kSlots], s + 1); }
  void abort();

 private:
  static constexpr uint64_t kSlots = 4;
  struct alignas(64) Counter {
    std::atomic<uint64_t> value{0};
  };
  void publish(Counter& c, uint64_t v);
  bool wait_for(const Counter& c, uint64_t want);
  std::vector<uint8_t, PageAllocator<uint8_t>> buffers_;
  uint64_t stride_;
  Counter filled_[kSlots];  // 1 + the segment last filled into each slot
  Counter freed_[kSlots];   // 1 + the segment last passed on from each slot
  std::atomic<bool> aborted_{false};
  // A side that finds its counter short blocks on `changed_`; `sleepers_` lets publish skip
  // the mutex while nobody sleeps.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> sleepers_{0};
};

/// Which size classes a run sieves: all, or one side of a SegmentRing. The small_medium side
/// also crosses off the large primes of its PlacedPrimes (it positions none itself); the large
/// side, every other large prime.
enum class Stage { all, small_medium, large };
struct Pipe {
  SegmentRing* ring = nullptr;
  Stage stage = Stage::all;
};

class SegmentSieve {
 public:
  /// segment_bytes: a power of two; its parts those of part_bytes_for (cache_size.h).
  explicit SegmentSieve(uint64_t segment_bytes);
  /// part_bytes: a power of two, at most segment_bytes.
  SegmentSieve(uint64_t segment_bytes, uint64_t part_bytes);

  /// Sieves the absolute bytes [first, last] with the sieving primes from 167 up to sqrt_limit
  /// (sqrt_limit^2 >= the last number asked for): those of `bits` (a wheel-30 bit array of the
  /// primes, see Sieve), and past its end those PrimeBytes sieves again from it. The first byte is
  /// ANDed with first_mask and the last with last_mask. Returns false when the consumer stopped it.
  bool run(std::span<const uint8_t> bits, uint64_t sqrt_limit, uint64_t first, uint64_t last,
           uint8_t first_mask, uint8_t last_mask, const SegmentFn& consume,
           const PlacedPrimes& placed = {}, Pipe pipe = {});

  /// The sieving-prime bytes whose primes place_large may position for a chunk starting at
  /// byte `first`: large primes (beyond the medium class), none past sqrt_limit, whose square
  /// lies before the chunk. Returns {from, to}, empty when from >= to.
  std::pair<uint64_t, uint64_t> placeable_bytes(uint64_t sqrt_limit, uint64_t first) const;

  /// Positions the large primes of the sieving-prime bytes [byte_from, byte_to) (within
  /// placeable_bytes) at the chunk [first, last] and files them into `into`, which it resets
  /// for that chunk. Several threads may each place a share, into buckets of their own, for a
  /// later run() of the chunk on one thread (PlacedPrimes): the division per prime is shared.
  void place_large(std::span<const uint8_t> bits, uint64_t sqrt_limit, uint64_t first,
                   uint64_t last, uint64_t byte_from, uint64_t byte_to, BucketSieve& into) const;

  uint64_t segment_bytes() const { return segment_bytes_; }

  /// The largest small prime for a segment of segment_bytes, and so the most that its
  /// crossings reach past a segment's end (cross_small's spill).
  static constexpr uint64_t max_spill(uint64_t segment_bytes) { return segment_bytes / 2; }
  /// The largest medium prime for a segment of segment_bytes; the large primes lie above.
  static constexpr uint64_t max_medium(uint64_t segment_bytes) { return 4 * segment_bytes; }

  /// The part of a segment the tiny primes cross off at a time: a size the L1 data cache of
  /// every x86-64 and arm64 core of the last fifteen years holds (32 KiB or more).
  static constexpr uint64_t kBlockBytes = 32 * 1024;

 private:
  struct Prime {
    uint64_t i;  // byte of the next multiple, relative to the current segment
    uint32_t q;
    uint8_t a;
    uint8_t b;
  };

  // A run's chunk: its first byte and length, and its sieving primes' bound.
  struct Chunk {
    uint64_t first, total;
    uint64_t sqrt_limit, limit_byte;  // limit_byte = sqrt_limit / 30
  };
  // The next large primes to join the buckets (the set bits of one sieving-prime byte on),
  // each when the segment of its square comes; bits 0 when none is left.
  struct Deferred {
    uint64_t byte;
    uint32_t bits;
  };
  // The steps of run(): position the primes, then per segment the pre-sieve with the small
  // and medium primes, the deferred primes joining, and the large primes from the buckets.
  Deferred place_primes(PrimeBytes& bytes, const Chunk& chunk, const PlacedPrimes& placed,
                        Pipe pipe);
  void add_deferred(Deferred& next, PrimeBytes& bytes, const Chunk& chunk, uint64_t s);
  void cross_small_medium(uint8_t* seg, uint64_t len, uint64_t seg_first, bool carried,
                          uint64_t spill, uint8_t* carry, PhaseClock& clock);
  void cross_large(const PlacedPrimes& placed, uint64_t s, uint8_t* seg, uint64_t len);

  using PrimeList = std::vector<Prime, PageAllocator<Prime>>;
  using ClassBounds = std::array<size_t, 9>;
  static void group_by_class(PrimeList& primes, ClassBounds& begin, std::vector<Prime>& scratch);
  /// Calls f.template operator()<A>(prime) for every prime, class by class.
  template <class F>
  static void for_each_class(PrimeList& primes, const ClassBounds& begin, F&& f) {
    const auto run = [&]<uint32_t A>() {
      for (size_t k = begin[A]; k < begin[A + 1]; ++k) f.template operator()<A>(primes[k]);
    };
    run.template operator()<0>();
    run.template operator()<1>();
    run.template operator()<2>();
    run.template operator()<3>();
    run.template operator()<4>();
    run.template operator()<5>();
    run.template operator()<6>();
    run.template operator()<7>();
  }

  uint64_t segment_bytes_;
  uint64_t part_bytes_;
  uint32_t log2_segment_;
  // Each in memory of its own (pages.h): huge pages where the system has them, and never
  // sharing pages with the heap's other blocks or another thread's buffers.
  std::vector<uint8_t, PageAllocator<uint8_t>> seg_;  // the segment, its spill, the carry
  // Grouped by class (group_by_class) for a run's segments.
  PrimeList tiny_, small_, wide_, medium_;
  ClassBounds tiny_class_{}, small_class_{}, wide_class_{}, medium_class_{};
  std::vector<Prime> scratch_;  // for group_by_class, at a chunk's set-up only
  BucketSieve buckets_;
};

}  // namespace parprimes::segsieve
