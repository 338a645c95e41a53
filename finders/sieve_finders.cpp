// Sieve prime finders over an array of bins, one signed 32-bit bin per number from 1 to the
// bound (the number n in bin n - 1; 0 standing, 1 crossed out). The walk goes once from the
// bottom: every bin it finds standing is a prime, which is stored and whose multiples are
// then crossed out. The parallel finders split the run of multiples of a prime into
// NUM_THREADS blocks, crossed out at the same time, when every block but the last would
// hold at least THRESHOLD multiples; shorter runs are crossed out on the calling thread.
#include <parprimes/sieve_finders.h>

#include <omp.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t NUM_THREADS = 2;
constexpr uint64_t THRESHOLD = 5000;

// One block of a split run: the bins from begin up to end (exclusive), every step-th.
struct THREAD_PARAM {
  int32_t* begin;
  int32_t* end;
  uint64_t step;
};

[[noreturn]] void fail(const char* finder, const char* what) {
  std::fprintf(stderr, "sieve_finders: %s: %s\n", finder, what);
  std::abort();
}

// The first bin still standing in [ptr, end_ptr), or end_ptr. Never reads end_ptr.
int32_t* move_to_next_prime(int32_t* ptr, const int32_t* end_ptr) {
  while (ptr != end_ptr && *ptr != 0) ++ptr;
  return ptr;
}

// Crosses out begin, begin + step, ... before end. The number of bins is worked out first,
// so the loop is a plain strided store that never forms a position past end.
void set_bins_not_prime(int32_t* begin, const int32_t* end, uint64_t step) {
  if (begin >= end) return;
  const uint64_t count = (static_cast<uint64_t>(end - begin) - 1) / step + 1;
  for (uint64_t k = 0; k < count; ++k) begin[k * step] = 1;
}

void* set_bins_not_prime_2(void* ptr) {
  const THREAD_PARAM* param = static_cast<const THREAD_PARAM*>(ptr);
  set_bins_not_prime(param->begin, param->end, param->step);
  return ptr;
}

// The bins of one call, for the numbers 1 to upper_bound: all standing but the number 1.
class Bins {
 public:
  Bins(uint64_t upper_bound, const char* finder) {
    if (upper_bound > SIZE_MAX / sizeof(int32_t)) fail(finder, "cannot allocate the bins");
    const size_t bytes = static_cast<size_t>(upper_bound) * sizeof(int32_t);
    first = static_cast<int32_t*>(std::malloc(bytes));
    if (first == nullptr) fail(finder, "cannot allocate the bins");
    std::memset(first, 0, bytes);
    first[0] = 1;
    end = first + upper_bound;
  }
  ~Bins() { std::free(first); }
  Bins(const Bins&) = delete;
  Bins& operator=(const Bins&) = delete;

  int32_t* first;
  int32_t* end;
};

// Crosses out 2 x prime, 3 x prime, ... up to the bound, on the calling thread.
inline void cross_out_multiples(int32_t* index, const int32_t* end, uint64_t prime) {
  if (static_cast<uint64_t>(end - index) > prime) set_bins_not_prime(index + prime, end, prime);
}

// Walks the bins from the bottom and returns the number of primes stored in result. The
// run of a prime is split, by split_run(params, index, prime, batch_size), when
// batch_number = R / (NUM_THREADS x prime) reaches THRESHOLD, R being the number of bins
// from the prime's own bin to the end; block t then starts at index + t x batch_size (a
// multiple of the prime) and the last block runs to the end. R falls and the prime grows as
// the walk goes on, so no prime above (upper_bound + 1) / (NUM_THREADS x THRESHOLD + 1),
// the last that can be split, needs the division.
template <typename SplitRun>
uint64_t walk(const Bins& bins, uint64_t* result, uint64_t split_limit, SplitRun split_run) {
  THREAD_PARAM params[NUM_THREADS];
  int32_t* const end = bins.end;
  uint64_t next_rst_idx = 0;
  for (int32_t* index = move_to_next_prime(bins.first, end); index != end;
       index = move_to_next_prime(index + 1, end)) {
    const auto prime = static_cast<uint64_t>(index - bins.first) + 1;
    result[next_rst_idx++] = prime;
    if (prime <= split_limit) {
      const uint64_t batch_number = static_cast<uint64_t>(end - index) / (NUM_THREADS * prime);
      if (batch_number >= THRESHOLD) {
        split_run(params, index, end, prime, batch_number * prime);
        continue;
      }
    }
    cross_out_multiples(index, end, prime);
  }
  return next_rst_idx;
}

