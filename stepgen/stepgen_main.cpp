// The generator's driver, shared by stepgen_serial and stepgen_omp.
//
//   stepgen_serial BOUND [--no-print]
//
// Prints every prime up to BOUND as "2 3 5 ..." with no line end. Exit status 1 when no
// argument is given, 2 when the first argument holds no number (or one this program cannot
// handle), else 0. Nothing is ever written to standard error.
//
// The odd primes found so far live in the prime store. Superstep by superstep the kernel
// tests the odd candidates above the current base up to its square, so every candidate's
// divisors are already stored; the base runs 3, 9, 81, 6561, 43046721.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prime_module.h"

namespace {

// 3^32: from here on the square of the superstep base no longer fits 64 bits.
constexpr uint64_t kBoundLimit = 1853020188851841ULL;

enum class Parse { kNumber, kNoInput, kNoNumber };

// Reads the bound like sscanf("%ld"): leading white space, one optional sign, decimal digits
// up to the first other character. An empty or all-blank argument is "no input" (bound 0).
// Negative values, values past the 64-bit range and values from 3^32 on count as no number.
Parse parseBound(const char* text, uint64_t* bound) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '\0') return Parse::kNoInput;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(p, &end, 10);
  if (end == p) return Parse::kNoNumber;
  if (errno == ERANGE || value < 0 || static_cast<uint64_t>(value) >= kBoundLimit)
    return Parse::kNoNumber;
  *bound = static_cast<uint64_t>(value);
  return Parse::kNumber;
}

void freeStore(PrimeStore& store) {
  for (StepArray* step : store) delete step;
  store.clear();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) return 1;
  const bool noPrint = argc >= 3 && std::strcmp(argv[2], "--no-print") == 0;

  uint64_t bound = 0;
  if (parseBound(argv[1], &bound) == Parse::kNoNumber) return 2;
  if (bound <= 1) return 0;
  if (!noPrint) std::printf("%d", 2);
  if (bound == 2) return 0;

  PrimeStore store;
  store.push_back(new StepArray{3});
  if (!noPrint) std::printf(" %" PRIu64, uint64_t{3});

  primeModuleInit();
  for (uint64_t stepBase = 3; stepBase <= bound;) {
    auto* stepPrimes = new StepArray;
    const uint64_t square = stepBase * stepBase;
    primeSuperSteps(stepBase + 2, std::min(square, bound), noPrint, &store, stepPrimes);
    std::sort(stepPrimes->begin(), stepPrimes->end());
    store.push_back(stepPrimes);
    stepBase = square;
  }
  primeModuleDestroy();

  freeStore(store);
  return 0;
}
