// The generator's driver, shared by stepgen_serial and stepgen_omp.
//
//   stepgen_serial BOUND [--no-print]
//
// Prints every prime up to BOUND as "2 3 5 ..." with no line end. Exit status 1 when no
// argument is given, 2 when the first argument holds no number (or one this program cannot
// handle), 3 when what it printed could not all be written (a full disk, a closed standard
// output), else 0. Nothing is ever written to standard error.
//
// The odd primes found so far live in the prime store. Superstep by superstep the kernel
// tests the odd candidates above the current base up to its square, so every candidate's
// divisors are already stored; the base runs 3, 9, 81, 6561, 43046721.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bound_argument.h"
#include "prime_module.h"

namespace {

void freeStore(PrimeStore& store) {
  for (StepArray* step : store) delete step;
  store.clear();
}

// The exit status of a run that printed: 0 when everything printed reached standard output,
// 3 when any of it was lost. A write error sticks to the stream, so checking once after the
// last write covers every earlier one; closing the stream here (rather than at exit) also
// catches an error that only the final flush or the close itself reports. A run that printed
// nothing has lost nothing and is not checked: it exits 0 even with standard output closed.
int printedStatus() {
  const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const bool closed = std::fclose(stdout) == 0;
  return flushed && closed ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) return 1;
  const bool noPrint = argc >= 3 && std::strcmp(argv[2], "--no-print") == 0;

  uint64_t bound = 0;
  if (stepgen::readBound(argv[1], &bound) == stepgen::BoundReading::kNoNumber) return 2;
  if (bound <= 1) return 0;
  if (!noPrint) std::printf("%d", 2);
  if (bound == 2) return noPrint ? 0 : printedStatus();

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
  return noPrint ? 0 : printedStatus();
}
