/// @file  segsieve.h
/// @brief The segsieve engine: counts, sums and walks the primes of any interval [start, stop]
///        with 0 <= start, stop <= 2^64 - 1, exactly, by a segmented sieve of Eratosthenes
///        over a modulo-30 wheel, on one thread or an OpenMP team. No I/O, no MPI.
///
/// Two ways to call it:
///   - `Sieve` holds the sieving state for every stop up to a maximum (the sieving primes up
///     to isqrt(max_stop), kept as a wheel-30 bit array of about isqrt(max_stop) / 30 bytes:
///     143 MB near 2^64, 3.3 KB at 10^10). Building it is the costly step near 2^64 (about a
///     second); afterwards each call on a sub-interval only positions the sieving primes at
///     its start (one division per sieving prime up to isqrt(stop)), so a caller that cuts a
///     long interval into chunks (the MPI program does) builds one `Sieve` and calls it per
///     chunk. All const members may be called concurrently from any number of threads.
///   - The free functions build a `Sieve` for one call, which holds only the sieving primes
///     up to 2^16 where the rest would be large (SievingPrimes::resieved).
///
/// Intervals: both ends inclusive; start > stop is empty (count 0, sum 0, no primes). The
/// sum is the sum of the primes modulo 2^64, a checksum beyond the count.
///
/// Threads: `threads` is the OpenMP team to ask for, 1 to 1024, or 0 for the runtime's
/// default (omp_get_max_threads()). The interval is cut into chunks of whole segments handed
/// out dynamically; each thread sieves its chunks with its own segment and sieving state
/// (memory O(sqrt(stop)) per thread, never proportional to the interval). The result never
/// depends on the team the runtime grants (OMP_THREAD_LIMIT=1, a call from inside a parallel
/// region, fewer threads than asked).
///
/// Errors: a failed allocation throws std::bad_alloc (never a wrong result); a stop above
/// max_stop() or a thread count outside 0..1024 throws std::invalid_argument. An exception
/// thrown by a walk's sink ends the walk and reaches the caller.
///
/// Prime k-tuplets, k = 2 to 6: k primes p + offsets, the offsets one of the admissible
/// patterns of the smallest span: twins {0, 2}; triplets {0, 2, 6} and {0, 4, 6}; quadruplets
/// {0, 2, 6, 8}; quintuplets {0, 2, 6, 8, 12} and {0, 4, 6, 10, 12}; sextuplets
/// {0, 4, 6, 10, 12, 16}. An interval's k-tuplets are those with every member in it; k = 1
/// stands for the primes themselves. Counting them costs little beyond the plain count.
///
/// From C (this header compiles as C too, where it declares only the C side at its end):
/// parprimes_count, parprimes_count_sum, parprimes_count_tuplets and parprimes_nth_prime are
/// the one-call forms; they throw nothing and report a failure through an error code instead.
#pragma once

