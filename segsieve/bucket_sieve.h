/// @file  bucket_sieve.h
/// @brief The large sieving primes: those with fewer multiples than a few per segment. Each
///        sits in the bucket of the next segment it hits (a ring of buckets, one per segment
///        ahead, as many as the largest step between two multiples spans), so a segment
///        touches only the primes that hit it. Sieving a segment empties its bucket, crosses
///        off each prime's multiples in it and files the prime into the bucket of its next
///        hit, or drops it past the last segment. A prime steps over the modulo-210 wheel
///        (wheel.h, k210): its multiples by 7 are the pre-sieve's. Entries are 8 bytes (q and
///        a; the byte in the segment and b). A prime whose step between two multiples, at
///        least 2 q bytes, spans the whole chunk (most sieving primes of a short chunk near
///        2^64) hits it at most once: it is filed as that one crossing alone, 4 bytes (the
///        byte in the segment and the bit), in a bucket of such crossings beside the
///        segment's bucket. Entries lie in blocks taken from a free list and recycled per
///        segment; each bucket keeps where its next entry goes beside the others', so filing
///        a prime writes just that entry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "check.h"
#include "wheel.h"

namespace parprimes::segsieve {

class BucketSieve {
 public:
  /// Empties the buckets for a chunk of `segments` segments of 2^log2_segment bytes whose
  /// large primes have p / 30 <= max_q (below 2^28: every p < 2^32).
  void reset(uint64_t segments, uint32_t log2_segment, uint64_t max_q);

  /// Files a prime (q, a) whose next multiple is at `byte` from the chunk's start, with
  /// modulo-210 wheel index b (k210::first_multiple); dropped when that is past the chunk.
  void add(uint64_t q, uint32_t a, uint64_t byte, uint32_t b);

  /// Crosses off the multiples in segment s (seg[0, len)) of every prime in its bucket.
  void sieve_segment(uint64_t s, uint8_t* seg, uint64_t len) { drain_into(*this, s, seg, len); }

  /// The same for a bucket filled elsewhere (another thread placed its primes): the primes
  /// go on in `into`'s buckets and the emptied blocks to `into`'s free list. Both were reset
  /// for the same chunk; `into` must outlive nothing of this one (the blocks stay this
  /// one's memory, so this one must live until `into` is reset or destroyed).
  void drain_into(BucketSieve& into, uint64_t s, uint8_t* seg, uint64_t len);

 private:
  struct Entry {
    uint32_t q;
    uint32_t is;  // byte in the segment << 9 | a * 48 + b, its wheel::k210::kSteps index
  };
  using Shot = uint32_t;  // one crossing: byte in the segment << 3 | bit
  // A block is 8 KiB: a link to the bucket's older block, then 1022 entries or 2044 shots; a
  // slab of 256 blocks is 2 MiB.
  static constexpr uint32_t kBlockEntries = 1022;
  static constexpr size_t kBlockBytes = kBlockEntries * sizeof(Entry);  // of items
  struct Block {
    Block* next;
    uint64_t unused;
    union {
      Entry entry[kBlockEntries];
      Shot shot[2 * kBlockEntries];
    };
  };
  // Where a bucket's next item goes: `at` in its newest block, whose items end at `end` (the
  // block is then `end` as a Block*, less one). An empty bucket has neither. A push touches
  // this (a small array) and the item's own cache line, never the block's start.
  template <class T>
  struct Tail {
    T* at = nullptr;
    T* end = nullptr;
  };

  template <class T>
  void push(Tail<T>& tail, T item) {
    if (tail.at == tail.end) {
      tail = with_new_block(tail, item);
      return;
    }
    *tail.at++ = item;
  }
  template <class T>
  Tail<T> with_new_block(const Tail<T>& tail, T item);
  Block* take_block();
  template <class T>
  static Block* block_of(const Tail<T>& tail) {
    return reinterpret_cast<Block*>(tail.end) - 1;
  }
  template <class T>
  void recycle(Tail<T>& tail);
  // Puts a block on the free list of `to`; returns the block after it in its bucket.
  static Block* give_back(Block* block, BucketSieve& to);

  // Bucket of segment s: entries_[s & ring_mask_], and its shots shots_[s & ring_mask_].
  std::vector<Tail<Entry>> entries_;
  std::vector<Tail<Shot>> shots_;
  uint64_t ring_mask_ = 0;
  uint64_t segments_ = 0;
  uint64_t shot_q_ = 0;  // primes from this q on hit the chunk at most once
  uint32_t log2_segment_ = 0;
  Block* free_ = nullptr;
  struct SlabDeleter {
    void operator()(Block* slab) const noexcept;
  };
  std::vector<std::unique_ptr<Block, SlabDeleter>> slabs_;  // from acquire_pages (pages.h)
};

inline void BucketSieve::add(uint64_t q, uint32_t a, uint64_t byte, uint32_t b) {
  using wheel::k210::kTables;
  PARPRIMES_ASSERT(q < (uint64_t{1} << 29) && a < 8 && b < 48);  // an Entry's fields
  const uint64_t s = byte >> log2_segment_;
  if (s >= segments_) return;
  const uint64_t i = byte & ((uint64_t{1} << log2_segment_) - 1);
  // The primes come in ascending order: this branch is taken in one long run.
  if (q >= shot_q_) {
    push(shots_[s & ring_mask_], static_cast<Shot>(i << 3 | kTables.bit[a][b]));
    return;
  }
  push(entries_[s & ring_mask_],
       Entry{static_cast<uint32_t>(q),
             static_cast<uint32_t>(i << 9 | (a * wheel::k210::kSize + b))});
}

}  // namespace parprimes::segsieve
