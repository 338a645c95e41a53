/* A host program written in C that links the segmented finders beside the two finder
 * modules of finders/, and calls the engine's C side: the C interface is real and no private
 * names clash. Calls every finder at one bound and the engine's count and sum, near 2^64
 * too, and its error code for a thread count it refuses; prints one line and exits 0 when
 * all is as expected, else names the first difference on standard error and exits 1. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <parprimes/segmented_finders.h>
#include <parprimes/segsieve.h>
#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

typedef void (*finder_fn)(uint64_t upper_bound, uint64_t* size, uint64_t* result);

enum { kBound = 100003, kCount = 9593 };

int main(void) {
  const struct {
    const char* name;
    finder_fn fn;
  } finders[] = {
      {"find_primes_single_filter", find_primes_single_filter},
      {"find_primes_single_naive", find_primes_single_naive},
      {"find_primes_single_segmented", find_primes_single_segmented},
      {"find_primes_open_mp_segmented", find_primes_open_mp_segmented},
  };
  uint64_t* first = malloc(kCount * sizeof(uint64_t));
  uint64_t* result = malloc(kCount * sizeof(uint64_t));
  if (first == NULL || result == NULL) return 1;
  uint64_t first_size = 0;
  finders[0].fn(kBound, &first_size, first);
  for (size_t k = 0; k < sizeof finders / sizeof finders[0]; ++k) {
    uint64_t size = 0;
    finders[k].fn(kBound, &size, result);
    if (size != kCount || first_size != kCount ||
        memcmp(first, result, kCount * sizeof(uint64_t)) != 0) {
      fprintf(stderr, "c_host: %s: the primes differ\n", finders[k].name);
      return 1;
    }
  }
  /* The engine: pi(10^6), the sum of the primes below 100 (1060), the primes of the last
   * thousand numbers below 2^64, and a refused thread count with its code and no result. */
  const struct {
    uint64_t start, stop;
    int threads;
    uint64_t count, sum;
    int error;
  } calls[] = {
      {0, 1000000, 2, 78498, 37550402023ULL, PARPRIMES_OK},   {0, 100, 0, 25, 1060, PARPRIMES_OK},
      {UINT64_MAX - 999, UINT64_MAX, 3, 21, 0, PARPRIMES_OK}, {10, 1, 1, 0, 0, PARPRIMES_OK},
      {0, 100, 2000, 0, 0, PARPRIMES_INVALID_THREADS},
  };
  for (size_t k = 0; k < sizeof calls / sizeof calls[0]; ++k) {
    int error = -1;
    uint64_t sum = 1;
    const uint64_t count =
        parprimes_count_sum(calls[k].start, calls[k].stop, calls[k].threads, &sum, &error);
    int plain_error = -1;
    const uint64_t plain =
        parprimes_count(calls[k].start, calls[k].stop, calls[k].threads, &plain_error);
    if (count != calls[k].count || plain != count || error != calls[k].error ||
        plain_error != error || (calls[k].sum != 0 && sum != calls[k].sum) ||
        (error != PARPRIMES_OK && sum != 0)) {
      fprintf(stderr, "c_host: engine call %u: count %llu (plain %llu), sum %llu, error %d\n",
              (unsigned)k, (unsigned long long)count, (unsigned long long)plain,
              (unsigned long long)sum, error);
      return 1;
    }
  }
  int nth_error = -1;
  if (parprimes_nth_prime(2, 100, 2, &nth_error) != 103 || nth_error != PARPRIMES_OK ||
      parprimes_nth_prime(-1, 100, 1, NULL) != 97 ||
      parprimes_nth_prime(1, UINT64_MAX - 58, 1, &nth_error) != 0 ||
      nth_error != PARPRIMES_NO_SUCH_PRIME) {
    fprintf(stderr, "c_host: the nth prime differs (error %d)\n", nth_error);
    return 1;
  }
  int tuplet_error = -1;
  if (parprimes_count_tuplets(0, 100, 2, 1, &tuplet_error) != 8 || tuplet_error != PARPRIMES_OK ||
      parprimes_count_tuplets(0, 1000000, 6, 2, NULL) != 5 ||
      parprimes_count_tuplets(0, 100, 0, 1, &tuplet_error) != 0 ||
      tuplet_error != PARPRIMES_INVALID_TUPLET) {
    fprintf(stderr, "c_host: the tuplet counts differ (error %d)\n", tuplet_error);
    return 1;
  }
  if (parprimes_count(0, 30, 1, NULL) != 10) {
    fprintf(stderr, "c_host: the count without an error code differs\n");
    return 1;
  }
  printf("c_host: %d primes up to %d from every finder; the engine's C side agrees\n", kCount,
         kBound);
  free(first);
  free(result);
  return 0;
}
