#include "bucket_sieve.h"

#include <bit>
#include <new>
#include <type_traits>

#include "pages.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {
constexpr size_t kSlabBlocks = 256;
}

void BucketSieve::SlabDeleter::operator()(Block* slab) const noexcept {
  release_pages(slab, kSlabBlocks * sizeof(Block));
}

BucketSieve::Block* BucketSieve::give_back(Block* block, BucketSieve& to) {
  Block* const next = block->next;
  block->next = to.free_;
  to.free_ = block;
  return next;
}

template <class T>
void BucketSieve::recycle(Tail<T>& tail) {
  if (tail.end == nullptr) return;
  for (Block* block = block_of(tail); block != nullptr;) block = give_back(block, *this);
  tail = Tail<T>{};
}

void BucketSieve::reset(uint64_t segments, uint32_t log2_segment, uint64_t max_q) {
  for (Tail<Entry>& tail : entries_) recycle(tail);
  for (Tail<Shot>& tail : shots_) recycle(tail);
  segments_ = segments;
  PARPRIMES_ASSERT(log2_segment <= 23 && max_q < (uint64_t{1} << 29));  // an Entry's fields
  log2_segment_ = log2_segment;
  shot_q_ = ((segments << log2_segment) + 1) / 2;  // 2 q >= the chunk's bytes
  // A step moves at most 10 q + 203 bytes (wheel.h, k210): the bucket it lands in is at most
  // that many segments (rounded up) ahead, so the ring needs one more bucket than that.
  const uint64_t ahead = ((10 * max_q + 203) >> log2_segment) + 2;
  const uint64_t size = std::bit_ceil(ahead);
  if (entries_.size() < size) {
    entries_.assign(size, Tail<Entry>{});
    shots_.assign(size, Tail<Shot>{});
  }
  ring_mask_ = entries_.size() - 1;
}

BucketSieve::Block* BucketSieve::take_block() {
  static_assert(sizeof(Block) * kSlabBlocks == size_t{1} << 21, "a slab fills a 2 MiB page");
  if (free_ == nullptr) {
    slabs_.reserve(slabs_.size() + 1);
    auto* slab = static_cast<Block*>(acquire_pages(kSlabBlocks * sizeof(Block)));
    slabs_.emplace_back(slab);
    for (size_t k = 0; k < kSlabBlocks; ++k) {
      Block* b = new (slab + k) Block;
      b->next = free_;
      free_ = b;
    }
  }
  Block* b = free_;
  free_ = b->next;
  return b;
}

// The bucket's newest block is full (or it has none): a new one goes in front.
template <class T>
BucketSieve::Tail<T> BucketSieve::with_new_block(const Tail<T>& tail, T item) {
  Block* b = take_block();
  b->next = tail.end == nullptr ? nullptr : block_of(tail);
  T* first;
  if constexpr (std::is_same_v<T, Entry>)
    first = b->entry;
  else
    first = b->shot;
  first[0] = item;
  return {first + 1, first + kBlockBytes / sizeof(T)};
}

template BucketSieve::Tail<BucketSieve::Entry> BucketSieve::with_new_block(const Tail<Entry>&,
                                                                           Entry);
template BucketSieve::Tail<BucketSieve::Shot> BucketSieve::with_new_block(const Tail<Shot>&, Shot);

void BucketSieve::drain_into(BucketSieve& into, uint64_t s, uint8_t* seg, uint64_t len) {
  const bool last = s + 1 >= segments_;
  // The single crossings; in the last segment, which may be short, only those before its end.
  Tail<Shot>& shots = shots_[s & ring_mask_];
  if (shots.end != nullptr) {
    Block* block = block_of(shots);
    auto n = static_cast<uint32_t>(shots.at - block->shot);
    shots = Tail<Shot>{};
    while (block != nullptr) {
      const Shot* const shot = block->shot;
      if (!last) {
        for (uint32_t k = 0; k < n; ++k)
          seg[shot[k] >> 3] &= static_cast<uint8_t>(~(1u << (shot[k] & 7)));
      } else {
        for (uint32_t k = 0; k < n; ++k)
          if ((shot[k] >> 3) < len)
            seg[shot[k] >> 3] &= static_cast<uint8_t>(~(1u << (shot[k] & 7)));
      }
      block = give_back(block, into);
      n = 2 * kBlockEntries;  // every older block is full
    }
  }
  Tail<Entry>& tail = entries_[s & ring_mask_];
  if (tail.end == nullptr) return;
  Block* block = block_of(tail);
  auto n = static_cast<uint32_t>(tail.at - block->entry);  // the newest block's entries
  tail = Tail<Entry>{};
  // The loop's constants in locals: a byte stored into seg may alias any object, so members
  // read in the loop would be read again after every crossing.
  const uint32_t log2 = log2_segment_;
  const uint64_t in_segment = (uint64_t{1} << log2) - 1;
  const uint64_t segments = segments_;
  Tail<Entry>* const tails = into.entries_.data();
  const uint64_t mask = into.ring_mask_;
  while (block != nullptr) {
    const Entry* const entry = block->entry;
    for (uint32_t k = 0; k < n; ++k) {
      const Entry e = entry[k];
      const uint64_t q = e.q;
      uint64_t i = e.is >> 9;
      uint32_t step = e.is & 511;
      while (i < len) {
        const wheel::k210::Step w = wheel::k210::kSteps[step];
        seg[i] &= w.clear;
        i += q * w.gap + w.carry;
        step = static_cast<uint32_t>(static_cast<int32_t>(step) + w.next);
      }
      if (last) continue;
      const uint64_t next = s + (i >> log2);
      if (next < segments)
        into.push(tails[next & mask],
                  Entry{e.q, static_cast<uint32_t>((i & in_segment) << 9 | step)});
    }
    block = give_back(block, into);
    n = kBlockEntries;  // every older block is full
  }
}

}  // namespace parprimes::segsieve
