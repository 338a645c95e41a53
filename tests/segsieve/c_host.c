/* A host program written in C that links the segmented finders beside the two finder
 * modules of finders/: the C interface is real and no private names clash. Calls every
 * finder at one bound; prints one line and exits 0 when all agree, else names the first
 * disagreement on standard error and exits 1. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "segmented_finders.h"
#include "sieve_finders.h"
#include "trial_finders.h"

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
  printf("c_host: %d primes up to %d from every finder\n", kCount, kBound);
  free(first);
  free(result);
  return 0;
}
