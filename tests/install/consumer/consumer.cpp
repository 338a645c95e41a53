// A C++ program built by a CMake project of its own against an installed parprimes, found
// with find_package(parprimes): the exported targets bring the headers and every link flag.
// Finds the primes up to 1000000 with the sieve (OpenMP) and with trial division (POSIX
// threads) and prints the count when both agree with each other, with the segsieve engine's
// count and with pi(10^6) = 78498.
#include <parprimes/segsieve.h>
#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  constexpr std::uint64_t kBound = 1000000;
  std::vector<std::uint64_t> sieved(78498);
  std::vector<std::uint64_t> divided(78498);
  std::uint64_t sieved_count = 0;
  std::uint64_t divided_count = 0;
  find_primes_open_mp_filter(kBound, &sieved_count, sieved.data());
  find_primes_multi_naive(kBound, &divided_count, divided.data());
  const std::uint64_t engine_count = parprimes::segsieve::count(0, kBound, 2);
  if (sieved_count != 78498 || divided_count != sieved_count || sieved != divided ||
      engine_count != sieved_count) {
    std::fprintf(stderr, "consumer: the finders disagree\n");
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sieved_count));
  return 0;
}
