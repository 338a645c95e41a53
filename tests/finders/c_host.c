/* A host program written in C that links both finder modules into one program: their C
 * interface, records and constants are usable from C, and their private names do not
 * clash. Calls all six finders at one bound and the range worker on the first batch's
 * ranges. Prints one line and exits 0 when everything agrees; otherwise names the first
 * disagreement on standard error and exits 1. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

typedef void (*finder_fn)(uint64_t upper_bound, uint64_t* size, uint64_t* result);

struct finder {
  const char* name;
  finder_fn fn;
};

enum { kBound = 100003, kCount = 9593, kLast = 100003 };

static int fail(const char* what, const char* name) {
  fprintf(stderr, "c_host: %s: %s\n", name, what);
  return 1;
}

int main(void) {
  const struct finder finders[] = {
      {"find_primes_single_naive", find_primes_single_naive},
      {"find_primes_multi_naive", find_primes_multi_naive},
      {"find_primes_open_mp_naive", find_primes_open_mp_naive},
      {"find_primes_single_filter", find_primes_single_filter},
      {"find_primes_multi_filter", find_primes_multi_filter},
      {"find_primes_open_mp_filter", find_primes_open_mp_filter},
  };
  const size_t finder_count = sizeof finders / sizeof finders[0];
  uint64_t* first = malloc(kCount * sizeof(uint64_t));
  uint64_t* result = malloc(kCount * sizeof(uint64_t));
  uint64_t values[700];
  PRIME_RST rst;
  THREAD_PARAM param;
  size_t f;
  if (first == NULL || result == NULL) return fail("cannot allocate", "main");

  for (f = 0; f < finder_count; ++f) {
    uint64_t size = 0;
    finders[f].fn(kBound, &size, f == 0 ? first : result);
    if (size != kCount) return fail("wrong count", finders[f].name);
    if (f > 0 && memcmp(first, result, kCount * sizeof(uint64_t)) != 0)
      return fail("primes differ from find_primes_single_naive", finders[f].name);
  }
  if (first[kCount - 1] != kLast) return fail("wrong last prime", finders[0].name);

  if (NUM_THREADS != 2 || BATCH_SIZE != 10000) return fail("unexpected constants", "main");
  rst.count = 0;
  rst.values = values;
  param.begin = 2;
  param.end = 1 + BATCH_SIZE / NUM_THREADS + 1;
  param.rst_ptr = &rst;
  if (calculate_part(&param) != &rst || rst.count != 669 || values[668] != 4999)
    return fail("wrong first range", "calculate_part");
  param.begin = param.end;
  param.end = BATCH_SIZE + 1;
  if (calculate_part(&param) != &rst || rst.count != 560 || values[0] != 5003 ||
      values[559] != 9973)
    return fail("wrong second range", "calculate_part");

  free(result);
  free(first);
  printf("c_host: all six finders agree: %d primes up to %d, the last %d\n", kCount, kBound,
         kLast);
  return 0;
}
