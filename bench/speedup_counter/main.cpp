// speedup_counter: counts the primes up to 1000000 on one thread and then with an OpenMP
// team of 8, and prints both counts with their times in seconds and, last, the speed-up
// (serial time / parallel time):
//
//   Serial:
//   78498 0.292
//   Parallel OpenMP:
//   78498 0.157
//   1.85987
//
// Each time covers its count and the writing of its count. Takes no arguments. Exits with 0,
// or with 3 when the lines could not all be written (a full disk, a closed standard output);
// nothing is written to standard error.
#include <iostream>

#include "OpenMPCounter.h"
#include "console_platform.h"

namespace {

using parprimes::console::clockTicks;
using parprimes::console::Ticks;

// Seconds of wall time elapsed since the reading `start`.
double getTimeDuration(Ticks start) {
  const Ticks ticks = clockTicks() - start;
  return static_cast<double>(ticks) / 1000.0;
}

}  // namespace

int main() {
  const int N = 1000000;
  const int threadNum = 8;

  Ticks tStart = clockTicks();
  const int serialCount = OpenMPCounter::countPrimeSerial(N);
  std::cout << "Serial:" << std::endl << serialCount << " ";
  const double duration1 = getTimeDuration(tStart);
  std::cout << duration1 << std::endl;

  tStart = clockTicks();
  const int parallelCount = OpenMPCounter::countPrimeParallelOpenMP(N, threadNum);
  std::cout << "Parallel OpenMP:" << std::endl << parallelCount << " ";
  const double duration2 = getTimeDuration(tStart);
  std::cout << duration2 << std::endl;

  // Not guarded: a parallel time of 0 gives an infinity (or a NaN), printed as the stream
  // prints it.
  std::cout << duration1 / duration2 << std::endl;
  return parprimes::console::outputStatus();  // std::cout writes through stdout
}
