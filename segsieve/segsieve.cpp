// The coordinator: cuts [start, stop] into chunks of whole segments, hands them to an OpenMP
// team dynamically (each thread with its own SegmentSieve), and merges the per-thread
// results once. Also builds the Sieve's own sieving primes the same way.
#include "segsieve.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "cache_size.h"
#include "segment_sieve.h"
#include "wheel.h"

namespace parprimes::segsieve {
namespace {

constexpr uint64_t kNoWrapRoot = 0xFFFFFFFFu;  // isqrt(2^64 - 1)

int team_size(int threads) {
  if (threads < 0 || threads > kMaxThreads)
    throw std::invalid_argument("segsieve: threads must be 0 (the default team) to 1024");
  return threads == 0 ? std::max(1, omp_get_max_threads()) : threads;
}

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

// The bytes of [start, stop] cut into chunks of whole segments.
struct Plan {
  uint64_t first = 0, last = 0;  // absolute bytes
  uint8_t first_mask = 0, last_mask = 0;
  uint64_t stop = 0;
  uint64_t chunk_bytes = 0, chunks = 0;

  uint64_t chunk_first(uint64_t c) const { return first + c * chunk_bytes; }
  uint64_t chunk_last(uint64_t c) const {
    return std::min(last, chunk_first(c) + (chunk_bytes - 1));
  }
  // Sieving primes up to the square root of the chunk's last number (never past stop).
  uint64_t chunk_root(uint64_t c) const {
    const uint64_t l = chunk_last(c);
    return isqrt(l == last ? stop : 30 * l + 29);
  }
};

// Bytes a chunk needs so that positioning the ~isqrt(stop) / ln sieving primes at its start
// (one division each) stays a few percent of sieving it, and never less than two segments.
uint64_t min_chunk_bytes(uint64_t stop, uint64_t segment) {
  return std::max(2 * segment, isqrt(stop) / 4);
}

Plan make_plan(uint64_t start, uint64_t stop, uint64_t chunk_bytes, uint64_t segment) {
  Plan plan;
  plan.first = start / 30;
  plan.last = stop / 30;
  plan.first_mask = low_mask(start);
  plan.last_mask = high_mask(stop);
  plan.stop = stop;
  const uint64_t bytes = plan.last - plan.first + 1;
  plan.chunk_bytes = std::min(bytes, chunk_bytes);
  plan.chunk_bytes = (plan.chunk_bytes + segment - 1) / segment * segment;
  plan.chunks = (bytes - 1) / plan.chunk_bytes + 1;
  return plan;
}

// Chunks for counting with a team of `team`: up to 16 per thread for balance, each at least
// min_chunk_bytes, and at least one per thread while there are segments for it.
Plan count_plan(uint64_t start, uint64_t stop, int team) {
  const uint64_t segment = segment_bytes();
  const uint64_t bytes = stop / 30 - start / 30 + 1;
  const uint64_t t = static_cast<uint64_t>(team);
  const uint64_t segments = (bytes - 1) / segment + 1;
  uint64_t chunks = std::clamp<uint64_t>(bytes / min_chunk_bytes(stop, segment), 1, 16 * t);
  chunks = std::max(chunks, std::min(t, segments));
  return make_plan(start, stop, (bytes - 1) / chunks + 1, segment);
}

// Runs body(sieve, thread, chunk) for every chunk in [0, chunks) on a team of `team`; the
// first exception stops the others and is rethrown here.
template <class Body>
void for_each_chunk(uint64_t chunks, int team, Body&& body) {
  const uint64_t segment = segment_bytes();
  if (team == 1 || chunks == 1) {  // no team to start
    SegmentSieve sieve(segment);
    for (uint64_t c = 0; c < chunks; ++c) body(sieve, 0, c);
    return;
  }
  std::atomic<uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
#pragma omp parallel num_threads(team)
  {
    try {
      SegmentSieve sieve(segment);
      const int thread = omp_get_thread_num();
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) break;
        const uint64_t c = next.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks) break;
        body(sieve, thread, c);
      }
    } catch (...) {
#pragma omp critical(segsieve_error)
      {
        if (!error) error = std::current_exception();
      }
      failed.store(true);
    }
  }
  if (error) std::rethrow_exception(error);
}

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t popcount_words(const uint8_t* seg, uint64_t len) {
  uint64_t n = 0;
  for (uint64_t k = 0; k < len; k += 8) n += static_cast<uint64_t>(std::popcount(load64(seg + k)));
  return n;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop with the POPCNT instruction, which a generic x86-64 build may not assume;
// chosen at run time when the processor has it.
__attribute__((target("popcnt"))) uint64_t popcount_words_popcnt(const uint8_t* seg, uint64_t len) {
  uint64_t n = 0;
  for (uint64_t k = 0; k < len; k += 8) n += static_cast<uint64_t>(std::popcount(load64(seg + k)));
  return n;
}

uint64_t popcount_segment(const uint8_t* seg, uint64_t len) {
  static const bool has_popcnt = __builtin_cpu_supports("popcnt");
  return has_popcnt ? popcount_words_popcnt(seg, len) : popcount_words(seg, len);
}
#else
uint64_t popcount_segment(const uint8_t* seg, uint64_t len) {
  return popcount_words(seg, len);
}
#endif

// Sum of the numbers of the set bits of a byte, as offsets from 30 * byte index.
constexpr std::array<uint16_t, 256> kByteSum = [] {
  std::array<uint16_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t j = 0; j < 8; ++j)
      if (v >> j & 1) t[v] = static_cast<uint16_t>(t[v] + wheel::kBitValue[j]);
  return t;
}();

