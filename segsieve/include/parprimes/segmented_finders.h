/// @file  segmented_finders.h
/// @brief Prime finders built on the segsieve engine: single-threaded, and with the OpenMP
///        runtime's default team.
///
/// Each finder writes every prime from 2 to upper_bound inclusive into result, ascending
/// from index 0, and sets *size to their number; nothing past the last prime is written.
/// The caller sizes result for all primes up to the bound. Memory of their own: about
/// sqrt(upper_bound) / 30 bytes of sieving primes plus a cache-sized segment (and up to one
/// chunk's primes, a few MB, buffered) per thread, whatever the bound. The OpenMP finder's
/// threads write each chunk's primes into result themselves, at the chunk's offset (the
/// number of primes before it), and it gives the single-threaded result for every bound,
/// whatever team the runtime grants. A failed
/// allocation prints one line on standard error and aborts. Both are reentrant. Link with
/// -fopenmp and the C++ runtime (the engine is C++); the header compiles as C and as C++.
#ifndef PARPRIMES_SEGMENTED_FINDERS_H
#define PARPRIMES_SEGMENTED_FINDERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void find_primes_single_segmented(uint64_t upper_bound, uint64_t* size, uint64_t* result);
void find_primes_open_mp_segmented(uint64_t upper_bound, uint64_t* size, uint64_t* result);

#ifdef __cplusplus
}
#endif

#endif  // PARPRIMES_SEGMENTED_FINDERS_H
