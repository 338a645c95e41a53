// Trial-division prime finders. Every candidate is tested on its own by dividing it by every
// integer from 2 up to its truncated square root; the batched finders cut the candidates
// into batches of BATCH_SIZE and each batch into NUM_THREADS ranges of equal length, test
// the ranges at the same time with calculate_part and append the ranges' primes in order.
#include <parprimes/trial_finders.h>

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
const uint64_t NUM_THREADS = 2;
const uint64_t BATCH_SIZE = 10000;
}

namespace {

constexpr uint64_t kRangeLength = BATCH_SIZE / NUM_THREADS;
static_assert(BATCH_SIZE % NUM_THREADS == 0, "the ranges of a batch must tile it");

[[noreturn]] void fail(const char* finder, const char* what) {
  std::fprintf(stderr, "trial_finders: %s: %s\n", finder, what);
  std::abort();
}

// The square root is taken once per candidate; every integer from 2 up to it is tried,
// even ones included, and the first that divides the candidate ends the test.
inline bool passes_trial_division(uint64_t candidate) {
  const auto dividend_bound = static_cast<uint64_t>(std::sqrt(static_cast<double>(candidate)));
  for (uint64_t i = 2; i <= dividend_bound; ++i)
    if (candidate % i == 0) return false;
  return true;
}

// Range i of the batch with base l covers l + kRangeLength * i + 1 up to kRangeLength
// numbers, never starts below 2 and never reaches above upper_bound. A range that starts
// above upper_bound is empty (end below begin).
inline void set_range(THREAD_PARAM* param, uint64_t l, uint64_t i, uint64_t upper_bound) {
  const uint64_t begin = l + kRangeLength * i + 1;
  param->begin = begin == 1 ? 2 : begin;
  param->end = std::min(begin + kRangeLength, upper_bound + 1);
}

// The per-call buffers, result records and parameter records of the batched finders.
// Buffer k holds the primes of one range, so it is sized for one range, not for the bound.
class RangeBuffers {
 public:
  RangeBuffers(uint64_t upper_bound, const char* finder) {
    const uint64_t capacity = std::min(upper_bound, kRangeLength);
    for (uint64_t k = 0; k < NUM_THREADS; ++k) {
      values_[k] = static_cast<uint64_t*>(std::malloc(capacity * sizeof(uint64_t)));
      if (values_[k] == nullptr) fail(finder, "cannot allocate a range buffer");
      rst_[k] = PRIME_RST{0, values_[k]};
      param[k] = THREAD_PARAM{0, 0, &rst_[k]};
    }
  }
  ~RangeBuffers() {
    for (uint64_t k = 0; k < NUM_THREADS; ++k) std::free(values_[k]);
  }
  RangeBuffers(const RangeBuffers&) = delete;
  RangeBuffers& operator=(const RangeBuffers&) = delete;

  // Appends the primes of every range of the batch, in range order, at result[*size].
  void merge(uint64_t* result, uint64_t* size) const {
    for (uint64_t k = 0; k < NUM_THREADS; ++k) {
      const PRIME_RST temp_rst = rst_[k];
      std::memcpy(result + *size, temp_rst.values, temp_rst.count * sizeof(uint64_t));
      *size += temp_rst.count;
    }
  }

  THREAD_PARAM param[NUM_THREADS];

 private:
  uint64_t* values_[NUM_THREADS];
  PRIME_RST rst_[NUM_THREADS];
};

}  // namespace

extern "C" {

void* calculate_part(void* ptr) {
  const THREAD_PARAM* param = static_cast<const THREAD_PARAM*>(ptr);
  PRIME_RST* rst = param->rst_ptr;
  uint64_t* values = rst->values;
  const uint64_t end = param->end;
  uint64_t next_rst_idx = 0;
  // 0 and 1 have no divisor to try and would pass the test.
  for (uint64_t candidate = std::max<uint64_t>(param->begin, 2); candidate < end; ++candidate)
    if (passes_trial_division(candidate)) values[next_rst_idx++] = candidate;
  rst->count = next_rst_idx;
  return rst;
}

void find_primes_single_naive(uint64_t upper_bound, uint64_t* size, uint64_t* result) {
  uint64_t next_rst_idx = 0;
  for (uint64_t candidate = 2; candidate <= upper_bound; ++candidate)
    if (passes_trial_division(candidate)) result[next_rst_idx++] = candidate;
  *size = next_rst_idx;
}

void find_primes_multi_naive(uint64_t upper_bound, uint64_t* size, uint64_t* result) {
  *size = 0;
  if (upper_bound == 0) return;
  RangeBuffers buffers(upper_bound, "find_primes_multi_naive");
  for (uint64_t l = 0; l < upper_bound; l += BATCH_SIZE) {
    pthread_t threads[NUM_THREADS];
    bool started[NUM_THREADS];
    for (uint64_t i = 0; i < NUM_THREADS; ++i) {
      set_range(&buffers.param[i], l, i, upper_bound);
      started[i] = pthread_create(&threads[i], nullptr, calculate_part, &buffers.param[i]) == 0;
    }
    // A range whose thread could not be started is tested here while the others run.
    for (uint64_t i = 0; i < NUM_THREADS; ++i)
      if (!started[i]) calculate_part(&buffers.param[i]);
    for (uint64_t i = 0; i < NUM_THREADS; ++i)
      if (started[i] && pthread_join(threads[i], nullptr) != 0)
        fail("find_primes_multi_naive", "cannot join a range thread");
    buffers.merge(result, size);
  }
}

void find_primes_open_mp_naive(uint64_t upper_bound, uint64_t* size, uint64_t* result) {
  *size = 0;
  if (upper_bound == 0) return;
  RangeBuffers buffers(upper_bound, "find_primes_open_mp_naive");
  for (uint64_t l = 0; l < upper_bound; l += BATCH_SIZE) {
#pragma omp parallel num_threads(static_cast<int>(NUM_THREADS))
    {
      // Member m takes ranges m, m + team, ...: with the full team that is its own range,
      // and a smaller team (a nested call with nesting off, a thread limit) still tests
      // every range of the batch.
      const auto team = static_cast<uint64_t>(omp_get_num_threads());
      for (auto i = static_cast<uint64_t>(omp_get_thread_num()); i < NUM_THREADS; i += team) {
        set_range(&buffers.param[i], l, i, upper_bound);
        calculate_part(&buffers.param[i]);
      }
    }
    buffers.merge(result, size);
  }
}

}  // extern "C"