// The number of bit k of a 64-bit word, as an offset from 30 * (the word's first byte).
constexpr std::array<uint32_t, 64> kWordBitValue = [] {
  std::array<uint32_t, 64> t{};
  for (uint32_t k = 0; k < 64; ++k) t[k] = 30 * (k / 8) + wheel::kBitValue[k % 8];
  return t;
}();

// Appends the primes of a segment to out, ascending.
void extract(const uint8_t* seg, uint64_t len, uint64_t first_byte, std::vector<uint64_t>& out) {
  const size_t old = out.size();
  out.resize(old + popcount_segment(seg, len));
  uint64_t* dst = out.data() + old;
  for (uint64_t k = 0; k < len; k += 8) {
    uint64_t word = load64(seg + k);
    const uint64_t base = 30 * (first_byte + k);
    while (word != 0) {
      *dst++ = base + kWordBitValue[static_cast<uint32_t>(std::countr_zero(word))];
      word &= word - 1;
    }
  }
}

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

Sieve::Sieve(uint64_t max_stop, int threads) : max_stop_(max_stop) {
  const int team = team_size(threads);
  const uint64_t root = isqrt(max_stop);
  constexpr uint64_t kPlainLimit = 1 << 16;
  if (root <= kPlainLimit) {
    sieving_bits_ = small_bits(root);
  } else {
    // The primes up to isqrt(root) < 2^16 sieve [0, root] in segments, straight into place.
    const std::vector<uint8_t> base = small_bits(isqrt(root));
    sieving_bits_.assign(root / 30 + 1, 0);
    const uint64_t segment = segment_bytes();
    const Plan plan = make_plan(0, root, std::max<uint64_t>(4 * segment, root / 30 / 64), segment);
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
  sieving_bits_.back() &= high_mask(root);
  sieving_bits_[0] &= 0xFE;
}

Sieve::~Sieve() = default;
Sieve::Sieve(Sieve&&) noexcept = default;
Sieve& Sieve::operator=(Sieve&&) noexcept = default;

CountSum Sieve::count_sum(uint64_t start, uint64_t stop, int threads) const {
  return count_sum_impl(start, stop, threads, true);
}

uint64_t Sieve::count(uint64_t start, uint64_t stop, int threads) const {
  return count_sum_impl(start, stop, threads, false).count;
}

CountSum Sieve::count_sum_impl(uint64_t start, uint64_t stop, int threads, bool sum) const {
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

  const Plan plan = count_plan(start, stop, team);
  struct alignas(64) Slot {
    CountSum value;
  };
  std::vector<Slot> slots(static_cast<size_t>(team));
  for_each_chunk(plan.chunks, team, [&](SegmentSieve& sieve, int thread, uint64_t c) {
    CountSum local;
    const SegmentFn consume = [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
      if (sum) {
        uint64_t weighted = 0;  // sum of byte index times its primes
        for (uint64_t k = 0; k < len; ++k) {
          const uint8_t v = seg[k];
          weighted += (first_byte + k) * static_cast<uint64_t>(std::popcount(v));
          local.sum += kByteSum[v];
        }
        local.sum += 30 * weighted;
      }
      local.count += popcount_segment(seg, len);
      return true;
    };
    sieve.run(sieving_bits_, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c),
              c == 0 ? plan.first_mask : 0xFF, c + 1 == plan.chunks ? plan.last_mask : 0xFF,
              consume);
    slots[static_cast<size_t>(thread)].value.count += local.count;
    slots[static_cast<size_t>(thread)].value.sum += local.sum;
  });
  for (const Slot& s : slots) {
    total.count += s.value.count;
    total.sum += s.value.sum;
  }
  return total;
}

