// Serial kernel: tests a superstep's candidates one after another on the calling thread.
#include <cinttypes>
#include <cstdio>

#include "prime_module.h"

void primeModuleInit() {}

void primeSuperSteps(uint64_t first, uint64_t last, bool noPrint, const PrimeStore* primeStore,
                     StepArray* stepPrimes) {
  if (first > last) return;
  const PrimeStore& store = *primeStore;
  // Stepping by 2 from an odd first cannot overflow: last is far below 2^64.
  for (uint64_t candidate = first; candidate <= last; candidate += 2) {
    if (!isPrimeByStore(candidate, store)) continue;
    stepPrimes->push_back(candidate);
    if (!noPrint) std::printf(" %" PRIu64, candidate);
  }
}

void primeModuleDestroy() {}
