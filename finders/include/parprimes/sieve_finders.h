/// @file  sieve_finders.h
/// @brief Prime finders by a sieve over an array of bins: single-threaded, with two POSIX
///        threads, and with an OpenMP region of two threads.
///
/// Each finder writes every prime from 2 to upper_bound inclusive into result, ascending
/// from index 0, and sets *size to their number; nothing past the last prime is written.
/// The caller sizes result for all primes up to the bound. A call takes one signed 32-bit
/// bin per number from 1 to upper_bound (4 bytes a number) for its own duration, walks them
/// once and crosses out the multiples of every prime it meets; the parallel finders split
/// the long runs of multiples of the smallest primes into two blocks crossed out at the same
/// time, and give the single-threaded result for every bound, whatever the OpenMP runtime
/// grants and whether or not a thread can be started. upper_bound 0 gives 0 primes and
/// allocates nothing. A failed allocation prints one line on standard error and aborts.
/// All functions are reentrant. Link with -fopenmp -pthread; the header compiles as C and
/// as C++, and this module can be linked into one program with trial_finders.
#ifndef PARPRIMES_SIEVE_FINDERS_H
#define PARPRIMES_SIEVE_FINDERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void find_primes_single_filter(uint64_t upper_bound, uint64_t* size, uint64_t* result);
void find_primes_multi_filter(uint64_t upper_bound, uint64_t* size, uint64_t* result);
void find_primes_open_mp_filter(uint64_t upper_bound, uint64_t* size, uint64_t* result);

#ifdef __cplusplus
}
#endif

#endif  // PARPRIMES_SIEVE_FINDERS_H
