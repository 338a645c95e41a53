/// @file  prime_module.h
/// @brief The interface between the generator's driver and its kernel module.
///
/// The driver owns the prime store: a list of heap arrays that together hold every odd prime
/// found so far, ascending in list order and within each array. For each superstep it lends
/// the kernel a fresh, empty step array; primeSuperSteps appends to it every prime in
/// [first, last] (odd candidates only) and, unless noPrint is set, prints each as a blank
/// followed by its decimal value. The kernel only reads the store. The OpenMP kernel may append in
/// any order; the driver sorts each step array before storing it.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

using StepArray = std::vector<uint64_t>;
using PrimeStore = std::list<StepArray*>;

void primeModuleInit();
void primeSuperSteps(uint64_t first, uint64_t last, bool noPrint, const PrimeStore* primeStore,
                     StepArray* stepPrimes);
void primeModuleDestroy();

/// The per-candidate test both kernels share. Walks the store in list and index order: the
/// first stored prime whose square exceeds the candidate proves it prime, the first that
/// divides it proves it composite, and running out of stored primes proves it prime (the
/// driver never passes a candidate above the square of the largest number the store covers).
/// The early stop relies on the store being ascending.
inline bool isPrimeByStore(uint64_t candidate, const PrimeStore& store) {
  for (const StepArray* step : store) {
    for (const uint64_t p : *step) {
      if (p * p > candidate) return true;
      if (candidate % p == 0) return false;
    }
  }
  return true;
}