bool Sieve::walk(uint64_t start, uint64_t stop, int threads, const PrimeSink& sink) const {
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
  // Chunks of 4 to 16 segments, a round of one per thread at a time; where positioning the
  // sieving primes would need longer chunks than that, one thread walks the whole interval.
  const uint64_t chunk = std::max(4 * segment, min_chunk_bytes(stop, segment));
  if (team == 1 || chunk > 16 * segment || bytes <= chunk) {
    const Plan plan = make_plan(start, stop, bytes, segment);
    SegmentSieve sieve(segment);
    std::vector<uint64_t> batch;
    return sieve.run(sieving_bits_, isqrt(stop), plan.first, plan.last, plan.first_mask,
                     plan.last_mask, [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                       batch.clear();
                       extract(seg, len, first_byte, batch);
                       return batch.empty() || sink(batch);
                     });
  }

  const Plan plan = make_plan(start, stop, chunk, segment);
  const auto t = static_cast<uint64_t>(team);
  std::vector<std::vector<uint64_t>> out(t);
  for (uint64_t round = 0; round < plan.chunks; round += t) {
    const uint64_t n = std::min(t, plan.chunks - round);
    for_each_chunk(n, team, [&](SegmentSieve& sieve, int, uint64_t k) {
      const uint64_t c = round + k;
      std::vector<uint64_t>& primes = out[k];
      primes.clear();
      sieve.run(sieving_bits_, plan.chunk_root(c), plan.chunk_first(c), plan.chunk_last(c),
                c == 0 ? plan.first_mask : 0xFF, c + 1 == plan.chunks ? plan.last_mask : 0xFF,
                [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                  extract(seg, len, first_byte, primes);
                  return true;
                });
    });
    for (uint64_t k = 0; k < n; ++k)
      if (!out[k].empty() && !sink(out[k])) return false;
  }
  return true;
}

CountSum count_sum(uint64_t start, uint64_t stop, int threads) {
  return Sieve(stop, threads).count_sum(start, stop, threads);
}

uint64_t count(uint64_t start, uint64_t stop, int threads) {
  return Sieve(stop, threads).count(start, stop, threads);
}

bool walk(uint64_t start, uint64_t stop, int threads, const PrimeSink& sink) {
  return Sieve(stop, threads).walk(start, stop, threads, sink);
}

}  // namespace parprimes::segsieve
