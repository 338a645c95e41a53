#include "OpenMPCounter.h"

#include <omp.h>

#include <cmath>
#include <cstdint>

bool OpenMPCounter::isPrime(int n) {
  if (n <= 1) return false;
  // The square root of a perfect square is exact, so its root is tried as a divisor.
  const int sqt = static_cast<int>(std::sqrt(static_cast<double>(n)));
  for (int i = 2; i <= sqt; ++i) {
    if (n % i == 0) return false;
  }
  return true;
}

// The loop counters are 64-bit so that N = INT_MAX ends the loop instead of overflowing.

int OpenMPCounter::countPrimeSerial(int N) {
  if (N <= 1) return 0;
  int cnt = 0;
  for (std::int64_t i = 2; i <= N; ++i) {
    if (isPrime(static_cast<int>(i))) ++cnt;
  }
  return cnt;
}

int OpenMPCounter::countPrimeParallelOpenMP(int N, int threadNum) {
  if (N <= 1) return 0;
  int cnt = 0;
  omp_set_num_threads(threadNum);
  // One contiguous block per thread; each thread counts into its own copy of cnt, and the
  // copies are added once at the end.
#pragma omp parallel for schedule(static) reduction(+ : cnt)
  for (std::int64_t i = 2; i <= N; ++i) {
    if (isPrime(static_cast<int>(i))) ++cnt;
  }
  return cnt;
}
