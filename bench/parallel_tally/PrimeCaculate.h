/// @file  PrimeCaculate.h
/// @brief Counts the primes from 1 to a bound by trial division, on the calling thread or
///        with an OpenMP team of 8. Numbers, bounds and counts are signed 32-bit integers;
///        bounds up to INT_MAX are handled, and a bound below 2 counts no prime.
#pragma once

/// True when number is prime: no divisor from 2 up to its square root (compared as double).
bool isPrime(int number);

class PrimeCaculate {
 public:
  /// The number of primes from 1 to number inclusive, counted on the calling thread.
  int caculate_prime_serial(int number) const;

  /// The same number, counted by an OpenMP team under the static schedule. Sets the thread
  /// count of the calling thread's later parallel regions to 8, whatever the argument.
  int caculate_prime_parallel(int number) const;
};
