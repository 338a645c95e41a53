/// @file  trial_finders.h
/// @brief Prime finders by trial division: single-threaded, two POSIX threads per batch,
///        and an OpenMP region of two threads per batch.
///
/// Each finder writes every prime from 2 to upper_bound inclusive into result, ascending
/// from index 0, and sets *size to their number; nothing past the last prime is written.
/// The caller sizes result for all primes up to the bound; nothing is allocated for the
/// caller. The batched finders test BATCH_SIZE candidates per batch, split into NUM_THREADS
/// ranges of equal length, and give the single-threaded result for every bound, whatever
/// the OpenMP runtime grants and whether or not a thread can be started. A failed buffer
/// allocation prints one line on standard error and aborts. All functions are reentrant.
/// Link with -fopenmp -pthread -lm (pkg-config --libs parprimes when installed); the header
/// compiles as C and as C++.
#ifndef PARPRIMES_TRIAL_FINDERS_H
#define PARPRIMES_TRIAL_FINDERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The primes of one range: count values, ascending, in values (owned by whoever set it up).
typedef struct PRIME_RST {
  uint64_t count;
  uint64_t* values;
} PRIME_RST;

/// One range of candidates, [begin, end), and where its primes go.
typedef struct THREAD_PARAM {
  uint64_t begin;
  uint64_t end;
  PRIME_RST* rst_ptr;
} THREAD_PARAM;

/// Ranges, and workers, per batch of the batched finders.
extern const uint64_t NUM_THREADS;
/// Candidates per batch of the batched finders.
extern const uint64_t BATCH_SIZE;

void find_primes_single_naive(uint64_t upper_bound, uint64_t* size, uint64_t* result);
void find_primes_multi_naive(uint64_t upper_bound, uint64_t* size, uint64_t* result);
void find_primes_open_mp_naive(uint64_t upper_bound, uint64_t* size, uint64_t* result);

/// Range worker in the shape of a POSIX thread start routine. ptr is a THREAD_PARAM*; tests
/// every candidate of [begin, end) (0 and 1 are never recorded), writes the primes to
/// rst_ptr->values from index 0, sets rst_ptr->count and returns rst_ptr. An empty range
/// sets count to 0 and writes no value. values needs room for every prime of the range.
void* calculate_part(void* ptr);

#ifdef __cplusplus
}
#endif

#endif  // PARPRIMES_TRIAL_FINDERS_H
