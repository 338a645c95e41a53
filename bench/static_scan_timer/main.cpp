// static_scan_timer BOUND
//
// Tests every number from 2 to BOUND for primality with an OpenMP team of the runtime's
// default size (OMP_NUM_THREADS), each thread taking one contiguous block of the numbers,
// and prints the wall time that took as "openMP程序花费时间为：%.4f秒" in GBK bytes, with no
// line end. The answers are discarded: the scan is the workload being timed. A missing
// argument, or one without leading digits, is bound 0: nothing is scanned. Exits with 0, or
// with 3 when the message could not be written (a full disk, a closed standard output);
// nothing is written to standard error.
//
// The test suite compiles this unit with PARPRIMES_OMIT_MAIN defined, to call
// IsPrimeNumber and the block division directly.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "console_platform.h"

namespace {

// 1 when no number from 2 to n - 1 divides n, else 0; 1 for every n <= 2. Stops at the
// first divisor, so a prime p costs p - 2 divisions.
int IsPrimeNumber(int n) {
  int flag = 1;
  for (int i = 2; i < n; ++i) {
    if (n % i == 0) {
      flag = 0;
      break;
    }
  }
  return flag;
}

// The numbers [first, end) that thread t of a team of T tests when the numbers 2 to bound
// are split into contiguous blocks of q = ceil(m / T) numbers, m = bound - 1: thread t takes
// iterations t*q up to min(t*q + q, m), and iteration k is the number k + 2. Threads past
// the last number get an empty block. (GCC's own schedule(static) splits differently: it
// gives the first m mod T threads one number more.) All arithmetic is 64-bit, so bounds up to
// INT_MAX cannot overflow.
struct NumberBlock {
  std::int64_t first;
  std::int64_t end;
};

NumberBlock staticBlock(int bound, int t, int T) {
  const std::int64_t m = std::int64_t{bound} - 1;
  if (m <= 0) return {2, 2};
  const std::int64_t q = (m + T - 1) / T;
  const std::int64_t begin = std::min(std::int64_t{t} * q, m);
  const std::int64_t end = std::min(begin + q, m);
  return {begin + 2, end + 2};
}

}  // namespace

#ifndef PARPRIMES_OMIT_MAIN
int main(int argc, char** argv) {
  using parprimes::console::clockTicks;
  using parprimes::console::Ticks;

  const int bound = parprimes::console::intArgument(argc, argv, 1);
  const Ticks start = clockTicks();
#pragma omp parallel
  {
    const NumberBlock block = staticBlock(bound, omp_get_thread_num(), omp_get_num_threads());
    for (std::int64_t n = block.first; n < block.end; ++n) {
      parprimes::console::discard(IsPrimeNumber(static_cast<int>(n)));
    }
  }
  const Ticks end = clockTicks();
  // "openMP程序花费时间为：" and "秒" in GBK.
  std::printf("openMP\xB3\xCC\xD0\xF2\xBB\xA8\xB7\xD1\xCA\xB1\xBC\xE4\xCE\xAA\xA3\xBA%.4f\xC3\xEB",
              (end - start) / 1000.0);
  return parprimes::console::outputStatus();
}
#endif
