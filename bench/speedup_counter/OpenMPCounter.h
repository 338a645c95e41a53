/// @file  OpenMPCounter.h
/// @brief Counts the primes from 2 to N by trial division, on the calling thread or with an
///        OpenMP team, so that the two can be timed against each other. Numbers, bounds and
///        counts are signed 32-bit integers; bounds up to INT_MAX are handled.
#pragma once

class OpenMPCounter {
 public:
  OpenMPCounter() = delete;  // class-level operations only

  /// True when n is prime: no divisor from 2 to the truncated square root of n.
  static bool isPrime(int n);

  /// The number of primes from 2 to N inclusive, counted on the calling thread.
  static int countPrimeSerial(int N);

  /// The same number, counted by an OpenMP team under the static schedule. For N > 1 it
  /// sets the thread count of the calling thread's later parallel regions to threadNum
  /// (omp_set_num_threads); for N <= 1 it returns 0 and changes nothing.
  static int countPrimeParallelOpenMP(int N, int threadNum);
};
