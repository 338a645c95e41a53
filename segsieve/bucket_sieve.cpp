#include "bucket_sieve.h"

#include <bit>
#include <new>

#include "pages.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {
constexpr size_t kSlabBlocks = 256;
}

void BucketSieve::SlabDeleter::operator()(Block* slab) const noexcept {
  release_pages(slab, kSlabBlocks * sizeof(Block));
}

void BucketSieve::reset(uint64_t segments, uint32_t log2_segment, uint64_t max_q) {
  // Give every block back to the free list.
  for (Tail& tail : ring_) {
    if (tail.end == nullptr) continue;
    for (Block* block = block_of(tail); block != nullptr;) {
      Block* next = block->next;
      block->next = free_;
      free_ = block;
      block = next;
    }
    tail = Tail{};
  }
  segments_ = segments;
  PARPRIMES_ASSERT(log2_segment <= 26 && max_q < (uint64_t{1} << 29));  // an Entry's fields
  log2_segment_ = log2_segment;
  // A step moves at most 10 q + 203 bytes (wheel.h, k210): the bucket it lands in is at most
  // that many segments (rounded up) ahead, so the ring needs one more bucket than that.
  const uint64_t ahead = ((10 * max_q + 203) >> log2_segment) + 2;
  const uint64_t size = std::bit_ceil(ahead);
  if (ring_.size() < size) ring_.assign(size, Tail{});
  ring_mask_ = ring_.size() - 1;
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
void BucketSieve::push_new_block(Tail& tail, Entry e) {
  Block* b = take_block();
  b->next = tail.end == nullptr ? nullptr : block_of(tail);
  b->entry[0] = e;
  tail.at = b->entry + 1;
  tail.end = b->entry + kBlockEntries;
}

void BucketSieve::drain_into(BucketSieve& into, uint64_t s, uint8_t* seg, uint64_t len) {
  using wheel::k210::kTables;
  Tail& tail = ring_[s & ring_mask_];
  if (tail.end == nullptr) return;
  Block* block = block_of(tail);
  auto n = static_cast<uint32_t>(tail.at - block->entry);  // the newest block's entries
  tail = Tail{};
  const bool last = s + 1 >= segments_;
  const uint64_t in_segment = (uint64_t{1} << log2_segment_) - 1;
  while (block != nullptr) {
    if (last) {
      for (uint32_t k = 0; k < n; ++k) {
        const Entry e = block->entry[k];
        const uint64_t q = e.qa >> 3;
        const uint32_t a = e.qa & 7;
        uint64_t i = e.ib >> 6;
        uint32_t b = e.ib & 63;
        while (i < len) {
          seg[i] &= kTables.clear[a][b];
          i += q * wheel::k210::kGap[b] + kTables.gap_carry[a][b];
          b = b + 1 == wheel::k210::kSize ? 0 : b + 1;
        }
      }
    } else {
      // A whole segment: every entry's byte lies in it (add and push file it so).
      for (uint32_t k = 0; k < n; ++k) {
        const Entry e = block->entry[k];
        const uint64_t q = e.qa >> 3;
        const uint32_t a = e.qa & 7;
        uint64_t i = e.ib >> 6;
        uint32_t b = e.ib & 63;
        do {
          seg[i] &= kTables.clear[a][b];
          i += q * wheel::k210::kGap[b] + kTables.gap_carry[a][b];
          b = b + 1 == wheel::k210::kSize ? 0 : b + 1;
        } while (i < len);
        const uint64_t next = s + (i >> log2_segment_);
        if (next < segments_)
          into.push(next, {e.qa, static_cast<uint32_t>((i & in_segment) << 6 | b)});
      }
    }
    Block* done = block;
    block = block->next;
    done->next = into.free_;
    into.free_ = done;
    n = kBlockEntries;  // every older block is full
  }
}

}  // namespace parprimes::segsieve