#ifdef __cplusplus

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace parprimes::segsieve {

/// The count and the sum (modulo 2^64) of the primes of an interval.
struct CountSum {
  uint64_t count = 0;
  uint64_t sum = 0;
  friend bool operator==(const CountSum&, const CountSum&) = default;
};

/// How far a count has got, for a caller that shows it from another thread: the call sets
/// `total` to its work (bytes of the wheel, 30 numbers each) before it starts and adds each
/// finished chunk's bytes to `done` (relaxed atomics, one add per chunk). A count too small
/// to need the wheel (stop < 7) leaves both at 0.
struct Progress {
  std::atomic<uint64_t> total{0};
  std::atomic<uint64_t> done{0};
};

/// Receives the primes of a walk in ascending order, a batch at a time (each batch non-empty,
/// every prime of a batch above every prime of the batches before). Return true to go on,
/// false to end the walk early (the walk then returns false). Always called on the thread
/// that called walk(), never concurrently.
using PrimeSink = std::function<bool(std::span<const uint64_t>)>;

/// Counts of prime k-tuplets by k: counts[k - 1] for k = 1 (the primes) to 6 (sextuplets).
using TupletCounts = std::array<uint64_t, 6>;

/// The kinds a tuplet count gathers, a bit each: tuplet_kind(k) for the k-tuplets, k = 1 to 6.
constexpr unsigned tuplet_kind(int k) {
  return 1u << (k - 1);
}
inline constexpr unsigned kAllTupletKinds = 0x3F;

/// Where a process's sieving time went (segsieve --stats): the seconds each thread spent in
/// each phase, summed over threads, gathered only after collect_phase_times(true) (off by
/// default; on, it costs a few clock reads per segment). `consuming` is what a call does with
/// a finished segment: counting, summing, or turning its bits into primes for a walk.
enum class Phase {
  sieving_primes,  ///< sieving the primes up to isqrt(max_stop) when a Sieve is built
  positioning,     ///< placing the sieving primes at a chunk's start (and re-sieving them)
  presieve,        ///< copying the pre-sieved patterns (7 to 163) into a segment
  small_primes,    ///< crossing off the tiny and small primes
  medium_primes,   ///< crossing off the medium primes
  large_primes,    ///< the bucket sieve of the large primes
  waiting,         ///< a pipelined chunk's two threads waiting for each other
  consuming,       ///< counting, summing or extracting a finished segment
};
inline constexpr size_t kPhases = 8;
/// A phase's name, a few words: "small primes".
const char* phase_name(Phase phase) noexcept;
struct PhaseTimes {
  std::array<double, kPhases> seconds{};  ///< by Phase
  uint64_t numbers = 0;                   ///< numbers in the finished segments (30 a byte)
};
void collect_phase_times(bool on) noexcept;
PhaseTimes phase_times() noexcept;

/// The largest thread count a call accepts.
inline constexpr int kMaxThreads = 1024;

/// The segment length bounds set_segment_bytes takes: 16 KiB to 8 MiB.
inline constexpr uint64_t kMinSegmentBytes = uint64_t{16} << 10;
inline constexpr uint64_t kMaxSegmentBytes = uint64_t{8} << 20;
/// Sets the segment length of every call that starts afterwards in this process: `bytes`, a
/// power of two from kMinSegmentBytes to kMaxSegmentBytes, for every interval, or 0 (the
/// default) for the length chosen from the L2 cache (half of it, longer for larger stops).
/// Any other value throws std::invalid_argument. Results never depend on it; the speed does.
/// Meant to be called once, before the first call (segsieve -s).
void set_segment_bytes(uint64_t bytes);

/// floor(sqrt(n)) for every 64-bit n; isqrt(2^64 - 1) = 4294967295.
uint64_t isqrt(uint64_t n) noexcept;

/// What a Sieve holds of its sieving primes (the primes up to isqrt(max_stop)).
enum class SievingPrimes {
  /// All of them, as a bit array of isqrt(max_stop) / 30 bytes (143 MB near 2^64), built
  /// once: each call only positions them. For a caller that makes many calls.
  kept,
  /// Up to 2^16 only, where the array would pass 4 MiB (max_stop above about 1.6 * 10^16):
  /// each call sieves the larger ones again, a window at a time, as it positions them
  /// (near 2^64 about a second a call, the time building them takes). For one call.
  resieved,
};

class TupletCounter;

/// The sieving state for every interval whose stop is at most max_stop.
class Sieve {
 public:
  /// Sieves the primes up to isqrt(max_stop), or as `primes` says, with `threads` threads
  /// (0: the default team).
  explicit Sieve(uint64_t max_stop, int threads = 0, SievingPrimes primes = SievingPrimes::kept);
  ~Sieve();
  Sieve(Sieve&&) noexcept;
  Sieve& operator=(Sieve&&) noexcept;
  Sieve(const Sieve&) = delete;
  Sieve& operator=(const Sieve&) = delete;

  /// The largest stop this state serves.
  uint64_t max_stop() const noexcept { return max_stop_; }

  /// The number and the sum of the primes in [start, stop]; requires stop <= max_stop().
  /// With `progress`, reports how far it has got (see Progress).
  CountSum count_sum(uint64_t start, uint64_t stop, int threads,
                     Progress* progress = nullptr) const;
  uint64_t count(uint64_t start, uint64_t stop, int threads, Progress* progress = nullptr) const;

  /// The number of k-tuplets in [start, stop] for every k of `kinds` (a set of tuplet_kind(k));
  /// the other counts are 0. Requires stop <= max_stop(); kinds outside kAllTupletKinds throw
  /// std::invalid_argument. Progress as for count_sum.
  TupletCounts count_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                             Progress* progress = nullptr) const;

  /// Hands every prime of [start, stop] to sink, ascending; requires stop <= max_stop().
  /// With several threads, the team sieves a round of chunks at a time (one per thread; one
  /// segment each in the first round, then growing), and the calling thread hands a round's
  /// primes out in order while the others sieve the next. Returns false when the sink ended the
  /// walk, else true.
  bool walk(uint64_t start, uint64_t stop, int threads, const PrimeSink& sink) const;

  /// A walk of the primes a printer of k-tuplets needs, for `kinds`, a set of tuplet_kind(k)
  /// with k = 2 to 6 (others throw std::invalid_argument): every member of every such tuplet
  /// in [start, stop], found a word of the sieve at a time, and of the other primes only a few
  /// (those below 30, and some at the edges of the engine's segments). Since no prime lies
  /// between a tuplet's members, the sink's runs of consecutive primes that pass is_tuplet
  /// are still exactly the tuplets of those kinds, as in a walk of all the primes.
  bool walk_tuplet_members(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                           const PrimeSink& sink) const;

  /// A walk of the k-tuplets of [start, stop] themselves, for `kinds`, a set of tuplet_kind(k)
  /// with k = 1 to 6 (kind 1: a prime alone; none or others throw std::invalid_argument),
  /// found a word of the sieve at a time. The sink's batches hold two values for each number
  /// p where one starts, ascending: p and the set of kinds starting there. A k-tuplet's
  /// members are p plus: 0, 2 (k = 2); 0, 2, 6, or 0, 4, 6 when p % 3 == 1 (k = 3);
  /// 0, 2, 6, 8 (k = 4); 0, 2, 6, 8, 12, or 0, 4, 6, 10, 12 when p % 3 == 1 (k = 5);
  /// 0, 4, 6, 10, 12, 16 (k = 6). Each of them lies in [start, stop].
  bool walk_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                    const PrimeSink& sink) const;

  /// Writes every prime of [start, stop] to out[0], out[1], ..., ascending, and returns their
  /// number; out must have room for them all, and nothing past the last is written. With
  /// several threads each chunk's primes go straight to their place, the chunk learning it
  /// from the chunks before (extra memory: a chunk's primes per thread at most).
  uint64_t fill(uint64_t start, uint64_t stop, int threads, uint64_t* out) const;

  /// The k-th prime (k >= 1) of [start, stop], ascending, on the calling thread: each segment's
  /// primes counted, and only the one that holds it searched. 0 when the interval has fewer
  /// than k; `seen` (when given) is set to the primes counted, k when found. Requires
  /// stop <= max_stop().
  uint64_t kth_prime(uint64_t start, uint64_t stop, uint64_t k, uint64_t* seen = nullptr) const;

 private:
  // With `tuplets`, also counts the k-tuplets of its kinds that lie in the wheel (every
  // member 7 or more) into it.
  CountSum count_sum_impl(uint64_t start, uint64_t stop, int threads, bool sum, Progress* progress,
                          TupletCounter* tuplets = nullptr) const;
  // walk(), or with `kinds` (a set of tuplet kinds) walk_tuplet_members(), or with `starts`
  // too walk_tuplets().
  bool walk_impl(uint64_t start, uint64_t stop, int threads, unsigned kinds, bool starts,
                 const PrimeSink& sink) const;

  uint64_t max_stop_ = 0;
  // Bit j of byte i: whether 30 i + {1,7,11,13,17,19,23,29}[j] is prime, for every number up
  // to isqrt(max_stop_) or, resieved, at least up to 2^16 (bits above are clear); the engine
  // reads the primes past its end through PrimeBytes.
  std::vector<uint8_t> sieving_bits_;
};

