// OpenMP kernel: one team per superstep shares the candidates in contiguous blocks (static
// schedule, no chunk). The store is read without locks: nobody writes it during a superstep.
// Appending and printing a prime happen together in the one critical section, so each prime
// is printed whole and exactly once; the order between threads is whatever timing gives.
#include <cinttypes>
#include <cstdio>

#include "prime_module.h"

void primeModuleInit() {}

void primeSuperSteps(uint64_t first, uint64_t last, bool noPrint, const PrimeStore* primeStore,
                     StepArray* stepPrimes) {
  const uint64_t count = first > last ? 0 : (last - first + 2) / 2;
  const PrimeStore& store = *primeStore;
#pragma omp parallel for schedule(static)
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t candidate = first + 2 * k;
    if (!isPrimeByStore(candidate, store)) continue;
#pragma omp critical
    {
      stepPrimes->push_back(candidate);
      if (!noPrint) std::printf(" %" PRIu64, candidate);
    }
  }
}

void primeModuleDestroy() {}
