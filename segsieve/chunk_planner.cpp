#include "chunk_planner.h"

#include <algorithm>

#include "check.h"
#include "isqrt.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

// Bits of byte start / 30 whose numbers are >= start, and of byte stop / 30 that are <= stop.
uint8_t low_mask(uint64_t start) {
  uint8_t mask = 0;
  for (uint32_t j = 0; j < 8; ++j)
    if (wheel::kResidue[j] >= start % 30) mask = static_cast<uint8_t>(mask | 1u << j);
  return mask;
}
uint8_t high_mask(uint64_t stop) {
  uint8_t mask = 0;
  for (uint32_t j = 0; j < 8; ++j)
    if (wheel::kResidue[j] <= stop % 30) mask = static_cast<uint8_t>(mask | 1u << j);
  return mask;
}

uint64_t round_up(uint64_t n, uint64_t to) {
  return (n + to - 1) / to * to;
}

ChunkPlan base_plan(uint64_t start, uint64_t stop, uint64_t segment) {
  ChunkPlan plan;
  plan.first = start / 30;
  plan.last = stop / 30;
  plan.first_mask = low_mask(start);
  plan.last_mask = high_mask(stop);
  plan.stop = stop;
  plan.segment = segment;
  return plan;
}

// Even chunks of chunk_bytes (rounded up to segments, at most the interval) from byte `from`.
void even_chunks(ChunkPlan& plan, uint64_t from, uint64_t chunk_bytes) {
  const uint64_t bytes = plan.last - from + 1;  // from <= last: no wrap
  plan.chunk_bytes = round_up(std::clamp<uint64_t>(chunk_bytes, 1, bytes), plan.segment);
  plan.chunks += (bytes - 1) / plan.chunk_bytes + 1;
}

}  // namespace

uint64_t ChunkPlan::chunk_first(uint64_t c) const {
  PARPRIMES_ASSERT(c < chunks);
  const uint64_t rounds = std::min(c / team, growth_rounds);
  // Round r of the growth has `team` chunks of segment << r bytes.
  uint64_t offset = team * segment * ((uint64_t{1} << rounds) - 1);
  if (rounds < growth_rounds)
    offset += (c % team) * (segment << rounds);
  else
    offset += (c - growth_rounds * team) * chunk_bytes;
  return first + offset;
}

uint64_t ChunkPlan::chunk_last(uint64_t c) const {
  if (c + 1 == chunks) return last;
  return std::min(last, chunk_first(c + 1) - 1);
}

uint64_t ChunkPlan::chunk_root(uint64_t c) const {
  const uint64_t l = chunk_last(c);
  return isqrt(l == last ? stop : 30 * l + 29);
}

uint64_t min_chunk_bytes(uint64_t stop, uint64_t segment) {
  return round_up(std::max(segment, 8 * isqrt(stop)), segment);
}

ChunkPlan plan_count(uint64_t start, uint64_t stop, uint64_t team, uint64_t segment) {
  ChunkPlan plan = base_plan(start, stop, segment);
  const uint64_t bytes = plan.last - plan.first + 1;
  uint64_t chunks = std::clamp<uint64_t>(bytes / min_chunk_bytes(stop, segment), 1, 64 * team);
  // Fewer chunks than threads: one chunk per thread still pays where each thread's share of
  // the sieving outweighs its own set-up several times over ([10^16, 10^16 + 10^10]); below
  // that ([10^19, 10^19 + 10^10], or 10^9 long near 2^64) the team shares one chunk's set-up
  // instead, which costs no more processor time or memory than one thread.
  if (chunks < team && bytes / team >= std::max(segment, isqrt(stop) / 8)) chunks = team;
  even_chunks(plan, plan.first, (bytes - 1) / chunks + 1);
  return plan;
}

ChunkPlan plan_walk(uint64_t start, uint64_t stop, uint64_t team, uint64_t segment,
                    uint64_t chunk_bytes) {
  ChunkPlan plan = base_plan(start, stop, segment);
  plan.team = team;
  // Grow while a whole round of the next size still fits and is below the chunk length.
  uint64_t done = 0;  // bytes of the growth rounds so far
  while ((segment << plan.growth_rounds) < chunk_bytes &&
         plan.last - plan.first + 1 - done > team * (segment << plan.growth_rounds)) {
    done += team * (segment << plan.growth_rounds);
    plan.chunks += team;
    ++plan.growth_rounds;
  }
  even_chunks(plan, plan.first + done, chunk_bytes);
  return plan;
}

ChunkPlan plan_fixed(uint64_t start, uint64_t stop, uint64_t chunk_bytes, uint64_t segment) {
  ChunkPlan plan = base_plan(start, stop, segment);
  even_chunks(plan, plan.first, chunk_bytes);
  return plan;
}

}  // namespace parprimes::segsieve
