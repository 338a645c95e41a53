// The superstep kernels called directly on hand-built prime stores. This file is built twice,
// once against each kernel; the OpenMP build repeats every case over several team sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "prime_module.h"
#include "reference_primes.h"

#ifdef STEPGEN_KERNEL_OMP
#include <omp.h>
#endif

namespace {

using parprimes::testing::reference_primes;

// Owns the arrays of a hand-built store.
struct Store {
  // The list holds pointers into these arrays, so the vector must not grow once the constructor
  // has run, and a copied Store would still point into the original's arrays.
  std::vector<StepArray> arrays;
  PrimeStore list;
  explicit Store(std::vector<StepArray> a) : arrays(std::move(a)) {
    for (StepArray& s : arrays) list.push_back(&s);
  }
};

struct StepRun {
  StepArray appended;
  std::string printed;
};

// Makes one kernel call with an empty output array and returns both what it appended and what it
// printed.
StepRun superstep(uint64_t first, uint64_t last, bool noPrint, const Store& store) {
  StepRun run;
  ::testing::internal::CaptureStdout();
  primeSuperSteps(first, last, noPrint, &store.list, &run.appended);
  // Text still in the stdio buffer has to be written out before the capture ends to count as
  // printed.
  std::fflush(stdout);
  run.printed = ::testing::internal::GetCapturedStdout();
  return run;
}

// The odd primes in [first, last].
StepArray oddPrimes(uint64_t first, uint64_t last) {
  // Leaves out 2, which the kernel ranges never include, and is empty when last is below first, as
  // in the range 11 to 10.
  StepArray primes;
  for (const uint64_t p : reference_primes(last))
    if (p >= first && p % 2 == 1) primes.push_back(p);
  return primes;
}

std::vector<int> teamSizes() {
#ifdef STEPGEN_KERNEL_OMP
  // A team of 40 is far larger than the one-candidate range, so threads with nothing to do are
  // covered.
  return {1, 2, 3, 4, 5, 40};
#else
  return {1};
#endif
}

// The store must hold the odd primes up to the square root of last, split into arrays as earlier
// supersteps would leave them: 3, 5 and 7 suffice for 81, and 6561 needs those up to 79.
struct KernelCase {
  const char* name;
  uint64_t first, last;
  std::vector<StepArray> store;
};

TEST(StepgenKernel, AppendsAndPrintsExactlyThePrimesOfTheRange) {
  const StepArray to79 = oddPrimes(11, 79);
  const std::vector<KernelCase> cases = {
      {"empty range", 11, 10, {{3}, {5, 7}}},
      {"one candidate", 5, 5, {{3}}},
      {"first superstep", 5, 9, {{3}}},
      {"second superstep", 11, 81, {{3}, {5, 7}}},
      {"empty arrays anywhere", 11, 81, {{}, {3}, {}, {5, 7}, {}}},
      {"third superstep", 83, 6561, {{3}, {5, 7}, to79}},
      {"store with no value", 3, 3, {{}}},
  };
  for (const int threads : teamSizes()) {
#ifdef STEPGEN_KERNEL_OMP
    omp_set_num_threads(threads);
#endif
    for (const KernelCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", team of " + std::to_string(threads));
      const Store store(c.store);
      const StepRun printing = superstep(c.first, c.last, false, store);
      const StepRun quiet = superstep(c.first, c.last, true, store);

      // Sorts a copy, because the print check below needs the original order.
      StepArray appended = printing.appended;
      std::sort(appended.begin(), appended.end());
      EXPECT_EQ(appended, oddPrimes(c.first, c.last));

      // Each prime printed once as a blank and its value, in the order it was appended.
      std::string expectedPrint;
      for (const uint64_t p : printing.appended) {
        expectedPrint += ' ';
        expectedPrint += std::to_string(p);
      }
      EXPECT_EQ(printing.printed, expectedPrint);

      // This is a separate run, and a team may append in another order each time, so only the
      // sorted values are compared.
      StepArray quietSorted = quiet.appended;
      std::sort(quietSorted.begin(), quietSorted.end());
      EXPECT_EQ(quietSorted, appended);
      EXPECT_EQ(quiet.printed, "");
      if (threads == 1) {
        EXPECT_TRUE(std::is_sorted(printing.appended.begin(), printing.appended.end()));
      }
    }
  }
}

// A divisor loop that stops just before the square root would let 9, 25 and 49 through as primes.
// The range starts and ends on such a square, so both of its ends are tested as well.
TEST(StepgenKernel, SquaresOfStoredPrimesAreComposite) {
  const Store store({{3}, {5, 7}});
  const StepRun run = superstep(9, 49, true, store);
  for (const uint64_t square : {9u, 25u, 49u})
    EXPECT_EQ(std::count(run.appended.begin(), run.appended.end(), square), 0) << square;
}

}  // namespace