/// One-call forms: build the state for `stop`, then count, sum or walk [start, stop].
CountSum count_sum(uint64_t start, uint64_t stop, int threads);
uint64_t count(uint64_t start, uint64_t stop, int threads);
bool walk(uint64_t start, uint64_t stop, int threads, const PrimeSink& sink);
bool walk_tuplet_members(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                         const PrimeSink& sink);
bool walk_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads,
                  const PrimeSink& sink);
TupletCounts count_tuplets(uint64_t start, uint64_t stop, unsigned kinds, int threads);

/// Whether `members`, 2 to 6 consecutive primes in ascending order (as a walk hands them
/// out), are a prime k-tuplet (k = members.size()): their offsets from the first are one of
/// the k-tuplet patterns. A walk's tuplets are exactly its runs of consecutive primes that
/// pass this test.
bool is_tuplet(std::span<const uint64_t> members) noexcept;

/// The nth prime after `start` for n > 0 (nth_prime(1, 0) = 2, nth_prime(2, 100) = 103), the
/// |n|th before it for n < 0 (nth_prime(-1, 100) = 97), and the first prime >= start for
/// n = 0. Counts up to an estimate with the team, then sieves only the numbers between the
/// estimate and the prime. Throws std::out_of_range when that prime would be past 2^64 - 1 or
/// below 2: at once, before any counting, when n is past proven bounds on pi(start) (there
/// are 425656284035217743 primes below 2^64; nth_prime(1e18, 0) is refused at once), else
/// when the count finds too few primes; std::invalid_argument for a thread count outside
/// 0..1024. With `progress`, the count up to the estimate (the bulk of the work) reports
/// how far it has got as count() does; the sieving after it, a sliver, reports nothing.
uint64_t nth_prime(int64_t n, uint64_t start, int threads, Progress* progress = nullptr);

}  // namespace parprimes::segsieve

