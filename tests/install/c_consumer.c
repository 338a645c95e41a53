/* A C program built against an installed parprimes with the C compiler alone, through
 * `pkg-config --cflags --libs parprimes` and through a C-only CMake project: the installed
 * headers compile as C and each carries every link flag. Sizes result with an upper bound on
 * pi(x), finds the primes up to 1000000 with the sieve (OpenMP) and with trial division (POSIX
 * threads), counts them with the engine's C side, and prints the count when all three agree
 * with each other and with pi(10^6) = 78498 (and the engine's nth prime and twin count agree
 * too); exits 1 otherwise. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <parprimes/segsieve.h>
#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

/* pi(x) <= x / (ln x - 1.1) for x >= 60184 (Dusart); below that, x / 2 + 2 is enough. */
static uint64_t prime_count_bound(uint64_t x) {
  if (x < 60184) return x / 2 + 2;
  return (uint64_t)((double)x / (log((double)x) - 1.1)) + 1;
}

int main(void) {
  const uint64_t bound = 1000000;
  const uint64_t room = prime_count_bound(bound);
  uint64_t* sieved = malloc(room * sizeof(uint64_t));
  uint64_t* divided = malloc(room * sizeof(uint64_t));
  uint64_t sieved_count = 0;
  uint64_t divided_count = 0;
  if (sieved == NULL || divided == NULL) return 1;

  find_primes_open_mp_filter(bound, &sieved_count, sieved);
  find_primes_multi_naive(bound, &divided_count, divided);
  if (sieved_count != 78498 || divided_count != sieved_count ||
      memcmp(sieved, divided, sieved_count * sizeof(uint64_t)) != 0) {
    fprintf(stderr, "c_consumer: the finders disagree: %llu and %llu primes\n",
            (unsigned long long)sieved_count, (unsigned long long)divided_count);
    return 1;
  }
  int error = -1;
  const uint64_t counted = parprimes_count(0, bound, 0, &error);
  if (error != PARPRIMES_OK || counted != sieved_count) {
    fprintf(stderr, "c_consumer: the engine counted %llu primes (error %d)\n",
            (unsigned long long)counted, error);
    return 1;
  }
  /* The same count's last prime, and its twins (8169 pairs below 10^6). */
  const uint64_t last = parprimes_nth_prime((int64_t)counted, 0, 0, &error);
  if (error != PARPRIMES_OK || last != sieved[sieved_count - 1]) {
    fprintf(stderr, "c_consumer: the engine's %lluth prime is %llu (error %d)\n",
            (unsigned long long)counted, (unsigned long long)last, error);
    return 1;
  }
  const uint64_t twins = parprimes_count_tuplets(0, bound, 2, 0, &error);
  if (error != PARPRIMES_OK || twins != 8169) {
    fprintf(stderr, "c_consumer: the engine counted %llu twins (error %d)\n",
            (unsigned long long)twins, error);
    return 1;
  }
  if (parprimes_count_tuplets(0, bound, 7, 0, &error) != 0 || error != PARPRIMES_INVALID_TUPLET) {
    fprintf(stderr, "c_consumer: 7-tuplets were not refused (error %d)\n", error);
    return 1;
  }
  printf("%llu\n", (unsigned long long)sieved_count);
  free(divided);
  free(sieved);
  return 0;
}
