#include <parprimes/segmented_finders.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <parprimes/segsieve.h>

namespace {

// Sieves [0, upper_bound] with `threads` (0: the default team) straight into result: with a
// team, each chunk's primes go to their place in result from the thread that sieved them.
void find(uint64_t upper_bound, uint64_t* size, uint64_t* result, int threads) noexcept {
  try {
    *size = parprimes::segsieve::Sieve(upper_bound, threads,
                                       parprimes::segsieve::SievingPrimes::resieved)
                .fill(0, upper_bound, threads, result);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "segmented finder: %s\n", e.what());
    std::abort();
  }
}

}  // namespace

extern "C" void find_primes_single_segmented(uint64_t upper_bound, uint64_t* size,
                                             uint64_t* result) {
  find(upper_bound, size, result, 1);
}

extern "C" void find_primes_open_mp_segmented(uint64_t upper_bound, uint64_t* size,
                                              uint64_t* result) {
  find(upper_bound, size, result, 0);
}
