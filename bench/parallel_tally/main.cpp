// parallel_tally: counts the primes up to 10000000 with an OpenMP team of 8 and prints
//
//   Parallel calculate begins
//   result is 664579
//   costs 1712 ms
//
// The milliseconds are wall time and cover the first two lines and the count between them.
// Takes no arguments. Exits with 0, or with 3 when the lines could not all be written (a full
// disk, a closed standard output); nothing is written to standard error.
#include <cstdio>

#include "PrimeCaculate.h"
#include "console_platform.h"

int main() {
  using parprimes::console::clockTicks;
  using parprimes::console::Ticks;

  const int number = 10000000;
  const PrimeCaculate primeCaculate;

  const Ticks begin = clockTicks();
  std::puts("Parallel calculate begins");
  const int count = primeCaculate.caculate_prime_parallel(number);
  std::printf("result is %d\n", count);
  const Ticks end = clockTicks();
  std::printf("costs %d ms\n", end - begin);
  return parprimes::console::outputStatus();
}
