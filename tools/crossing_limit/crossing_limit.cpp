// crossing_limit: how close segsieve's crossing off comes to this machine's limit. Crossing off
// is one byte read, ANDed and written back per multiple. This program times a plain loop of
// byte stores over one segment (store_bytes: the ceiling, a store an instruction), then counts the
// primes up to STOP with the engine on one thread and sets its crossings per second (the multiples
// of the sieving primes past the pre-sieve's, counted exactly for the wheel of 30) against the
// loop's.
//
//   crossing_limit [STOP]     (default 1e10; up to 1e12, where every sieving prime is small
//                              or medium and so crosses off over the wheel of 30)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cache_size.h"
#include "presieve.h"
#include <parprimes/segsieve.h>

namespace {

using Clock = std::chrono::steady_clock;

// How many m in [1, x] are coprime to 30.
uint64_t coprime_to_30(uint64_t x) {
  static constexpr uint8_t kUpTo[30] = {0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4,
                                        4, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 8};
  return 8 * (x / 30) + kUpTo[x % 30];
}

// The engine's crossings for [0, stop]: each sieving prime p past the pre-sieved ones, up to
// sqrt(stop), crosses
// off p m for every m coprime to 30 from p on.
uint64_t crossings(uint64_t stop) {
  const uint64_t root = parprimes::segsieve::isqrt(stop);
  std::vector<bool> composite(root + 1);
  uint64_t total = 0;
  for (uint64_t p = 2; p <= root; ++p) {
    if (composite[p]) continue;
    for (uint64_t m = p * p; m <= root; m += p) composite[m] = true;
    if (p > parprimes::segsieve::kLargestPresieved)
      total += coprime_to_30(stop / p) - coprime_to_30(p - 1);
  }
  return total;
}

// One byte store per byte of the segment, a store an instruction (volatile: not merged into
// wider stores): crossing off needs at least one store per multiple, so no sieve of bytes
// crosses off faster than this loop stores. Returns the bytes stored.
uint64_t store_bytes(uint8_t* seg, uint64_t len, uint8_t mask) {
  volatile uint8_t* const bytes = seg;
  for (uint64_t i = 0; i < len; ++i) bytes[i] = mask;
  return len;
}

// The plain loop's byte operations per second, over at least 0.3 s.
double plain_rate(uint64_t len) {
  std::vector<uint8_t> seg(len, 0xFF);
  uint64_t bytes = 0;
  const auto began = Clock::now();
  std::chrono::duration<double> took{};
  for (uint8_t round = 0; took.count() < 0.3; ++round) {
    bytes += store_bytes(seg.data(), len, static_cast<uint8_t>(0xF0 | round));
    took = Clock::now() - began;
  }
  volatile uint8_t keep = seg[len / 2];  // the loop's result is used
  (void)keep;
  return static_cast<double>(bytes) / took.count();
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t stop = 10'000'000'000;
  if (argc > 2 ||
      (argc == 2 && std::string(argv[1]).find_first_not_of("0123456789") != std::string::npos)) {
    std::fprintf(stderr, "usage: crossing_limit [STOP]   (STOP in digits, 10^6 to 10^12)\n");
    return 2;
  }
  if (argc == 2) stop = std::strtoull(argv[1], nullptr, 10);
  if (stop < 1'000'000 || stop > 1'000'000'000'000) {
    std::fprintf(stderr, "crossing_limit: STOP must be from 10^6 to 10^12\n");
    return 2;
  }
  const uint64_t segment = parprimes::segsieve::segment_bytes();
  const double plain = plain_rate(segment);
  double best = 1e300;
  uint64_t primes = 0;
  for (int run = 0; run < 3; ++run) {
    const auto began = Clock::now();
    primes = parprimes::segsieve::count(0, stop, 1);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - began).count());
  }
  const uint64_t crossed = crossings(stop);
  const double rate = static_cast<double>(crossed) / best;
  std::printf("segment: %llu KiB\n", static_cast<unsigned long long>(segment >> 10));
  std::printf("plain loop of byte stores over one segment: %.2f G/s\n", plain * 1e-9);
  std::printf("count of [0, %llu] on 1 thread: %llu primes in %.3f s, %.2f G numbers/s\n",
              static_cast<unsigned long long>(stop), static_cast<unsigned long long>(primes), best,
              static_cast<double>(stop) / best * 1e-9);
  std::printf("crossings: %llu, %.2f G/s = %.0f%% of the plain loop's rate\n",
              static_cast<unsigned long long>(crossed), rate * 1e-9, 100 * rate / plain);
  return 0;
}