inline uint64_t split_limit(uint64_t upper_bound) {
  return (upper_bound + 1) / (NUM_THREADS * THRESHOLD + 1);
}

void no_split(THREAD_PARAM*, int32_t*, int32_t*, uint64_t, uint64_t) {}

// Block t of a split: t x batch_size bins past the prime's own bin, batch_size bins long,
// the last block to the end of the bins.
inline THREAD_PARAM block(int32_t* index, int32_t* end, uint64_t prime, uint64_t batch_size,
                          uint64_t t) {
  int32_t* const t_end = t + 1 == NUM_THREADS ? end : index + (t + 1) * batch_size;
  return THREAD_PARAM{index + t * batch_size, t_end, prime};
}

void split_with_threads(THREAD_PARAM* params, int32_t* index, int32_t* end, uint64_t prime,
                        uint64_t batch_size) {
  pthread_t threads[NUM_THREADS];
  bool started[NUM_THREADS];
  for (uint64_t t = 0; t < NUM_THREADS; ++t) {
    params[t] = block(index, end, prime, batch_size, t);
    started[t] = pthread_create(&threads[t], nullptr, set_bins_not_prime_2, &params[t]) == 0;
  }
  // A block whose thread could not be started is crossed out here, while the others run.
  for (uint64_t t = 0; t < NUM_THREADS; ++t)
    if (!started[t]) set_bins_not_prime_2(&params[t]);
  for (uint64_t t = 0; t < NUM_THREADS; ++t)
    if (started[t] && pthread_join(threads[t], nullptr) != 0)
      fail("find_primes_multi_filter", "cannot join a crossing-out thread");
}

void split_with_open_mp(THREAD_PARAM* params, int32_t* index, int32_t* end, uint64_t prime,
                        uint64_t batch_size) {
#pragma omp parallel num_threads(static_cast<int>(NUM_THREADS))
  {
    // Member m takes blocks m, m + team, ...: with the full team that is its own block, and
    // a smaller team (a nested call with nesting off, a thread limit) still crosses out
    // every block before the region ends.
    const auto team = static_cast<uint64_t>(omp_get_num_threads());
    for (auto t = static_cast<uint64_t>(omp_get_thread_num()); t < NUM_THREADS; t += team) {
      params[t] = block(index, end, prime, batch_size, t);
      set_bins_not_prime_2(&params[t]);
    }
  }
}

}  // namespace

extern "C" {

void find_primes_single_filter(uint64_t upper_bound, uint64_t* size, uint64_t* result) {
  uint64_t count = 0;
  if (upper_bound > 0) {
    const Bins bins(upper_bound, "find_primes_single_filter");
    count = walk(bins, result, 0, no_split);
  }
  *size = count;
}

void find_primes_multi_filter(uint64_t upper_bound, uint64_t* size, uint64_t* result) {
  *size = 0;
  if (upper_bound == 0) return;
  const Bins bins(upper_bound, "find_primes_multi_filter");
  *size = walk(bins, result, split_limit(upper_bound), split_with_threads);
}

void find_primes_open_mp_filter(uint64_t upper_bound, uint64_t* size, uint64_t* result) {
  *size = 0;
  if (upper_bound == 0) return;
  const Bins bins(upper_bound, "find_primes_open_mp_filter");
  *size = walk(bins, result, split_limit(upper_bound), split_with_open_mp);
}

}  // extern "C"
