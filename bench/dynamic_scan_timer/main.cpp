// dynamic_scan_timer BOUND
//
// Tests every number from 3 to BOUND for primality with an OpenMP team of 5 threads that take
// the numbers one at a time (dynamic schedule, chunk 1), and prints the wall time that took
// as "花费时间：%.4f秒" in GBK bytes, with no line end. The answers are discarded: the scan
// is the workload being timed. A missing argument, or one without leading digits, is bound
// 0: nothing is scanned. Exits with 0, or with 3 when the message could not be written (a
// full disk, a closed standard output); nothing is written to standard error.
//
// The test suite compiles this unit with PARPRIMES_OMIT_MAIN defined, to call isPrime
// directly.
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "console_platform.h"

namespace {

// 1 when no divisor of n lies between 2 and the truncated square root of n, else 0; n >= 0.
// Every divisor in that range is tried, also after one is found, so that a call costs the
// same (root - 1) divisions whether n is prime or not.
int isPrime(int n) {
  const int root = static_cast<int>(std::sqrt(static_cast<double>(n)));
  int flag = 1;
  for (int i = 2; i <= root; ++i) {
    const int q = n / i;
    if (i * q == n) flag = 0;
  }
  return flag;
}

}  // namespace

#ifndef PARPRIMES_OMIT_MAIN
int main(int argc, char** argv) {
  using parprimes::console::clockTicks;
  using parprimes::console::Ticks;

  omp_set_num_threads(5);
  const Ticks start = clockTicks();
  const int bound = parprimes::console::intArgument(argc, argv, 1);
  // The loop runs in 64 bits so that bound = INT_MAX ends it instead of overflowing.
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t n = 3; n <= bound; ++n) {
    parprimes::console::discard(isPrime(static_cast<int>(n)));
  }
  const Ticks end = clockTicks();
  // "花费时间：" and "秒" in GBK.
  std::printf("\xBB\xA8\xB7\xD1\xCA\xB1\xBC\xE4\xA3\xBA%.4f\xC3\xEB",
              static_cast<double>((end - start) / 1000.0L));
  return parprimes::console::outputStatus();
}
#endif
