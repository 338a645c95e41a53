#include "segmented_finders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "segsieve.h"

namespace {

// Walks [0, upper_bound] with `threads` (0: the default team) straight into result.
void find(uint64_t upper_bound, uint64_t* size, uint64_t* result, int threads) noexcept {
  try {
    uint64_t n = 0;
    parprimes::segsieve::walk(0, upper_bound, threads, [&](std::span<const uint64_t> primes) {
      std::memcpy(result + n, primes.data(), primes.size_bytes());
      n += primes.size();
      return true;
    });
    *size = n;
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