#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The C side's error codes: what a call stores in *error (when error is not NULL). */
enum parprimes_error {
  PARPRIMES_OK = 0,
  PARPRIMES_INVALID_THREADS = 1, /* threads outside 0..1024 */
  PARPRIMES_OUT_OF_MEMORY = 2,   /* an allocation failed */
  PARPRIMES_FAILED = 3,          /* anything else, e.g. a thread that could not start */
  PARPRIMES_NO_SUCH_PRIME = 4,   /* parprimes_nth_prime: past 2^64 - 1 or below 2 */
  PARPRIMES_INVALID_TUPLET = 5   /* parprimes_count_tuplets: k outside 1..6 */
};

/* The number of primes in [start, stop] (both ends inclusive, 0 when start > stop), with
 * `threads` threads (0: the OpenMP runtime's default). On failure returns 0 and stores the
 * error's code in *error; on success stores PARPRIMES_OK. error may be NULL. */
uint64_t parprimes_count(uint64_t start, uint64_t stop, int threads, int* error);

/* The same, and the sum of those primes modulo 2^64 in *sum (not NULL; 0 on failure). */
uint64_t parprimes_count_sum(uint64_t start, uint64_t stop, int threads, uint64_t* sum, int* error);

/* The number of prime k-tuplets in [start, stop] (every member inside it), k = 1 (the primes)
 * to 6 (sextuplets); PARPRIMES_INVALID_TUPLET for another k. */
uint64_t parprimes_count_tuplets(uint64_t start, uint64_t stop, int k, int threads, int* error);

/* The nth prime after start for n > 0, the |n|th before it for n < 0, the first prime >= start
 * for n = 0; PARPRIMES_NO_SUCH_PRIME when it would be past 2^64 - 1 or below 2. */
uint64_t parprimes_nth_prime(int64_t n, uint64_t start, int threads, int* error);

#ifdef __cplusplus
}
#endif
