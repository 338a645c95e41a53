#include "PrimeCaculate.h"

#include <omp.h>

#include <cmath>
#include <cstdint>

bool isPrime(int number) {
  if (number <= 1) return false;
  if (number == 2) return true;
  // The root stays a double; for a perfect square it is exact, so the root itself is tried.
  const double temp_sqrt = std::sqrt(static_cast<double>(number));
  bool flag = true;
  for (int i = 2; static_cast<double>(i) <= temp_sqrt; ++i) {
    if (number % i == 0) {
      flag = false;
      break;
    }
  }
  return flag;
}

// The loop counters are 64-bit so that number = INT_MAX ends the loop instead of
// overflowing.

int PrimeCaculate::caculate_prime_serial(int number) const {
  int count = 0;
  for (std::int64_t i = 1; i <= number; ++i) {
    if (isPrime(static_cast<int>(i))) ++count;
  }
  return count;
}

int PrimeCaculate::caculate_prime_parallel(int number) const {
  int count = 0;
  omp_set_num_threads(8);
  // One contiguous block per thread; each thread counts into its own copy of count, and the
  // copies are added once at the end.
#pragma omp parallel for schedule(static) reduction(+ : count)
  for (std::int64_t i = 1; i <= number; ++i) {
    if (isPrime(static_cast<int>(i))) ++count;
  }
  return count;
}
